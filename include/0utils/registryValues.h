#pragma once
// Registry values of the system, all stored as text; numbers are their decimal text.

#include <string>

#include "registryStore.h"

using registryRoot_t = qvplatform::registryHive;
inline constexpr registryRoot_t HKEY_CURRENT_USER = qvplatform::registryHive::currentUser;
inline constexpr registryRoot_t HKEY_LOCAL_MACHINE = qvplatform::registryHive::localMachine;

// Creates the key when it is missing. False when the key cannot be created or the value
// cannot be written.
bool setRegistryString(const std::wstring& keyPath, const std::wstring& valueName,
                       const std::wstring& value, registryRoot_t root = HKEY_CURRENT_USER);
// The default when the key or the value is missing, or when the value would not fit the
// system's 1024-byte read buffer (511 UTF-16 units and the terminator).
std::wstring getRegistryString(const std::wstring& keyPath, const std::wstring& valueName,
                               const std::wstring& defaultValue,
                               registryRoot_t root = HKEY_CURRENT_USER);
// The stored text read as a signed decimal number (leading white space skipped, reading
// stops at the first character that is no part of it); the default when the text does not
// start with a number that fits 32 bits.
int getRegistryInt(const std::wstring& keyPath, const std::wstring& valueName, int defaultValue,
                   registryRoot_t root = HKEY_CURRENT_USER);
bool setRegistryInt(const std::wstring& keyPath, const std::wstring& valueName, int value,
                    registryRoot_t root = HKEY_CURRENT_USER);
// The error of opening the key (ENOENT when it is missing), else 0; a value that cannot be
// deleted is not reported.
int deleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName,
                        registryRoot_t root = HKEY_CURRENT_USER);
