/*
 * Checks loading strings, bitmaps, icons and cursors by number from a resource library, and how
 * the library's path is found. A library that can't be loaded does not stop the caller: isLoaded()
 * is false, and the loaders give an empty or null value, or the plain arrow for a cursor. The
 * tests use a small test library and the workbench's own one.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "registryValues.h"
#include "resourceLibrary.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace {

// Gives the full path of a file in the program folder. The library needs a full path, for a bare
// name is refused, as a later test shows.
std::wstring inBuild(const char* name) {
  return qvplatform::wideFromUtf8((qvplatform::programFolder() / name).string());
}

TEST(resourceLibrary, stringsAndPicturesByNumber) {
  resourceLibrary_t resources(inBuild("libtestRes.so"));
  ASSERT_TRUE(resources.isLoaded());
  EXPECT_EQ(resources.loadString(1), L"One");
  EXPECT_EQ(resources.loadString(2), L"Two words\twith a tab\nand a second line \\ kept");
  EXPECT_EQ(resources.loadString(3), L"Gr\u00fc\u00dfe aus K\u00f6ln");
  EXPECT_EQ(resources.loadString(4), L"");

  const QImage bitmap = resources.loadBitmap(1).toImage();
  ASSERT_EQ(bitmap.size(), QSize(4, 3));
  EXPECT_EQ(QColor(bitmap.pixel(0, 0)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(bitmap.pixel(3, 2)), QColor(0, 0, 255));
  // Numbers count within one kind of resource: 2 is an icon but no bitmap, and 1 is a bitmap but
  // no icon.
  EXPECT_TRUE(resources.loadBitmap(2).isNull());

  EXPECT_FALSE(resources.loadIcon(2).isNull());
  EXPECT_TRUE(resources.loadIcon(1).isNull());

  const QCursor cursor = resources.loadCursor(3);
  EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor.hotSpot(), QPoint(2, 5));
  // QCursor has no null state, so a missing cursor shows itself as the arrow.
  EXPECT_EQ(resources.loadCursor(9).shape(), Qt::ArrowCursor);
}

TEST(resourceLibrary, workbenchLibraryNamesTheLinuxFiles) {
  resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  ASSERT_TRUE(resources.isLoaded());
  EXPECT_EQ(resources.loadString(57344), L"QVview");
  EXPECT_EQ(resources.loadString(60542), L"QVview");
  EXPECT_EQ(resources.loadString(60543), L"Orvanta");
  EXPECT_EQ(resources.loadString(60544), L"qvUSB");
  EXPECT_EQ(resources.loadString(60559), L"254");
  EXPECT_EQ(resources.loadString(104), L"Windows sockets initialization failed.");
  EXPECT_EQ(resources.loadString(128),
            L"QVview\nUntitled\nQVM\nQVview Files (*.qvm)\n.qvm\nQVM.Document\nQVM Document");
}

// Every program finds its libraries where the workbench finds its own: in the installation
// folder the registry names, when it names one.
TEST(resourceLibrary, theProgramFolderIsTheInstallationFolderTheRegistryNames) {
  // A copy in a folder of its own makes the two places differ, so the path proves which of them
  // was used.
  const std::filesystem::path installed = qvtest::makeScratchDir("installed");
  std::filesystem::copy_file(qvplatform::programFolder() / "libtestRes.so", installed / "libtestRes.so");
  const std::wstring folder = qvplatform::wideFromUtf8(installed.string());
  setRegistryString(kQvViewKey, kInstallDirectoryValue, folder, HKEY_LOCAL_MACHINE);
  const std::wstring path = resourceLibrary_t::inProgramFolder(L"libtestRes.so");
  EXPECT_EQ(path, folder + L"/libtestRes.so");
  EXPECT_EQ(path, getProgramFolder() + L"/libtestRes.so");
  EXPECT_EQ(resourceLibrary_t(path).loadString(1), L"One");
}

TEST(resourceLibrary, missingOrForeignLibraryLoadsNothing) {
  // The library of the second case does exist in the program folder, so the bare name alone must
  // not be enough to load it.
  const std::wstring cases[] = {
      inBuild("libnoSuchRes.so"),
      L"libtestRes.so",  // not an absolute path
      L"",
      qvplatform::wideFromUtf8(QT_CORE_LIBRARY_FOR_TESTS),  // a library, but no resources
  };
  for (const std::wstring& path : cases) {
    SCOPED_TRACE(qvplatform::utf8FromWide(path));
    resourceLibrary_t resources(path);
    EXPECT_FALSE(resources.isLoaded());
    EXPECT_EQ(resources.loadString(1), L"");
    EXPECT_TRUE(resources.loadBitmap(1).isNull());
    EXPECT_TRUE(resources.loadIcon(2).isNull());
    EXPECT_EQ(resources.loadCursor(3).shape(), Qt::ArrowCursor);
  }
}

TEST(resourceLibrary, freedLibraryGivesNothingMore) {
  resourceLibrary_t resources(inBuild("libtestRes.so"));
  // Loading once before free() shows that the string was there, so the empty one afterwards is the
  // work of free().
  ASSERT_EQ(resources.loadString(1), L"One");
  resources.free();
  EXPECT_FALSE(resources.isLoaded());
  EXPECT_EQ(resources.loadString(1), L"");
}

}  // namespace
