#pragma once
// The system's registry kept in files: per hive, keys that hold named text values, shared
// by every process of the user.
//
// Each hive is one file, replaced as a whole (temporary file + rename) while its lock file
// is held, and read again on every query, so a value that one process writes is what the
// next query of any other process sees. Key paths and value names compare without regard
// to the case of ASCII letters, as the system's registry does.

#include <filesystem>
#include <string>
#include <string_view>

namespace qvplatform {

enum class registryHive { currentUser, localMachine };

// QV_REGISTRY_DIR when set, else $XDG_CONFIG_HOME/Orvanta/registry.
std::filesystem::path registryFolder();
// The file that holds one hive.
std::filesystem::path registryHiveFile(registryHive hive);

// Every operation returns 0 or an errno value (also left in errno); ENOENT means the key
// or the value does not exist. Key paths are separated by "\".

// Creates the key and every missing key above it.
int registryCreateKey(registryHive hive, std::wstring_view keyPath);
// 0 when the key exists.
int registryOpenKey(registryHive hive, std::wstring_view keyPath);
// Creates the key when it is missing and stores the value.
int registrySetValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName,
                     std::wstring_view value);
int registryGetValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName,
                     std::wstring& value);
int registryDeleteValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName);

}  // namespace qvplatform
