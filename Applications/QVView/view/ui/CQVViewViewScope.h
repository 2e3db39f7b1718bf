#pragma once
// The scope guard the view's handlers share (its own files only).

#include "CQVViewView.h"

// Makes the view's context and its GL interface and state mirror current for one handler.
// Nested scopes and Qt's own GL handlers (where Qt made the context current) leave the
// release to whoever made it current.
class CQVViewView::contextScope_t {
 public:
  explicit contextScope_t(CQVViewView& view) : view_(view), core_(view.core_) {
    if (view_.scopeDepth_++ == 0 && !view_.insideQtHandler_) view_.makeCurrent();
  }
  ~contextScope_t() {
    if (--view_.scopeDepth_ == 0 && !view_.insideQtHandler_) view_.doneCurrent();
  }
  contextScope_t(const contextScope_t&) = delete;
  contextScope_t& operator=(const contextScope_t&) = delete;

 private:
  CQVViewView& view_;
  viewCore_t::current_t core_;
};
