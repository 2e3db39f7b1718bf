#pragma once
// The commands the 3D view handles itself: their ids (shared with the workbench's menus, tool
// bars and accelerators), menu texts and keys, and the layout of the view's context menu.

#include <QKeySequence>
#include <QList>

#include <array>
#include <span>

class resourceLibrary_t;

// The workbench's resource library (libviewRes.so in the program folder), loaded once.
const resourceLibrary_t& viewResourceLibrary();

namespace viewCommand {

// Camera presets.
inline constexpr int topView = 32781;
inline constexpr int bottomView = 32779;
inline constexpr int leftView = 32780;
inline constexpr int rightView = 32777;
inline constexpr int frontView = 32774;
inline constexpr int backView = 32772;
inline constexpr int perspectiveView = 32782;
// Mouse functions.
inline constexpr int select = 32788;
inline constexpr int zoom = 32787;
inline constexpr int pan = 32791;
inline constexpr int rotateCamera = 32793;
inline constexpr int moveModel = 32812;
inline constexpr int rotateModel = 32814;
inline constexpr int scaleModel = 32816;
inline constexpr int alignToFace = 60479;
inline constexpr int peelingCuts = 32822;
inline constexpr int chopModel = 32841;
// Display switches.
inline constexpr int showTable = 32798;
inline constexpr int showTableBox = 32799;
inline constexpr int showGrid = 32800;
inline constexpr int showRuler = 32801;
inline constexpr int solid = 32835;
inline constexpr int wireframe = 32836;
inline constexpr int solidAndWireframe = 32915;
inline constexpr int showSafeBox = 32837;
inline constexpr int showBoundingBox = 32838;
// Undo.
inline constexpr int undoView = 32795;
inline constexpr int redoView = 32797;
inline constexpr int undo = 57643;
inline constexpr int redo = 57644;
// Editing.
inline constexpr int selectAll = 57642;
inline constexpr int deleteSelection = 32828;
inline constexpr int copy = 57634;
inline constexpr int cut = 57635;
inline constexpr int paste = 57637;
inline constexpr int duplicate = 32832;
inline constexpr int mirrorModel = 32909;
inline constexpr int convertModelUnits = 32911;
inline constexpr int addModel = 32906;
// Dialogs.
inline constexpr int buildManager = 32809;
inline constexpr int modelInfo = 32818;
inline constexpr int settings = 32829;
inline constexpr int qvmConverter = 32917;
// Others. Save is the document's command; the view only decides whether it is enabled.
inline constexpr int save = 57603;
inline constexpr int print = 57607;
inline constexpr int printDirect = 57608;
inline constexpr int printPreview = 57609;
inline constexpr int contextMenu = 32845;

// The title and OK text of Add Model's open dialog.
inline constexpr int addModelTitleString = 32846;

struct definition_t {
  int id;
  const wchar_t* text;  // menu text, accelerator after a tab; empty for commands without item
  // QKeySequence texts separated by "; ", the first the one the menu shows; empty for none
  const char* keys;
  bool checkable;
};

// The keys that run the command, the shown one first.
QList<QKeySequence> keySequences(const definition_t& command);

// Every command of the view, in menu order.
std::span<const definition_t> definitions();
// The definition of the id, or null.
const definition_t* definition(int id);

// The context menu: commands in order, 0 where a separator stands.
inline constexpr std::array<int, 23> contextMenuLayout{
    undo,        redo,        0,          cut,         copy,          paste,
    deleteSelection, 0,       select,     zoom,        pan,           rotateCamera,
    0,           moveModel,   rotateModel, scaleModel, alignToFace,   0,
    peelingCuts, chopModel,   convertModelUnits, 0,    modelInfo};

// The mouse function index of a mouse-function command, or -1.
int mouseFunctionOf(int id);
// The camera preset of a preset command, or -1.
int presetOf(int id);

}  // namespace viewCommand
