#include "trayIcon.h"

#include <QCursor>
#include <QSystemTrayIcon>

qtTrayIcon_t::qtTrayIcon_t() = default;

qtTrayIcon_t::~qtTrayIcon_t() { remove(); }

bool qtTrayIcon_t::show(const QIcon& image, const QString& tip) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  if (!icon) {
    icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::DoubleClick && doubleClicked) doubleClicked();
                       if (reason == QSystemTrayIcon::Context && rightClicked)
                         rightClicked(QCursor::pos());
                     });
  }
  icon->setIcon(image);
  icon->setToolTip(tip);
  icon->show();
  return true;
}

void qtTrayIcon_t::setTip(const QString& tip) {
  if (icon) icon->setToolTip(tip);
}

void qtTrayIcon_t::remove() {
  if (!icon) return;
  icon->hide();
  icon.reset();
}

bool qtTrayIcon_t::isShown() const { return icon && icon->isVisible(); }

void qtTrayIcon_t::onDoubleClick(std::function<void()> handler) {
  doubleClicked = std::move(handler);
}

void qtTrayIcon_t::onRightClick(std::function<void(const QPoint&)> handler) {
  rightClicked = std::move(handler);
}
