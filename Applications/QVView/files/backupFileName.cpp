#include "backupFileName.h"

#include "fileUtilities.h"
#include "winadds.h"

namespace {
constexpr int kBackupNameTries = 200;
}

std::wstring makeBackupFileName(const std::wstring& path) {
  // Only a '.' of the file's own name counts: "jobs.v2/part" has no extension, and its
  // backup stays beside it.
  const std::wstring name = getFileName(path);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    const std::wstring base = path.substr(0, path.size() - name.size() + dot) + L" Backup";
    return makeUniqueFileName(base, getFileExtension(path), kBackupNameTries);
  }
  const std::wstring base = path + L" Backup";
  std::wstring candidate = base;
  for (int i = 2; fileExists(candidate); ++i) {
    if (i >= kBackupNameTries) return {};
    candidate = wstringBuilder_t() << base << L"_" << i;
  }
  return candidate;
}
