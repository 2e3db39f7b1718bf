/*
 * Checks loading shared libraries, looking up their functions and letting them go, using real
 * files on disk. After a release or a failed load the object must report nothing loaded and answer
 * lookups with null.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dynamicLibrary.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvplatform;

TEST(DynamicLibrary, LoadsASystemLibraryAndFindsItsFunctions) {
  dynamicLibrary_t library(L"libm.so.6");
  ASSERT_TRUE(library.isLoaded());
  auto* cosine = reinterpret_cast<double (*)(double)>(library.getProc("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.getProc("noSuchFunctionAnywhere"), nullptr);
  library.free();
  EXPECT_FALSE(library.isLoaded());
  EXPECT_EQ(library.getProc("cos"), nullptr);
  // Freeing again with nothing loaded must do no harm.
  library.free();
}

TEST(DynamicLibrary, EmptyPathLoadsNothing) {
  dynamicLibrary_t library(L"");
  EXPECT_FALSE(library.isLoaded());
  EXPECT_EQ(library.getProc("cos"), nullptr);
}

TEST(DynamicLibrary, MissingOrBrokenLibraryLeavesNoModule) {
  // Starts with a loaded library, so that the failed load has something to let go.
  dynamicLibrary_t library(L"libm.so.6");
  const auto folder = qvtest::makeScratchDir("libs\xc3\xa9");
  EXPECT_EQ(library.load(wideFromUtf8((folder / "libmissing\xe4\xb8\xad.so").string())), nullptr);
  EXPECT_FALSE(library.isLoaded());  // the library held before is let go first
  EXPECT_EQ(library.getProc("cos"), nullptr);

  // This file exists, so the load has to fail on its contents rather than on a missing path. The
  // inner block closes the stream, which writes the text out before the load.
  const auto notALibrary = folder / "notalib\xc3\xbc.so";
  { std::ofstream(notALibrary) << "text"; }
  EXPECT_EQ(library.load(wideFromUtf8(notALibrary.string())), nullptr);
}

TEST(DynamicLibrary, LoadsByAWidePathWithNonAsciiCharacters) {
  const std::filesystem::path system = "/lib/x86_64-linux-gnu/libm.so.6";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << "no libm at " << system;
  // The file name on disk is the UTF-8 form of the wide name.
  const std::wstring name = L"libm\u00e9\u4e2d.so";
  const auto folder = qvtest::makeScratchDir("libs");
  std::filesystem::copy_file(system, folder / utf8FromWide(name));
  // The copy was named through utf8FromWide but is loaded by its wide name, so the load succeeds
  // only if both lead to the same bytes.
  dynamicLibrary_t library(wideFromUtf8(folder.string()) + L"/" + name);
  EXPECT_TRUE(library.isLoaded());
  EXPECT_NE(library.getProc("sqrt"), nullptr);
}
