#pragma once
// What the tool panels and model dialogs share: reading numbers from their edits, writing
// them back, their texts from the workbench's string table and their message boxes.

#include <QString>
#include <string>

class CQVViewView;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QWidget;
class resourceLibrary_t;

// 1 inch in mm, and the reverse factor the panels use.
inline constexpr double kPanelMmPerInch = 25.4;
inline constexpr double kPanelInchPerMm = 0.03937007874015748;

// The edit's text as a number only when the whole text is one (no blank after it either);
// otherwise, and for an empty text, 0.
double readDoubleField(const QLineEdit* edit);
// The number the text begins with (blanks before it skipped); 0 when it begins with none.
double readLeadingDouble(const QLineEdit* edit);
// The number as a default-formatted stream writes it (six significant digits).
QString panelNumberText(double value);

// The workbench's string; "" when the table lacks it.
QString panelString(const resourceLibrary_t& resources, int number);

// Disables the panel, shows the string in a box of the style, enables the panel again and
// returns the button pressed.
int showPanelMessage(const resourceLibrary_t& resources, int number, unsigned style,
                     QWidget* panel);

#include <QDialog>
#include <functional>

// A tool panel: a modeless dialog bar that the view makes once and the frame shows; Enter
// presses its default button, and Escape does not end it. A tool window of its owner: while it
// is the active window, the owner's keys still run the owner's commands.
class toolPanelBase_t : public QDialog {
 public:
  // tool: the view's tool whose panel this is.
  toolPanelBase_t(int tool, const CQVViewView& view, QWidget* parent);
  void accept() override {}
  void reject() override {}
  // Closing the panel's window (its close button, the window manager's close key) ends the
  // panel's tool, as the tool's own key does; the panel hides either way.
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The control's click runs the action only while the panel's tool is the view's current one:
  // a panel whose tool has ended acts for none.
  template <typename control_t, typename action_t>
  void actOnClick(control_t* control, action_t action) {
    connect(control, &control_t::clicked, this, [this, action] {
      if (forCurrentTool()) action();
    });
  }

 private:
  bool forCurrentTool() const;

  int panelTool_;
  const CQVViewView& panelView_;
};

// The radio buttons "X", "Y" and "Z", numbered from firstNumber, in a group box of the title.
QGroupBox* makeAxisRadios(QWidget* panel, const QString& title, int firstNumber,
                          QRadioButton* (&radios)[3]);

// Names a control by its number, which is how tests and the frame find it.
template <typename control_t>
control_t* numberedControl(control_t* control, int number) {
  control->setObjectName(QString::number(number));
  return control;
}
