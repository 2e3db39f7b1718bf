#pragma once
// The numbers of the status program's resources.

namespace statusres {

inline constexpr int strSocketsFailed = 103;
inline constexpr int strOpen = 126;
inline constexpr int strExit = 127;
inline constexpr int strQueueTab = 147;
inline constexpr int strPrinterInfoTab = 148;
inline constexpr int strFree = 149;
inline constexpr int strAt = 150;
inline constexpr int strProgramTitle = 151;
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
inline constexpr int bitmapLedOff = 142;
inline constexpr int bitmapLedOn = 143;

inline constexpr int ctlPrinterCombo = 1019;
inline constexpr int ctlUpdate = 1020;
inline constexpr int ctlOptions = 1021;
inline constexpr int ctlTabs = 1028;
inline constexpr int ctlCommunicationLed = 1029;

inline constexpr int cmdOpen = 32773;
inline constexpr int cmdExit = 48;

}  // namespace statusres
