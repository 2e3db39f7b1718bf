#pragma once
// File-name dissection and small file and folder services: existence, size, folders, unique
// and temporary names, clearing out old files.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

// The text after the last "\" or "/"; the whole path when it holds neither.
std::wstring getFileName(const std::wstring& path);
// getFileName without the text from its last "." on.
std::wstring getFileTitle(const std::wstring& path);
// The text after the last "." of the path's last component; empty when that has no ".".
std::wstring getFileExtension(const std::wstring& path);
// The one name of the file whatever the working folder: absolute against the working folder,
// "." and ".." resolved by name; where a ".." after a symbolic link would so name another
// file, the links are resolved instead. Empty for an empty path.
std::wstring getFullPathName(const std::wstring& path);
// True for an existing file or folder.
bool fileExists(const std::wstring& path);
// True when the two paths name one file: the same file on the disk, however reached (links,
// "..", another hard link), or, where neither exists, the same full path.
bool isSameFile(const std::wstring& a, const std::wstring& b);
// The size in bytes; 0 when the file cannot be opened.
unsigned long long getFileSize(const std::wstring& path);
// Creates one folder level. True when it was created or already existed; alreadyExisted (when
// given) says which.
bool createDirectory(const std::wstring& path, bool* alreadyExisted = nullptr);
// Writes the bytes to a new file beside the path, syncs it and renames it over the path, so
// that a reader sees the old file or the whole new one. False when a step failed; the old
// file is then left as it was.
bool replaceFileContents(const std::wstring& path, const void* bytes, size_t count);
// The whole file; none when it cannot be opened.
std::optional<std::string> readWholeFile(const std::wstring& path);
// base + "." + extension, else base + "_" + i + "." + extension for i from 2 to limit - 1: the
// first of those names that no file or folder holds. Empty when every one is taken: callers
// treat that as an error.
std::wstring makeUniqueFileName(const std::wstring& base, const std::wstring& extension, int limit);
// A new, empty file in the temporary folder, named from the prefix's first three characters,
// six unique characters and ".TMP"; its path, or empty when it cannot be made.
std::wstring makeTempFileName(const std::wstring& prefix);
// Deletes the files of the folder whose extension is the given one (without regard to case;
// "*" takes every file) and that were created more than days × 24 hours before now; files
// that cannot be deleted are skipped.
void deleteOldFiles(const std::wstring& folder, const std::wstring& extension, int days);
void deleteOldFiles(const std::wstring& folder, const std::wstring& extension, int days,
                    std::time_t now);
