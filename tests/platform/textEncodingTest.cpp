/*
 * Checks conversions between wide text and UTF-16LE, UTF-8 and Windows-1252, then a random
 * generator with a state per thread. Input that is not valid turns into a replacement character
 * instead of failing.
 */
#include <gtest/gtest.h>

#include "randomGenerator.h"
#include "textEncoding.h"

#include <thread>

using namespace qvplatform;

TEST(TextEncoding, Utf16leBytesOfBmpAndSupplementaryCharacters) {
  EXPECT_EQ(utf16leFromWide(L"A\u00e9"), std::string("A\0\xe9\0", 4));
  // Less 0x10000 the character is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00,
  // each stored low byte first.
  EXPECT_EQ(utf16leFromWide(L"\U0001F600"), std::string("\x3d\xd8\x00\xde", 4));
  EXPECT_EQ(wideFromUtf16le(std::string("\x3d\xd8\x00\xde", 4)), L"\U0001F600");
  EXPECT_EQ(wideFromUtf16le(std::string("\x00\xd8", 2)), L"\uFFFD");
}

TEST(TextEncoding, Utf8RoundTripAndInvalidBytes) {
  const std::wstring text = L"Z\u00fcrich \u20ac \U0001F600";
  EXPECT_EQ(wideFromUtf8(utf8FromWide(text)), text);
  // The literal is split because "\xffb" would be read as one hex number.
  EXPECT_EQ(wideFromUtf8("a\xff" "b"), L"a\uFFFDb");
  EXPECT_EQ(wideFromUtf8("\xc0\x80"), L"\uFFFD");  // overlong form
  EXPECT_EQ(wideFromUtf8("\xe2\x82"), L"\uFFFD");  // cut short
}

TEST(TextEncoding, Windows1252KeepsItsBytes) {
  EXPECT_EQ(wideFromCp1252("\xb5m"), L"\u00b5m");
  // Byte 0x81 has no character in Windows-1252 and maps to U+0081, which lets all 256 bytes
  // survive the round trip below.
  EXPECT_EQ(wideFromCp1252("\x80\x81\x9f"), L"\u20ac\u0081\u0178");
  EXPECT_EQ(cp1252FromWide(L"\u00b5\u20ac\u0178\u0081"), "\xb5\x80\x9f\x81");
  EXPECT_EQ(cp1252FromWide(L"\u4e2d"), "?");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(cp1252FromWide(wideFromCp1252(all)), all);
}

TEST(RandomGenerator, FixedDefaultSeedPerThreadAndReseedable) {
  std::vector<int> first, second;
  // A new thread starts from the default seed, whatever the test's own thread has drawn.
  std::thread a([&] { for (int i = 0; i < 5; ++i) first.push_back(randomNext()); });
  a.join();
  std::thread b([&] { for (int i = 0; i < 5; ++i) second.push_back(randomNext()); });
  b.join();
  EXPECT_EQ(first, second);
  // The first values of the classic generator with seed 1.
  EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  randomSeed(1);
  EXPECT_EQ(randomNext(), 41);
  for (int i = 0; i < 1000; ++i) {
    const int v = randomNext();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kRandomMax);
  }
}
