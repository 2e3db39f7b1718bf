/*
 * Describes the view's commands in constant tables and answers lookups on them by command id. One
 * table holds each command's menu text, keys and checkable flag; two smaller ones map ids to a
 * mouse function index or a camera preset index. The lookups scan from the front and report an
 * unknown id as null or -1. Apart from the resource library, which is built on first use, nothing
 * here changes at run time.
 */
#include "viewCommands.h"

#include "resourceLibrary.h"

#include <algorithm>

// The function-local static is constructed by the first call and shared by later ones, so the
// reference stays good until static destruction at program exit.
const resourceLibrary_t& viewResourceLibrary() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

namespace viewCommand {

namespace {

// A shortcut stands twice in a row: after the tab in the text, for display, and in the keys, which
// are what gets parsed. Change both together. Ids must stay unique, as a lookup stops at the first
// match.
const definition_t kViewCommandDefinitions[] = {
    {topView, L"T&op View", "", true},
    {bottomView, L"&Bottom View", "", true},
    {leftView, L"&Left View", "", true},
    {rightView, L"R&ight View", "", true},
    {frontView, L"&Front View", "", true},
    {backView, L"Back &View", "", true},
    {perspectiveView, L"&Perspective View", "", true},
    {select, L"&Select\tESC", "Esc", true},
    {zoom, L"&Zoom", "", true},
    {pan, L"P&an", "", true},
    {rotateCamera, L"Rotate Cam&era", "", true},
    {moveModel, L"&Move Model\tF2", "F2", true},
    {rotateModel, L"R&otate Model\tF3", "F3", true},
    {scaleModel, L"Sca&le Model\tF4", "F4", true},
    {alignToFace, L"Align To &Face\tF5", "F5", true},
    {peelingCuts, L"Peelin&g Cuts\tF6", "F6", true},
    {chopModel, L"C&hop Model\tF7", "F7", true},
    {showTable, L"Show &Table", "", true},
    {showTableBox, L"Show Table &Box", "", true},
    {showGrid, L"Show &Grid", "", true},
    {showRuler, L"Show &Ruler", "", true},
    {solid, L"&Solid", "", true},
    {wireframe, L"&Wireframe", "", true},
    {solidAndWireframe, L"Solid a&nd Wireframe", "", true},
    {showSafeBox, L"Show &Safe Box", "", true},
    {showBoundingBox, L"Show &Bounding Box", "", true},
    {undoView, L"&Undo View", "", false},
    {redoView, L"", "", false},
    {undo, L"&Undo\tCtrl+Z", "Ctrl+Z", false},
    // Linux desktops redo with Ctrl+Shift+Z as well; the menu keeps naming Ctrl+Y.
    {redo, L"&Redo\tCtrl+Y", "Ctrl+Y; Ctrl+Shift+Z", false},
    {selectAll, L"Select All   \tCtrl+A", "Ctrl+A", false},
    {deleteSelection, L"&Delete\tDel", "Del", false},
    {copy, L"&Copy\tCtrl+C", "Ctrl+C", false},
    {cut, L"Cu&t\tCtrl+X", "Ctrl+X", false},
    {paste, L"&Paste\tCtrl+V", "Ctrl+V", false},
    {duplicate, L"Dupl&icate...", "", false},
    {mirrorModel, L"Mi&rror Model", "", false},
    {convertModelUnits, L"Convert Model Units...\tF8", "F8", false},
    {addModel, L"Add &Model...\tCtrl+M", "Ctrl+M", false},
    {buildManager, L"&Build Manager...", "", false},
    {modelInfo, L"Mo&del Info", "", false},
    {settings, L"&Settings...", "", false},
    {qvmConverter, L"QVM &Converter", "", false},
    {save, L"&Save\tCtrl+S", "Ctrl+S", false},
    {print, L"&Print...\tCtrl+P", "Ctrl+P", false},
    {printDirect, L"", "", false},
    {printPreview, L"Print Pre&view", "", false},
    {contextMenu, L"", "Menu", false},
};

// The index is stored, not taken from the row's position: peelingCuts gives 9 although it is the
// ninth row, because 8 is not used.
constexpr int kViewCommandMouseFunctions[][2] = {
    {select, 0},      {zoom, 1},        {pan, 2},          {rotateCamera, 3},
    {moveModel, 4},   {rotateModel, 5}, {scaleModel, 6},   {alignToFace, 7},
    {peelingCuts, 9}, {chopModel, 10}};
constexpr int kViewCommandPresets[][2] = {{topView, 0},   {bottomView, 1}, {leftView, 2},
                               {rightView, 3}, {frontView, 4},  {backView, 5},
                               {perspectiveView, 6}};

template <size_t N>
int viewCommandLookUp(const int (&table)[N][2], int id) {
  for (const auto& row : table)
    if (row[0] == id) return row[1];
  // Zero is a valid result (select and topView both map to 0), so callers must compare with -1
  // instead of testing for zero.
  return -1;
}

}  // namespace

std::span<const definition_t> definitions() { return kViewCommandDefinitions; }

const definition_t* definition(int id) {
  const auto* found = std::find_if(std::begin(kViewCommandDefinitions), std::end(kViewCommandDefinitions),
                                   [id](const definition_t& d) { return d.id == id; });
  return found == std::end(kViewCommandDefinitions) ? nullptr : found;
}

QList<QKeySequence> keySequences(const definition_t& command) {
  // PortableText keeps the parsing independent of the user's language; redo's "Ctrl+Y;
  // Ctrl+Shift+Z" yields two sequences in that order.
  return QKeySequence::listFromString(QString::fromLatin1(command.keys), QKeySequence::PortableText);
}

int mouseFunctionOf(int id) { return viewCommandLookUp(kViewCommandMouseFunctions, id); }
int presetOf(int id) { return viewCommandLookUp(kViewCommandPresets, id); }

}  // namespace viewCommand
