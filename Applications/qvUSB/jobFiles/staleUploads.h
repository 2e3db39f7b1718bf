#pragma once
// Uploads that the slicing server never took (a client that went away, a slicing server that
// failed) would fill the share over time: those no job names and nobody wrote for a day go.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

inline constexpr wchar_t kUploadFileMark[] = L"_tempQVMfile";
inline constexpr int64_t staleUploadSeconds = 24 * 60 * 60;

// Removes from the share folder the regular files whose name holds the upload mark, whose
// path is not in `inUse` and which were last written a day or more before `nowSeconds`. Works
// through the folder's descriptor: a link, FIFO or sub-folder is never followed nor removed.
// The names removed.
std::vector<std::wstring> removeStaleUploads(const std::wstring& shareFolder,
                                             const std::set<std::wstring>& inUse, int64_t nowSeconds);
