#pragma once
// The Align Models panel (dialog 205): only tells the user what the tool waits for.

#include "panelFields.h"

class CQVViewView;

class alignToModelDlg_t : public toolPanelBase_t {
 public:
  explicit alignToModelDlg_t(CQVViewView& view, QWidget* parent = nullptr);
  CQVViewView& view() { return view_; }

 private:
  CQVViewView& view_;
};
