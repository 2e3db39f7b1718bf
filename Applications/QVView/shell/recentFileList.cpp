/*
 * Mirrors the profile's entries in a vector; add() writes all slots from it, so without an earlier
 * read() the entries stored before would be lost.
 */
#include "recentFileList.h"

#include <algorithm>

namespace {

constexpr wchar_t recentSection[] = L"Recent File List";

std::wstring recentEntry(int index) { return L"File" + std::to_wstring(index + 1); }

}  // namespace

void recentFileList_t::read() {
  paths.clear();
  for (int i = 0; i < capacity; ++i) {
    const std::wstring file = profile.getProfileString(recentSection, recentEntry(i), L"");
    if (!file.empty()) paths.push_back(file);
  }
}

void recentFileList_t::add(const std::wstring& path) {
  if (path.empty()) return;
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  if (paths.size() > static_cast<size_t>(capacity)) paths.resize(capacity);
  write();
}

void recentFileList_t::write() const {
  // Slots beyond the end of the list are written empty, so a shorter list leaves no stale entry
  // for read() to pick up.
  for (int i = 0; i < capacity; ++i)
    profile.writeProfileString(recentSection, recentEntry(i), i < static_cast<int>(paths.size()) ? paths[i] : L"");
}
