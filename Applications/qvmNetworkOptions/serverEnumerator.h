#pragma once
// The enumerator library's functions, which the search thread binds by name from
// "libqvmServerEnum.so" in the program folder: a page of computer names at a time.

#include <cstdint>

inline constexpr uint32_t NERR_Success = 0;
inline constexpr uint32_t ERROR_MORE_DATA = 234;

struct qvmServerInfo_t {
  const char* name;  // UTF-8; may be null or empty
};

extern "C" {
// One page of the computers, in name order, starting with resumeName ("" for the first);
// *buffer receives entriesRead entries to be given back to the free function. Returns
// NERR_Success for the last page, ERROR_MORE_DATA when more follow, another value on failure.
using qvmServerEnum_t = uint32_t (*)(const char* resumeName, qvmServerInfo_t** buffer,
                                     uint32_t* entriesRead, uint32_t* totalEntries);
using qvmServerEnumFree_t = uint32_t (*)(void* buffer);
}

inline constexpr char serverEnumFunctionName[] = "qvmServerEnum";
inline constexpr char serverEnumFreeFunctionName[] = "qvmServerEnumBufferFree";
inline constexpr wchar_t serverEnumLibraryName[] = L"libqvmServerEnum.so";
