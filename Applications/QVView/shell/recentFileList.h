#pragma once
// The workbench's recent-file list: the last eight documents, newest first, kept in the
// profile's "Recent File List" as "File1" to "File8".

#include <string>
#include <vector>

#include "applicationProfile.h"

class recentFileList_t {
 public:
  static constexpr int capacity = 8;

  explicit recentFileList_t(qvplatform::applicationProfile_t profile) : profile(std::move(profile)) {}

  // Reads the list as the profile holds it, the empty entries left out.
  void read();
  // The path goes to the top (moved there when listed already), the ninth drops off, and the
  // list is written back.
  void add(const std::wstring& path);
  const std::vector<std::wstring>& files() const { return paths; }

 private:
  void write() const;

  qvplatform::applicationProfile_t profile;
  std::vector<std::wstring> paths;
};
