#include "trayIcon.h"

#include <QCursor>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "processSpawn.h"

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

void qtTrayIcon_t::showBalloon(const QString& title, const QString& text) {
  if (icon) {
    icon->showMessage(title, text, QSystemTrayIcon::Information);
    return;
  }
  // The desktop's notification service, through its own client; "--" keeps the texts, which
  // name machines and models, from ever being read as options.
  const QString client = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
  if (client.isEmpty()) return;
  qvplatform::spawnProgram(client.toStdString(),
                           {"--app-name=QVstatus", "--", title.toStdString(), text.toStdString()},
                           true);
}

// Qt offers no way to end a balloon early: it ends at its own time.
void qtTrayIcon_t::hideBalloon() {}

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
