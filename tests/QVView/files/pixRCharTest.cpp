/*
 * Pins down a reference-counted raster and the copy-on-write handle that shares it. The raster
 * tests drive the count by hand through addRef, release and detach, mostly on stack objects; the
 * handle tests let copies, assignments and destructors drive it and watch when the raster dies.
 * Two probes make clean-up visible: a picture that bumps a counter when deleted, and a stream
 * buffer that records what a flush delivers. The list of live rasters is shared by the whole
 * process, so the tests look up addresses or compare sizes instead of expecting an exact content.
 */
#include <gtest/gtest.h>

#include "pixRChar.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Compares addresses without following them, so it may be asked about a raster that is already
// destroyed. A new raster can be given the same address, so ask before making another one.
bool isLive(const PixRChar* raster) {
  const std::vector<const PixRChar*> live = PixRChar::liveRasters();
  return std::find(live.begin(), live.end(), raster) != live.end();
}

// A picture that tells when the raster deletes it.
class countedPicture : public pixRCharPicture_t {
 public:
  // Keeps a reference to the caller's counter, so the counter must be declared before the raster
  // or handle that ends up owning the picture.
  explicit countedPicture(int& deletions) : deletions(deletions) {}
  ~countedPicture() override { ++deletions; }

 private:
  int& deletions;
};

// A stream buffer that keeps what reaches it through sync only.
class syncRecorder : public std::stringbuf {
 public:
  explicit syncRecorder(std::string& synced) : synced(synced) {}

 protected:
  // Flushing an ostream ends here, while plain writes stay in the string buffer, so the recorded
  // text stays unchanged until somebody flushes. Returning 0 reports success; -1 would put the
  // stream in a bad state.
  int sync() override {
    synced = str();
    return 0;
  }

 private:
  std::string& synced;
};

// One zero is enough to make every dimension read 0: the shape {0, 5, 1} reports 0 columns, not 5.
// Calling fill on such a raster must be harmless although data() is null.
TEST(PixRChar, rasterWithAZeroDimensionHoldsNoData) {
  const uint32_t shapes[][3] = {{0, 5, 1}, {5, 0, 1}, {5, 5, 0}};
  for (const auto& s : shapes) {
    PixRChar raster(s[0], s[1], s[2]);
    EXPECT_EQ(raster.data(), nullptr);
    EXPECT_EQ(raster.rows(), 0u);
    EXPECT_EQ(raster.columns(), 0u);
    const uint8_t value = 7;
    raster.fill(&value);
    EXPECT_EQ(raster.byteCount(), 0u);
  }
}

TEST(PixRChar, newRasterIsZeroHeldOnceAndNamelessWithoutPalette) {
  PixRChar raster(3, 4, 2);
  EXPECT_EQ(raster.rows(), 3u);
  EXPECT_EQ(raster.columns(), 4u);
  // 3 rows x 4 columns x 2 bytes a pixel.
  EXPECT_EQ(raster.byteCount(), 24u);
  EXPECT_EQ(raster.refCount(), 1);
  EXPECT_EQ(raster.name(), nullptr);
  EXPECT_FALSE(raster.hasPalette());
  EXPECT_TRUE(std::all_of(raster.data(), raster.data() + 24, [](uint8_t b) { return b == 0; }));
}

TEST(PixRChar, byteCountBeyondAddressRangeIsRefused) {
  // The product is close to 2^96, far more than a 64-bit size_t holds. It has to be refused rather
  // than wrapped, or the buffer would be smaller than the dimensions promise.
  EXPECT_THROW(PixRChar(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), std::length_error);
}

TEST(PixRChar, fillWritesEveryPixelOfEveryRow) {
  PixRChar raster(3, 5, 3);
  const uint8_t rgb[3] = {0x11, 0x22, 0x33};
  raster.fill(rgb);
  // 45 bytes in all. The pattern i % 3 holds across row ends because the rows follow each other
  // without padding.
  for (size_t i = 0; i < raster.byteCount(); ++i) EXPECT_EQ(raster.data()[i], rgb[i % 3]) << i;
}

TEST(PixRChar, paletteIsGreyRampMadeOnFirstCall) {
  PixRChar raster(1, 1, 1);
  // This call makes the palette, and later calls return the same block, so edits to it last. Code
  // that only wants to know whether there is one must ask hasPalette().
  const uint8_t* palette = raster.palette();
  EXPECT_TRUE(raster.hasPalette());
  EXPECT_EQ(raster.palette(), palette);
  const size_t entries[] = {0, 1, 128, 255};
  for (size_t i : entries) {
    EXPECT_EQ(palette[3 * i], i);
    EXPECT_EQ(palette[3 * i + 1], i);
    EXPECT_EQ(palette[3 * i + 2], i);
  }
}

TEST(PixRChar, setNameCopiesTextAndNullRemovesIt) {
  PixRChar raster(1, 1, 1);
  char text[] = "icon.bmp";
  raster.setName(text);
  // Changing the caller's buffer afterwards shows that the raster keeps its own copy of the text.
  text[0] = 'X';
  EXPECT_STREQ(raster.name(), "icon.bmp");
  raster.setName(nullptr);
  EXPECT_EQ(raster.name(), nullptr);
}

TEST(PixRChar, setNameDropsAttachedPicture) {
  int deletions = 0;
  PixRChar raster(1, 1, 1);
  raster.attachPicture(std::make_unique<countedPicture>(deletions));
  raster.setName("a");
  EXPECT_FALSE(raster.hasAttachedPicture());
  // The picture is already gone here, while the raster still lives.
  EXPECT_EQ(deletions, 1);
}

TEST(PixRChar, destructorDeletesPictureAndFlushesStream) {
  int deletions = 0;
  std::string synced;
  {
    PixRChar raster(1, 1, 1);
    raster.attachPicture(std::make_unique<countedPicture>(deletions));
    raster.attachStream(std::make_unique<syncRecorder>(synced));
    *raster.attachedStream() << "last words";
    // The text is still waiting in the buffer. Neither an ostream nor a stringbuf flushes itself
    // when destroyed, so it arrives only because the raster's destructor flushes first.
    EXPECT_EQ(synced, "");
  }
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(synced, "last words");
}

TEST(PixRChar, borrowedPixelsStayTheOwnersAfterDestruction) {
  std::vector<uint8_t> pixels(6, 9);
  {
    PixRChar raster(2, 3, 1, pixels.data());
    EXPECT_TRUE(raster.isBorrowed());
    EXPECT_EQ(raster.data(), pixels.data());
    const uint8_t value = 4;
    raster.fill(&value);
  }
  // fill wrote straight into the vector, and the raster left the storage alone when it died;
  // freeing it would make the vector free it a second time.
  EXPECT_EQ(pixels, std::vector<uint8_t>(6, 4));
}

TEST(PixRChar, releaseBelowZeroThrowsAndStaysDecremented) {
  PixRChar raster(1, 1, 1);
  EXPECT_EQ(raster.addRef(), 2);
  EXPECT_EQ(raster.release(), 1);
  // Reaching 0 deletes nothing by itself, which is why a raster on the stack can be used here.
  // Whoever gets the 0 decides about deletion.
  EXPECT_EQ(raster.release(), 0);
  try {
    raster.release();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "PixRChar::negative refCount");
  }
  // The count is lowered before the check throws, so it stays at -1.
  EXPECT_EQ(raster.refCount(), -1);
}

TEST(PixRChar, detachOfRasterHeldOnceReturnsItself) {
  PixRChar raster(2, 2, 1);
  EXPECT_EQ(raster.detach(), &raster);
  EXPECT_EQ(raster.refCount(), 1);
}

TEST(PixRChar, detachOfSharedRasterCopiesPixelsPaletteAndName) {
  PixRChar raster(2, 3, 2);
  for (size_t i = 0; i < raster.byteCount(); ++i) raster.data()[i] = static_cast<uint8_t>(i + 1);
  // Byte 5 is the third byte of entry 1, which the grey ramp sets to 1. Finding 99 in the copy
  // proves that the palette was copied and not made afresh.
  raster.palette()[5] = 99;
  raster.setName("layer");
  raster.addRef();

  // The second reference makes detach return a new raster that the caller owns. With a single
  // reference it would return &raster, which a unique_ptr must not delete.
  std::unique_ptr<PixRChar> copy(raster.detach());
  ASSERT_NE(copy.get(), &raster);
  // detach gives up the caller's share of the original, from 2 to 1, and the copy starts with a
  // count of its own.
  EXPECT_EQ(raster.refCount(), 1);
  EXPECT_EQ(copy->refCount(), 1);
  EXPECT_EQ(copy->rows(), 2u);
  EXPECT_EQ(copy->columns(), 3u);
  EXPECT_EQ(copy->bytesPerPixel(), 2u);
  EXPECT_EQ(std::memcmp(copy->data(), raster.data(), 12), 0);
  EXPECT_NE(copy->data(), raster.data());
  EXPECT_STREQ(copy->name(), "layer");
  ASSERT_TRUE(copy->hasPalette());
  EXPECT_NE(copy->palette(), raster.palette());
  EXPECT_EQ(copy->palette()[5], 99);
  EXPECT_EQ(copy->palette()[255 * 3], 255);
  EXPECT_TRUE(isLive(copy.get()));
}

TEST(PixRChar, detachWithoutPaletteMakesNone) {
  PixRChar raster(1, 1, 1);
  raster.addRef();
  std::unique_ptr<PixRChar> copy(raster.detach());
  EXPECT_FALSE(copy->hasPalette());
  EXPECT_EQ(copy->name(), nullptr);
}

TEST(PixRChar, detachOfSharedRasterWithPictureThrowsAndKeepsCount) {
  int deletions = 0;
  PixRChar raster(1, 1, 1);
  raster.attachPicture(std::make_unique<countedPicture>(deletions));
  raster.addRef();
  try {
    raster.detach();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "impossible cow with attached picture");
  }
  // The refusal comes without giving up a reference. Once the count is back at 1 no copy is
  // needed, and the picture no longer stands in the way.
  EXPECT_EQ(raster.refCount(), 2);
  raster.release();
  EXPECT_EQ(raster.detach(), &raster);
}

TEST(PixRChar, liveListHoldsRastersNewestFirstUntilDestroyed) {
  auto older = std::make_unique<PixRChar>(1, 1, 1);
  auto newer = std::make_unique<PixRChar>(1, 1, 1);
  std::vector<const PixRChar*> live = PixRChar::liveRasters();
  const auto olderAt = std::find(live.begin(), live.end(), older.get());
  const auto newerAt = std::find(live.begin(), live.end(), newer.get());
  ASSERT_NE(olderAt, live.end());
  ASSERT_NE(newerAt, live.end());
  // Both iterators point into one snapshot, so their order is the order of the list: the newer
  // raster comes first.
  EXPECT_LT(newerAt, olderAt);

  const PixRChar* olderAddress = older.get();
  older.reset();
  EXPECT_FALSE(isLive(olderAddress));
  EXPECT_TRUE(isLive(newer.get()));
}

TEST(PixRChar, rastersMadeAndDestroyedOnManyThreadsLeaveTheListWhole) {
  // Taken before the threads start, as rasters from elsewhere may be alive. The threads then link
  // and unlink 8 x 2000 x 2 = 32000 rasters, and a lost or doubled link would change the size.
  const size_t before = PixRChar::liveRasters().size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        PixRChar a(1, 1, 1);
        PixRChar b(2, 2, 1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(PixRChar::liveRasters().size(), before);
}

TEST(pixRCharHandle, handleOfExistingRasterAddsReferenceAndDropsItAgain) {
  PixRChar* raster = new PixRChar(1, 1, 1);
  {
    // The handle adds a reference instead of taking over the creator's, so the creator still has
    // to release its own and delete the raster.
    pixRCharHandle_t handle(raster);
    EXPECT_EQ(raster->refCount(), 2);
    EXPECT_EQ(handle.get(), raster);
  }
  EXPECT_EQ(raster->refCount(), 1);
  EXPECT_EQ(raster->release(), 0);
  delete raster;
}

TEST(pixRCharHandle, lastHandleDeletesRaster) {
  const PixRChar* address = nullptr;
  {
    pixRCharHandle_t first = pixRCharHandle_t::make(2, 2, 1);
    address = first.get();
    pixRCharHandle_t second = first;
    EXPECT_EQ(first->refCount(), 2);
    first.releasePixRChar();
    EXPECT_FALSE(first);
    EXPECT_TRUE(isLive(address));
    EXPECT_EQ(second->refCount(), 1);
  }
  EXPECT_FALSE(isLive(address));
}

TEST(pixRCharHandle, assignDropsOldRasterAndSharesNewOne) {
  pixRCharHandle_t a = pixRCharHandle_t::make(1, 1, 1);
  pixRCharHandle_t b = pixRCharHandle_t::make(1, 1, 1);
  const PixRChar* oldA = a.get();
  a.assign(b);
  EXPECT_FALSE(isLive(oldA));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->refCount(), 2);
  // Self-assignment must not drop the raster before taking it again; with a sole holder that would
  // delete it.
  a.assign(a);
  EXPECT_EQ(b->refCount(), 2);
  a = a;
  EXPECT_EQ(b->refCount(), 2);
}

TEST(pixRCharHandle, writingThroughSharedHandleCopiesAndLeavesOtherUntouched) {
  pixRCharHandle_t a = pixRCharHandle_t::make(2, 3, 1);
  a.pixel(1, 2) = 5;
  pixRCharHandle_t b = a;

  // Reading through pixelValue and readRow leaves the raster shared; row and pixel, which allow
  // writing, split it first.
  EXPECT_EQ(b.pixelValue(1, 2), 5);
  EXPECT_EQ(b.readRow(1).length, 3u);
  EXPECT_EQ(a.get(), b.get());

  pixRCharRow_t row = b.row(0);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(row.length, 3u);
  row.pointer[0] = 8;
  b.pixel(1, 2) = 6;
  EXPECT_EQ(a.pixelValue(0, 0), 0);
  EXPECT_EQ(a.pixelValue(1, 2), 5);
  EXPECT_EQ(b.pixelValue(0, 0), 8);
  EXPECT_EQ(b.pixelValue(1, 2), 6);
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
}

TEST(pixRCharHandle, pixelsOfWideRasterAreAddressedByBytesPerPixel) {
  pixRCharHandle_t h = pixRCharHandle_t::make(2, 3, 4);
  h.pixel(1, 2) = 7;
  // A row takes 3 x 4 = 12 bytes, so pixel (1, 2) starts at byte 12 + 8 = 20, and pixel() refers
  // to its first byte.
  EXPECT_EQ(h->data()[1 * 12 + 2 * 4], 7);
  EXPECT_EQ(h.readRow(1).pointer, h->data() + 12);
}

TEST(pixRCharHandle, movingHandleOfRasterWithPictureKeepsThatRaster) {
  int deletions = 0;
  pixRCharHandle_t owner = pixRCharHandle_t::make(1, 1, 1);
  owner.writable()->attachPicture(std::make_unique<countedPicture>(deletions));
  PixRChar* raster = owner.writable();
  // Moving must hand over the pointer without sharing it even briefly, since sharing a raster with
  // a picture throws.
  pixRCharHandle_t moved = std::move(owner);
  EXPECT_EQ(moved.get(), raster);
  EXPECT_TRUE(moved->hasAttachedPicture());
}

TEST(pixRCharHandle, sharingRasterWithPictureFailsAndLeavesCount) {
  int deletions = 0;
  pixRCharHandle_t owner = pixRCharHandle_t::make(1, 1, 1);
  owner.writable()->attachPicture(std::make_unique<countedPicture>(deletions));
  try {
    pixRCharHandle_t second(owner);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "impossible cow with attached picture");
  }
  // An object whose constructor throws never runs its destructor, so the failed copy has to leave
  // the count right by itself.
  EXPECT_EQ(owner->refCount(), 1);
  pixRCharHandle_t other = pixRCharHandle_t::make(1, 1, 1);
  EXPECT_THROW(other.assign(owner), std::runtime_error);
  EXPECT_EQ(owner->refCount(), 1);
}

TEST(pixRCharHandle, handlesOnManyThreadsShareAndReleaseOneRaster) {
  pixRCharHandle_t shared = pixRCharHandle_t::make(4, 4, 1);
  std::atomic<int> copiesMade{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared, &copiesMade] {
      for (int i = 0; i < 2000; ++i) {
        // The captured handle remains a holder throughout, so a thread's write finds at least two
        // references and goes to a copy. That is why the shared pixel is still 0 after the join.
        pixRCharHandle_t mine = shared;
        if (i % 100 == 0) {
          mine.pixel(0, 0) = 1;
          if (mine.get() != shared.get()) ++copiesMade;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared->refCount(), 1);
  EXPECT_EQ(shared.pixelValue(0, 0), 0);
  EXPECT_GT(copiesMade.load(), 0);
}

}  // namespace
