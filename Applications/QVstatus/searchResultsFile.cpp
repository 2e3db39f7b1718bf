/*
 * Stores the printer list as a count, that many machine records and an optional index, and reads
 * it back in the same order, so writer and reader must change together.
 */
#include "searchResultsFile.h"

#include <cstdio>
#include <filesystem>

#include "archive.h"
#include "archiveFile.h"
#include "sharedNames.h"
#include "textEncoding.h"

std::wstring searchResultsPath() { return getBaseFolder() + L"/" + kSearchResultsFileName; }

bool writeSearchResults(const std::wstring& path, const std::vector<machineHostIDname_t>& machines,
                        std::optional<int32_t> selectedIndex) {
  const std::wstring temporary = path + L".new";
  {
    // This block ends the life of the archive and the file before the rename below, which some
    // platforms refuse for an open file.
    std::unique_ptr<diskFile_t> file = diskFile_t::openForWriting(temporary, true);
    if (!file) return false;
    archive_t archive(*file, archive_t::mode_t::store);
    archive << static_cast<int32_t>(machines.size());
    for (const machineHostIDname_t& machine : machines) archive.writeObject(&machine);
    if (selectedIndex) archive << *selectedIndex;
    if (!archive.close()) {
      std::error_code ignored;
      std::filesystem::remove(qvplatform::utf8FromWide(temporary), ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(qvplatform::utf8FromWide(temporary), qvplatform::utf8FromWide(path), error);
  return !error;
}

searchResults_t readSearchResults(const std::wstring& path) {
  searchResults_t results;
  std::unique_ptr<diskFile_t> file = diskFile_t::openForReading(path);
  if (!file) return results;
  archive_t archive(*file, archive_t::mode_t::load);
  int32_t count = 0;
  archive >> count;
  bool whole = !archive.failed();
  // A negative count gives no records, and the index is still read afterwards.
  for (int32_t i = 0; whole && i < count; ++i) {
    std::unique_ptr<serialisable_t> object = archive.readObject(&machineHostIDname_t::runtimeClass());
    auto* machine = dynamic_cast<machineHostIDname_t*>(object.get());
    if (archive.failed() || machine == nullptr) {
      whole = false;
      break;
    }
    results.machines.push_back(*machine);
  }
  // After a damaged record the position in the file is unknown, so the index is not tried.
  if (!whole) return results;
  int32_t index = 0;
  archive >> index;
  // A file without an index fails here and keeps the 0.
  if (!archive.failed()) results.selectedIndex = index;
  return results;
}
