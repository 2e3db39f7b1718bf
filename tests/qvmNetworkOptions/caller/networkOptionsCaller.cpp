// Calls showNetworkOptionsDialog from a program that has no application object and prints
// what it saw: the result, the box the dialog showed (title, text, the dialog's title
// behind it) and whether an application object is left afterwards. Each box is closed as
// soon as it shows; the dialog ends itself after its box.

#include "dynamicLibrary.h"
#include "sharedNames.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

std::string seen;

// Runs when the library makes its application object.
void installCloser() {
  auto* closer = new QTimer(QCoreApplication::instance());
  QObject::connect(closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      const QWidget* behind = box->parentWidget();
      seen += "[" + box->windowTitle().toStdString() + "|" + box->text().toStdString() + "|" +
              (behind ? behind->windowTitle().toStdString() : std::string()) + "]";
      box->reject();
    }
  });
  closer->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(installCloser)

}  // namespace

int main() {
  qvplatform::dynamicLibrary_t library(getProgramFolder() + L"/libqvmNetworkOptions.so");
  const auto show = reinterpret_cast<bool (*)()>(library.getProc("showNetworkOptionsDialog"));
  if (show == nullptr) return 2;
  const bool ran = show();
  std::printf("ran=%d boxes=%s application=%d\n", int(ran), seen.c_str(),
              int(QCoreApplication::instance() != nullptr));
  return 0;
}
