/*
 * Gives names to resource numbers as plain int constants, grouped by the prefixes str, icon,
 * bitmap, ctl and cmd. A number identifies something only together with its group: 128 is both
 * strModelName and iconProgram, and 133 is both strStatus and bitmapPrinter. Since the groups
 * share the type int, the compiler accepts a number of one group where another is meant. The
 * constants are inline, so several source files can include them and share one definition.
 */
#pragma once
// The numbers of the status program's resources.

namespace statusres {

inline constexpr int strSocketsFailed = 103;
inline constexpr int strMoveInQueue = 105;
inline constexpr int strPauseModel = 108;
inline constexpr int strResumeModel = 109;
inline constexpr int strBuildPartial = 110;
inline constexpr int strDeleteModel = 111;
inline constexpr int strCancelModel = 112;
inline constexpr int strOpen = 126;
inline constexpr int strExit = 127;
inline constexpr int strModelName = 128;
inline constexpr int strOwner = 129;
inline constexpr int strStartDate = 130;
inline constexpr int strStartEndTime = 131;
inline constexpr int strLayers = 132;
inline constexpr int strStatus = 133;
inline constexpr int strRollSufficient = 134;
inline constexpr int strCannotPauseBuilding = 135;
inline constexpr int strAlreadyPaused = 136;
inline constexpr int strNotPaused = 137;
inline constexpr int strCannotCancelWaiting = 138;
inline constexpr int strCannotCancelEnded = 139;
inline constexpr int strCannotMoveBuilding = 141;
inline constexpr int strAlreadyInPosition = 144;
inline constexpr int strCannotDeleteBuilding = 145;
inline constexpr int strNotOwner = 146;
inline constexpr int strQueueTab = 147;
inline constexpr int strPrinterInfoTab = 148;
inline constexpr int strFree = 149;
inline constexpr int strAt = 150;
inline constexpr int strProgramTitle = 151;
// The numbers step back here from 151 to 113, so the list is not in numeric order. Search the
// whole str group before giving out a number; the highest in use is 176.
inline constexpr int strBuilding = 113;
inline constexpr int strWarmingUp = 114;
inline constexpr int strPending = 115;
inline constexpr int strPaused = 116;
inline constexpr int strCompleted = 117;
inline constexpr int strDataError = 118;
inline constexpr int strYes = 119;
inline constexpr int strPartial = 120;
inline constexpr int strNo = 121;
inline constexpr int strWaitingForConnection = 123;
inline constexpr int strDoorOpen = 124;
inline constexpr int strDoorClosed = 125;
inline constexpr int strNotInitialized = 152;
inline constexpr int strInitializing = 153;
inline constexpr int strReady = 154;
inline constexpr int strTechnicianMode = 155;
inline constexpr int strSleepMode = 156;
inline constexpr int strLoading = 157;
inline constexpr int strUnknown = 158;
inline constexpr int strHour = 159;
inline constexpr int strMinutes = 160;
inline constexpr int strPlural = 161;
inline constexpr int strUnder15Minutes = 162;
inline constexpr int strModelEnd = 163;
inline constexpr int strRemovePreviousModel = 164;
inline constexpr int strError = 165;
inline constexpr int strBy = 166;
// 172 and 173 stand ahead of 167 to 171, which follow below.
inline constexpr int strReplaceKit = 172;
inline constexpr int strMaterialName = 173;
inline constexpr int strYouHave = 167;
inline constexpr int strJobsInQueue = 168;
inline constexpr int strNoPermission = 169;
inline constexpr int strModel = 170;
inline constexpr int strIsCompleted = 171;
inline constexpr int strModelComplete = 174;
inline constexpr int strModelStarted = 175;
inline constexpr int strHasStarted = 176;

inline constexpr int iconProgram = 128;
inline constexpr int bitmapToolBar = 136;
// Shares its value with strStatus, as bitmapToolBar does with strAlreadyPaused and bitmapCheckPen
// with strPrinterInfoTab.
inline constexpr int bitmapPrinter = 133;
inline constexpr int bitmapCheckPen = 148;
inline constexpr int bitmapLedOff = 142;
inline constexpr int bitmapLedOn = 143;

inline constexpr int ctlPrinterCombo = 1019;
inline constexpr int ctlUpdate = 1020;
inline constexpr int ctlOptions = 1021;
inline constexpr int ctlTabs = 1028;
inline constexpr int ctlCommunicationLed = 1029;

// Both cmd numbers also stand in the command table of toolBarImages.cpp, cmdOpen third and cmdExit
// last. A number changed only here would no longer find its image there.
inline constexpr int cmdOpen = 32773;
inline constexpr int cmdExit = 48;

}  // namespace statusres
