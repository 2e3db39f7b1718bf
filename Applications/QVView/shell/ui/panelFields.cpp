#include "panelFields.h"

#include "messageBox.h"
#include "resourceLibrary.h"
#include "windowHelpers.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <sstream>

double readDoubleField(const QLineEdit* edit) {
  const std::wstring text = edit->text().toStdWString();
  std::wistringstream stream(text);
  double value = 0;
  stream >> value;
  // Reaching the end without a failure means the number took the whole text.
  if (stream.fail() || !stream.eof()) return 0;
  return value;
}

double readLeadingDouble(const QLineEdit* edit) {
  std::wistringstream stream(edit->text().toStdWString());
  double value = 0;
  stream >> value;
  return stream.fail() ? 0 : value;
}

QString panelNumberText(double value) {
  std::wostringstream stream;
  // Zero has no sign: a negative zero would show as "-0".
  stream << (value == 0 ? 0.0 : value);
  return QString::fromStdWString(stream.str());
}

QString panelString(const resourceLibrary_t& resources, int number) {
  return QString::fromStdWString(resources.loadString(number));
}

int showPanelMessage(const resourceLibrary_t& resources, int number, unsigned style,
                     QWidget* panel) {
  panel->setEnabled(false);
  const int answer = showMessage(resources.loadString(number), style);
  panel->setEnabled(true);
  return answer;
}

QGroupBox* makeAxisRadios(QWidget* panel, const QString& title, int firstNumber,
                          QRadioButton* (&radios)[3]) {
  auto* box = new QGroupBox(title, panel);
  auto* layout = new QHBoxLayout(box);
  const char* const names[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    radios[axis] = numberedControl(new QRadioButton(QString::fromLatin1(names[axis]), box),
                                   firstNumber + axis);
    layout->addWidget(radios[axis]);
  }
  return box;
}

toolPanelBase_t::toolPanelBase_t(int tool, const CQVViewView& view, QWidget* parent)
    : QDialog(parent, toolWindowFlags), panelTool_(tool), panelView_(view) {
  useToolBarWindowType(this);
}

bool toolPanelBase_t::forCurrentTool() const { return panelView_.activeTool() == panelTool_; }

// Qt destroys the native window of a window whose close it accepts: shown again, the panel would
// be a new window that has lost its tool-bar type, and the destroy upsets the main window's
// OpenGL drawing. The close is refused and the panel hidden instead, which is all a close does.
void toolPanelBase_t::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  if (onClose) onClose();
}
