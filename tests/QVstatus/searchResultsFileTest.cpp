/*
 * Checks the stored form of a machine list in both directions against hex listings of the expected
 * bytes. Writing is compared byte for byte, and reading starts from the listings instead of from
 * freshly written files, so an error made alike in both directions still shows. A read gives no
 * error for missing or damaged input; it returns the records it could take and index 0. A write
 * reports success as a bool and leaves the previous contents in place when it fails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "hexListing.h"
#include "searchResultsFile.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// The golden listings contain these values, so a change here needs new listings. The two machines
// differ in each field, which lets a mix-up of records or fields show.
const machineHostIDname_t printerA(L"PRINTSRV", 4242, L"QV900 A", 0, 80);
const machineHostIDname_t printerB(L"localhost", 17, L"QV900 B", 3600, 0);

// Only names the file and does not create it; the test for a missing file depends on that.
std::wstring scratchFile() {
  return qvplatform::wideFromUtf8((qvtest::makeScratchDir("results") / "Machines Search Results.txt").string());
}

// Binary mode keeps line-end bytes unchanged. A file that can't be opened gives an empty result.
bytes_t fileBytes(const std::wstring& path) {
  std::ifstream in(qvplatform::utf8FromWide(path), std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for output empties the file, so a second call replaces the contents. The stream closes
// on return, before a test reads the path.
void putBytes(const std::wstring& path, const bytes_t& bytes) {
  std::ofstream out(qvplatform::utf8FromWide(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A field added to the stored record has to be added here too, or its loss would go unnoticed.
bool sameMachine(const machineHostIDname_t& a, const machineHostIDname_t& b) {
  return a.hostName == b.hostName && a.machineNumber == b.machineNumber &&
         a.machineName == b.machineName && a.queueTime == b.queueTime &&
         a.mediaLeftAfterQueue == b.mediaLeftAfterQueue;
}

struct writtenCase_t {
  const char* golden;
  std::vector<machineHostIDname_t> machines;
  std::optional<int32_t> index;
};

TEST(SearchResultsFile, WritesTheArchiveBytesOfTheListAndTheSelectedIndex) {
  const writtenCase_t cases[] = {
      {"status_search_results_one_selected.hex", {printerA}, 0},
      {"status_search_results_two.hex", {printerA, printerB}, 1},
      {"status_search_results_no_index.hex", {printerA}, std::nullopt},
  };
  for (const writtenCase_t& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::wstring path = scratchFile();
    ASSERT_TRUE(writeSearchResults(path, c.machines, c.index));
    EXPECT_EQ(fileBytes(path), qvtest::hexListingFile(c.golden));
  }
}

TEST(SearchResultsFile, ReadsBackTheGoldenFiles) {
  const std::wstring path = scratchFile();
  putBytes(path, qvtest::hexListingFile("status_search_results_two.hex"));
  const searchResults_t two = readSearchResults(path);
  ASSERT_EQ(two.machines.size(), 2u);
  EXPECT_TRUE(sameMachine(two.machines[0], printerA));
  EXPECT_TRUE(sameMachine(two.machines[1], printerB));
  EXPECT_EQ(two.selectedIndex, 1);

  putBytes(path, qvtest::hexListingFile("status_search_results_no_index.hex"));
  const searchResults_t noIndex = readSearchResults(path);
  ASSERT_EQ(noIndex.machines.size(), 1u);
  // A missing index reads as 0, so a list written without a selection comes back with its first
  // machine selected.
  EXPECT_EQ(noIndex.selectedIndex, 0);
}

TEST(SearchResultsFile, DamageEndsTheReadingWithTheRecordsBeforeItAndIndexZero) {
  const std::pair<const char*, size_t> cases[] = {
      {"status_search_results_truncated.hex", 1},
      {"status_search_results_other_class.hex", 1},
      {"status_search_results_schema2.hex", 1},
      {"status_search_results_null_object.hex", 1},
  };
  for (const auto& [golden, kept] : cases) {
    SCOPED_TRACE(golden);
    const std::wstring path = scratchFile();
    putBytes(path, qvtest::hexListingFile(golden));
    const searchResults_t read = readSearchResults(path);
    // Stops the test on a wrong count, before machines[0] is used.
    ASSERT_EQ(read.machines.size(), kept);
    EXPECT_TRUE(sameMachine(read.machines[0], printerA));
    EXPECT_EQ(read.selectedIndex, 0);
  }
}

TEST(SearchResultsFile, MissingOrEmptyFileGivesNothing) {
  const std::wstring path = scratchFile();
  EXPECT_TRUE(readSearchResults(path).machines.empty());
  putBytes(path, {});
  EXPECT_TRUE(readSearchResults(path).machines.empty());
  // A file that has some bytes but ends before a complete record counts as empty too.
  putBytes(path, {0x05, 0x00});
  EXPECT_TRUE(readSearchResults(path).machines.empty());
}

TEST(SearchResultsFile, AFailedWriteKeepsTheOldFile) {
  const std::wstring path = scratchFile();
  ASSERT_TRUE(writeSearchResults(path, {printerA}, 0));
  const bytes_t before = fileBytes(path);
  // The temporary file's name is taken by a folder: nothing can be written.
  std::filesystem::create_directory(qvplatform::utf8FromWide(path + L".new"));
  EXPECT_FALSE(writeSearchResults(path, {printerB}, 0));
  // The failed write used the other printer, so even a partial replacement would change these
  // bytes.
  EXPECT_EQ(fileBytes(path), before);
}

}  // namespace
