#pragma once
// Dialog 173 "Model Information": the size, layer count and consumables of the document's
// models and their estimated build time on the first printer found.

#include <QFont>
#include <QLabel>
#include <QProgressBar>

#include "estimateDocument.h"
#include "timeEstSupportedDialog.h"

// The three fixed texts of the dialog.
struct modelInfoTexts_t {
  std::wstring dimensions;
  std::wstring layers;
  std::wstring consumables;
};
// Millimetres as "w x d x h <unit>", or inches as "w\" x d\" x h\"".
std::wstring formatModelDimensions(const vec3d_t& size, bool inches, const std::wstring& unitText);
// "p%", and " (<cost><currency>)" when a kit has a cost.
std::wstring formatConsumables(int64_t percent, double kitCost, const std::wstring& currency);

class modelInfoDlg_t : public timeEstSupportedDialog_t {
 public:
  static constexpr int idd = 173;
  static constexpr int dimensionsId = 1051;
  static constexpr int layersId = 1016;
  static constexpr int consumablesId = 1054;
  static constexpr int estimateId = 1055;
  static constexpr int progressId = 1101;
  static constexpr uintptr_t searchTimer = 1;
  static constexpr uint32_t searchTimerMs = 200;
  static constexpr int collidingText = 32850;
  static constexpr int outsideTableText = 32849;
  static constexpr int unitMmText = 60523;

  modelInfoDlg_t(estimateDocument_t& document, estimateSetup_t setup, QWidget* parent = nullptr);
  ~modelInfoDlg_t() override;

  // Nothing without models; a box and IDCANCEL for colliding models or one outside the table;
  // else the search starts and the dialog runs.
  int doModal();
  // The search and the dialog's start without running it: for the tests and pictures.
  bool openModeless();

  const modelInfoTexts_t& texts() const { return fixed; }
  int progressShown() const;

 protected:
  void initDialog() override;
  void onDestroy() override;
  void onTimer(uintptr_t id) override;
  void onEstimateUpdated() override;
  void showEstimateText(const std::wstring& shown) override;

 private:
  // 0 when the dialog may run, else the box shown.
  int checkModels();
  void buildWindow();

  estimateDocument_t& document;
  modelInfoTexts_t fixed;
  QFont boldFont;
  QProgressBar* bar = nullptr;
  QLabel* estimateLabel = nullptr;
};
