#pragma once
// Dialog 155 "Build Model": the printers a background search finds, the one that becomes
// free first proposed, whether its roll suffices, the layer count and a running estimate;
// the caller reads the chosen printer and the options after OK.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "estimateDocument.h"
#include "reportList.h"
#include "timeEstSupportedDialog.h"

// What the build dialog takes from the workbench besides the estimate's needs.
struct buildDialogSetup_t {
  estimateSetup_t estimate;
  // The application's service flag: the hidden options are shown.
  bool serviceFlag = false;
  std::function<void()> showNetworkOptions;
  // "Details...": the status program for the printer; launchStatusProgram by default.
  std::function<void(const machineHostIDname_t&)> launchStatus;
};

class qvBuildDialog_t : public timeEstSupportedDialog_t {
 public:
  static constexpr int idd = 155;
  static constexpr int listId = 1010;
  static constexpr int detailsId = 1015;
  static constexpr int layersId = 1016;
  static constexpr int rollId = 1017;
  static constexpr int estimateId = 1018;
  static constexpr int refreshId = 1020;
  static constexpr int searchStatusId = 1021;
  static constexpr int buildToFileId = 1053;
  static constexpr int networkOptionsId = 1082;
  static constexpr int draftId = 1130;
  static constexpr int noZFoldId = 1131;
  static constexpr int pseudoDraftId = 1132;
  static constexpr int newAgId = 1133;
  static constexpr uintptr_t listTimer = 1;
  static constexpr uint32_t listTimerMs = 150;

  // Build Model: the document's models, layers and roll.
  qvBuildDialog_t(estimateDocument_t& document, buildDialogSetup_t setup, QWidget* parent = nullptr);
  // Send ZS File: no estimate and no roll; the layers from the file's header.
  qvBuildDialog_t(const std::wstring& zsPath, buildDialogSetup_t setup, QWidget* parent = nullptr);
  ~qvBuildDialog_t() override;

  // OnInitDialog, then the dialog runs; IDOK or IDCANCEL.
  int doModal();
  // OnInitDialog only: for the tests and pictures.
  void initDialog() override;

  // What the caller reads after IDOK.
  const machineHostIDname_t& chosenMachine() const { return chosen; }
  bool isBuildToFile() const { return buildToFile; }
  bool isDraft() const { return draft; }
  bool isNoZFold() const { return noZFold; }
  bool isPseudoDraft() const { return pseudoDraft; }
  bool isNewAgAlgorithm() const { return newAgAlgorithm; }
  bool isReadyToBuild() const { return readyToBuild; }
  int proposedRow() const { return bestIndex; }
  const std::wstring& layersText() const { return layers; }
  reportList_t* printerList() const { return list; }

  // The timer's step, which tests and the benchmark drive.
  void tick();
  // The handlers of the controls, as the user reaches them.
  void onOK();
  void onBuildToFile();
  void onSelectionChanged();
  void onDetails();
  void onRefresh() { refreshRequested = true; }
  void onNetworkOptions();

 protected:
  void onDestroy() override;
  void onTimer(uintptr_t id) override;
  void showEstimateText(const std::wstring& shown) override;

 private:
  qvBuildDialog_t(estimateDocument_t* document, buildDialogSetup_t setup, QWidget* parent);
  void buildWindow();
  void appendRow(const machineHostIDname_t& machine);
  std::wstring rollText(const machineHostIDname_t& machine) const;
  void restartEstimate();
  void updateControls();
  int selectedRow() const;
  void setSearchStatus(const std::wstring& shown);

  buildDialogSetup_t dialogSetup;
  QFont boldFont;
  estimateDocument_t* document = nullptr;
  int64_t materialUse = 0;
  int bestIndex = -1;
  bool refreshRequested = false;
  bool buildToFile = false;
  bool draft = false;
  bool noZFold = false;
  bool pseudoDraft = false;
  bool newAgAlgorithm = false;
  bool firstSelectionDone = false;
  bool readyToBuild = false;
  bool estimateRestartPending = false;
  int lastSelected = -1;
  machineHostIDname_t chosen;
  // The search results the rows show, in row order.
  std::vector<machineHostIDname_t> rows;
  std::wstring layers;
  std::wstring roll;
  std::wstring searchStatus;

  QPushButton* okButton = nullptr;
  reportList_t* list = nullptr;
  QLabel* layersLabel = nullptr;
  QLabel* rollLabel = nullptr;
  QLabel* estimateLabel = nullptr;
  QLabel* searchLabel = nullptr;
  QCheckBox* buildToFileBox = nullptr;
  QCheckBox* draftBox = nullptr;
  QCheckBox* noZFoldBox = nullptr;
  QCheckBox* pseudoDraftBox = nullptr;
  QCheckBox* newAgBox = nullptr;
  QPushButton* detailsButton = nullptr;
  QPushButton* refreshButton = nullptr;
};
