/*
 * Handles files by wide-text paths: names are split as plain text, and calls to the system get the
 * UTF-8 form made by diskName. Failures are told through return values such as an empty text,
 * false or nullopt, though deleteOldFiles says nothing of files it could not remove. New contents
 * are written beside the target and renamed over it, so the target is never seen half written.
 */
#include "fileUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "longNameFileStream.h"
#include "textEncoding.h"
#include "userFolders.h"
#include "winadds.h"

namespace {

std::string diskName(const std::wstring& path) { return qvplatform::utf8FromWide(path); }

// Folds only A to Z, so a match does not depend on the locale; other letters must be equal.
wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// The extension is given without its dot. For "report.TMP" and "tmp" the dot is expected at 10 - 3
// - 1 = 6; the size check keeps that subtraction from wrapping below zero.
bool hasExtension(const std::wstring& name, const std::wstring& extension) {
  if (name.size() < extension.size() + 1) return false;
  const size_t dot = name.size() - extension.size() - 1;
  if (name[dot] != L'.') return false;
  for (size_t i = 0; i < extension.size(); ++i)
    if (foldAscii(name[dot + 1 + i]) != foldAscii(extension[i])) return false;
  return true;
}

// The birth time where the file system keeps one, else the last change of the contents.
bool creationTime(int folderFd, const char* name, std::time_t& time) {
  struct statx info {};
  if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME | STATX_TYPE, &info) !=
      0)
    return false;
  // Links are not followed, so folders and links both fail here and deleteOldFiles leaves them
  // alone.
  if (!S_ISREG(info.stx_mode)) return false;
  // The mask tells which of the requested fields the file system really filled in.
  time = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
  return true;
}

}  // namespace

// Both kinds of slash separate; a path that ends with one gives an empty name.
std::wstring getFileName(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring getFileTitle(const std::wstring& path) {
  const std::wstring name = getFileName(path);
  // Only the last extension goes: "a.tar.gz" gives "a.tar". Without a dot, rfind returns npos and
  // the whole name stays.
  return name.substr(0, name.rfind(L'.'));
}

std::wstring getFileExtension(const std::wstring& path) {
  const std::wstring name = getFileName(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring getFullPathName(const std::wstring& path) {
  if (path.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(diskName(path), error);
  if (error) return path;
  fs::path full = absolute.lexically_normal();
  // "link/.." on the disk is the folder above the link's target, not the link's own folder.
  if (std::find(absolute.begin(), absolute.end(), fs::path("..")) != absolute.end() && fs::exists(absolute, error) &&
      !fs::equivalent(absolute, full, error)) {
    // Reached also when the shortened path does not exist. The call sets error anew, so a failure
    // of the comparison does not count against its result.
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    if (!error) full = resolved;
  }
  return qvplatform::wideFromUtf8(full.string());
}

// Follows links, so a folder counts as existing and a link without a target does not.
bool fileExists(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && stat(diskName(path).c_str(), &info) == 0;
}

bool isSameFile(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {};
  struct stat second {};
  const bool firstExists = stat(diskName(a).c_str(), &first) == 0;
  const bool secondExists = stat(diskName(b).c_str(), &second) == 0;
  // Device and inode together identify a file, so two hard links, or a link and its target, are
  // the same. Only when both are missing are the full names compared.
  if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (firstExists != secondExists) return false;
  return getFullPathName(a) == getFullPathName(b);
}

// Zero also stands for a folder or a file that cannot be opened, not just for an empty one.
unsigned long long getFileSize(const std::wstring& path) {
  // A folder opens as a stream here but not on the system the callers were written for.
  struct stat info {};
  if (stat(diskName(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  longname_ifstream stream(path);
  if (!stream.is_open()) return 0;
  const std::streamoff length = getStreamLength(stream);
  return length < 0 ? 0 : static_cast<unsigned long long>(length);
}

bool createDirectory(const std::wstring& path, bool* alreadyExisted) {
  // Makes one level only; the parent folder must exist.
  const bool created = mkdir(diskName(path).c_str(), 0777) == 0;
  const bool existed = !created && errno == EEXIST;
  if (alreadyExisted != nullptr) *alreadyExisted = existed;
  return created || existed;
}

bool replaceFileContents(const std::wstring& path, const void* bytes, size_t count) {
  const std::string target = diskName(path);
  // The same folder means the same file system, which rename needs to replace the target in one
  // step.
  const std::string temporary = target + ".tmp";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  const auto* next = static_cast<const char*>(bytes);
  bool written = true;
  for (size_t left = count; written && left > 0;) {
    const ssize_t step = ::write(descriptor, next, left);
    if (step < 0 && errno == EINTR) continue;
    // A short write goes on with the rest; a write of zero bytes counts as failure, or the loop
    // might never end.
    written = step > 0;
    if (written) {
      next += step;
      left -= static_cast<size_t>(step);
    }
  }
  // The contents must be on the disk before the rename, or a crash could leave the new name with
  // incomplete data.
  written = written && ::fsync(descriptor) == 0;
  ::close(descriptor);
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  // "/a" gives "/" and a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, std::max<size_t>(slash, 1));
  const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderDescriptor >= 0) {
    ::fsync(folderDescriptor);
    ::close(folderDescriptor);
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::wstring& path) {
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return std::nullopt;
  std::string text;
  // The last, short read fails but still counts its bytes: 10000 bytes come as 8192 and 1808, and
  // the next read counts 0 and ends the loop.
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
  return text;
}

std::wstring makeUniqueFileName(const std::wstring& base, const std::wstring& extension,
                                int limit) {
  std::wstring name = base + L"." + extension;
  for (int i = 2; fileExists(name); ++i) {
    // With a limit of 5 the names tried are the plain one and then _2 to _4. The file is not
    // created, so the name is free only at the moment of the check.
    if (i >= limit) return {};
    name = wstringBuilder_t() << base << L"_" << i << L"." << extension;
  }
  return name;
}

std::wstring makeTempFileName(const std::wstring& prefix) {
  std::string pattern = (qvplatform::temporaryFolder() / diskName(prefix.substr(0, 3))).string();
  pattern += "XXXXXX.TMP";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Creates the file, which reserves the name and leaves an empty file to the caller. The 4 is the
  // length of ".TMP", and the X's are replaced in the buffer itself, hence the writable copy.
  const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return qvplatform::wideFromUtf8(name.data());
}

void deleteOldFiles(const std::wstring& folder, const std::wstring& extension, int days) {
  deleteOldFiles(folder, extension, days, std::time(nullptr));
}

void deleteOldFiles(const std::wstring& folder, const std::wstring& extension, int days,
                    std::time_t now) {
  DIR* listing = opendir(diskName(folder).c_str());
  if (listing == nullptr) return;
  const int folderFd = dirfd(listing);
  // Days are spans of 24 hours back from now: 2 days before 1000000 is 827200, and a file from
  // that very second is kept.
  const std::time_t cutoff = now - static_cast<std::time_t>(days) * 24 * 60 * 60;
  // "*" takes every file, with or without a dot in its name, as the pattern "*.*" does.
  const bool everyFile = extension == L"*";
  while (const dirent* entry = readdir(listing)) {
    std::time_t created = 0;
    if (!everyFile && !hasExtension(qvplatform::wideFromUtf8(entry->d_name), extension)) continue;
    if (!creationTime(folderFd, entry->d_name, created) || created >= cutoff) continue;
    // Works relative to the open folder, whose descriptor belongs to listing and ends with
    // closedir.
    unlinkat(folderFd, entry->d_name, 0);
  }
  closedir(listing);
}
