#pragma once
// Texts of the view's string table: the tools' names, each also the description of the undo
// points its tool pushes, and the presets' undo description.

#include <string>

inline const std::wstring kSelectToolName = L"Select";
inline const std::wstring kZoomToolName = L"Zoom";
inline const std::wstring kPanToolName = L"Pan Camera";
inline const std::wstring kRotateCameraToolName = L"Camera Rotation";
inline const std::wstring kMoveModelToolName = L"Move Model";
inline const std::wstring kRotateModelToolName = L"Rotate Model";
inline const std::wstring kScaleModelToolName = L"Scale Model";
inline const std::wstring kAlignToFaceToolName = L"Align To Face";
inline const std::wstring kAlignToModelToolName = L"Align To Model";
inline const std::wstring kPeelingCutsToolName = L"Peeling Cuts";
// The whole string-table entry, both lines.
inline const std::wstring kChopModelToolName = L"Chop Model\nChop Model";

// The undo description of the preset commands.
inline const std::wstring kViewModeUndoName = L"View Mode";
