/*
 * Gives a tool panel its title and one fixed label; the view is held by reference, so it must
 * outlive the panel's use of it.
 */
#include "alignToModelDlg.h"

#include "CQVViewView.h"

#include <QLabel>
#include <QVBoxLayout>

alignToModelDlg_t::alignToModelDlg_t(CQVViewView& view, QWidget* parent)
    : toolPanelBase_t(alignToModelTool, view, parent), view_(view) {
  setWindowTitle(QStringLiteral("Align Models"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose a model to align to"), this));
}
