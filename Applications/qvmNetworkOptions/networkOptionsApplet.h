#pragma once
// The two ways into the network options: the call of the other programs and the Control
// Panel's applet entry, with the Control Panel's own message numbers and record.

#include <cstdint>
#include <functional>
#include <string>

inline constexpr unsigned CPL_INIT = 1;
inline constexpr unsigned CPL_GETCOUNT = 2;
inline constexpr unsigned CPL_INQUIRE = 3;
inline constexpr unsigned CPL_SELECT = 4;
inline constexpr unsigned CPL_DBLCLK = 5;
inline constexpr unsigned CPL_STOP = 6;
inline constexpr unsigned CPL_EXIT = 7;
inline constexpr unsigned CPL_NEWINQUIRE = 8;

// What the applet tells the Control Panel: resource numbers in its own library.
struct CPLINFO {
  int32_t idIcon;
  int32_t idName;
  int32_t idInfo;
  intptr_t lData;
};

inline constexpr int32_t appletIconId = 1001;
inline constexpr int32_t appletNameId = 102;
inline constexpr wchar_t optionsResourceLibraryName[] = L"libnetworkOptionsRes.so";
inline constexpr wchar_t appletLibraryName[] = L"libqvmNetworkOptions.so";

// The dialog with the resource and enumerator libraries at these paths; false only when the
// resource library cannot be loaded (after a box saying so).
bool runNetworkOptionsDialog(const std::wstring& resourcePath, const std::wstring& enumeratorPath);
// The same with both libraries from the program folder.
bool showNetworkOptions();

using appletDialog_t = bool (*)();
// The applet entry; dialog runs the dialog on CPL_DBLCLK.
long cplApplet(unsigned message, intptr_t lParam1, intptr_t lParam2, appletDialog_t dialog);

using cplAppletEntry_t = long (*)(void* owner, unsigned message, intptr_t lParam1, intptr_t lParam2);
// One opening of the applets as the Control Panel does it: CPL_INIT; when that answers
// non-zero, CPL_GETCOUNT, then for each applet CPL_INQUIRE (inquired sees its record before
// the dialog runs), CPL_DBLCLK and CPL_STOP; CPL_EXIT in any case.
void playControlPanel(cplAppletEntry_t entry, const std::function<void(const CPLINFO&)>& inquired);
