#pragma once
// This computer's and user's names, the system's folders and the text of the last error.

#include <string>

// The shell folder numbers that getSpecialFolder knows.
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;

// The host name up to its first ".", cut to the system's 15 characters, upper-cased.
std::wstring getComputerName();
// The name of the user the process runs as.
std::wstring getUserName();
// The folder of the system's own programs.
std::wstring getWindowsFolder();
// The folder of the system's C library.
std::wstring getSystemFolder();
// The folder of a shell folder number (CSIDL_APPDATA: $XDG_CONFIG_HOME, CSIDL_LOCAL_APPDATA:
// $XDG_DATA_HOME, CSIDL_PERSONAL: HOME); not created when missing; empty for other numbers.
std::wstring getSpecialFolder(int folderId);
// The C library's text of the calling thread's errno, in the user's language.
std::wstring getLastErrorText();
