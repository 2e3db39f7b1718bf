/*
 * Keeps pixel rasters that several handles share by a reference count, and copies one only when a
 * sharing handle asks to write. A raster starts with one reference, which a handle adopts; further
 * handles add theirs, and the handle that brings the count to 0 deletes the raster. Large pixel
 * blocks then go to a process-wide store, from which the next raster of exactly the same byte
 * count is served. Each raster also sits in a global linked list while it lives. The count, the
 * list and the store each have their own lock; pixel access takes none.
 */
#include "pixRChar.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Never destroyed: rasters owned by other static objects may still go away after main.
std::mutex& liveListLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Newest raster first, chained through next_; read and changed only under liveListLock().
PixRChar* liveListHead = nullptr;

// Pixel storage of large rasters, kept for the next raster of the same size: a slicing build
// makes and drops several layer-sized rasters a layer, and fresh pages from the system cost
// more than clearing used ones.
class spareStorage_t {
 public:
  static constexpr size_t minBytes = size_t(256) << 10;
  static constexpr size_t maxKept = 8;
  static constexpr size_t maxKeptBytes = size_t(96) << 20;

  // Storage of the size, its content undefined; null when none is kept.
  uint8_t* take(size_t bytes) {
    if (bytes < minBytes) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    // Searches from the newest entry back. Only an exact size fits, because the block is later
    // given back under the byte count of its new raster.
    for (size_t k = kept_.size(); k-- > 0;) {
      if (kept_[k].bytes != bytes) continue;
      uint8_t* data = kept_[k].data;
      kept_.erase(kept_.begin() + std::ptrdiff_t(k));
      keptBytes_ -= bytes;
      return data;
    }
    return nullptr;
  }

  void give(uint8_t* data, size_t bytes) {
    // Takes over the block in every case. One above maxKeptBytes could not fit even in an empty
    // store, and refusing it here lets the loop below end with enough room.
    if (bytes < minBytes || bytes > maxKeptBytes) {
      delete[] data;
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The oldest make room: sizes in use change with the build.
    while (!kept_.empty() && (kept_.size() >= maxKept || keptBytes_ + bytes > maxKeptBytes)) {
      // With eight blocks of 10 MiB kept and one of 20 MiB arriving, one goes: seven remain, and
      // 70 + 20 stays within 96.
      delete[] kept_.front().data;
      keptBytes_ -= kept_.front().bytes;
      kept_.erase(kept_.begin());
    }
    kept_.push_back({data, bytes});
    keptBytes_ += bytes;
  }

 private:
  struct entry_t {
    uint8_t* data;
    size_t bytes;
  };
  std::mutex lock_;
  std::vector<entry_t> kept_;
  size_t keptBytes_ = 0;
};

// Never destroyed, like the live list: rasters may still go away after main.
spareStorage_t& spareStorage() {
  static spareStorage_t* spare = new spareStorage_t;
  return *spare;
}

uint8_t* newStorage(size_t bytes, bool zeroed) {
  if (uint8_t* data = spareStorage().take(bytes)) {
    // A reused block still holds the pixels of an earlier raster, unlike the value-initialised new
    // block below.
    if (zeroed) std::memset(data, 0, bytes);
    return data;
  }
  return zeroed ? new uint8_t[bytes]() : new uint8_t[bytes];
}

size_t checkedByteCount(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel) {
  size_t rowBytes = 0;
  size_t total = 0;
  // The factors are widened first: 70000 x 70000 x 1 is 4.9 billion, more than 32 bits hold.
  if (__builtin_mul_overflow(size_t(columns), size_t(bytesPerPixel), &rowBytes) ||
      __builtin_mul_overflow(rowBytes, size_t(rows), &total))
    throw std::length_error("PixRChar: raster too large");
  return total;
}

}  // namespace

PixRChar::PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel)
    : PixRChar(rows, columns, bytesPerPixel, storageTag_t::zeroed) {}

PixRChar::PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel, storageTag_t storage)
    : rows_(rows), columns_(columns), bytesPerPixel_(bytesPerPixel) {
  const size_t bytes = checkedByteCount(rows, columns, bytesPerPixel);
  if (bytes != 0) data_ = newStorage(bytes, storage == storageTag_t::zeroed);
  // Linked last, so a constructor that throws on the size or the allocation leaves no dead entry
  // in the list.
  linkIntoLiveList();
}

PixRChar::PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel, uint8_t* borrowedData)
    : rows_(rows), columns_(columns), bytesPerPixel_(bytesPerPixel), borrowed_(true) {
  if (checkedByteCount(rows, columns, bytesPerPixel) != 0) data_ = borrowedData;
  linkIntoLiveList();
}

PixRChar::~PixRChar() {
  unlinkFromLiveList();
  if (attachedStream_) {
    // The stream writes through the buffer, so it is flushed and destroyed while the buffer still
    // exists.
    attachedStream_->flush();
    attachedStream_.reset();
    attachedBuffer_.reset();
  }
  attachedPicture_.reset();
  if (!borrowed_ && data_) spareStorage().give(data_, byteCount());
}

void PixRChar::linkIntoLiveList() {
  std::lock_guard<std::mutex> guard(liveListLock());
  next_ = liveListHead;
  liveListHead = this;
}

void PixRChar::unlinkFromLiveList() {
  std::lock_guard<std::mutex> guard(liveListLock());
  // Walks the links rather than the rasters, so removing the head needs no case of its own.
  for (PixRChar** link = &liveListHead; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  next_ = nullptr;
}

std::vector<const PixRChar*> PixRChar::liveRasters() {
  std::lock_guard<std::mutex> guard(liveListLock());
  std::vector<const PixRChar*> live;
  // The pointers carry no reference: each stays usable only while some owner keeps its raster.
  for (const PixRChar* r = liveListHead; r; r = r->next_) live.push_back(r);
  return live;
}

void PixRChar::setName(const char* text) {
  releaseAttachedPicture();
  // The old name is freed before the copy is made, so text must not point into it.
  name_.reset();
  if (text) {
    const size_t length = std::strlen(text);
    name_.reset(new char[length + 1]);
    std::memcpy(name_.get(), text, length + 1);
  }
}

void PixRChar::fill(const void* value) {
  if (rows_ == 0 || columns_ == 0 || bytesPerPixel_ == 0 || !data_) return;
  const size_t rowLength = rowBytes();
  // Builds the first row pixel by pixel; the others are copied from it whole. This writes in place
  // without detaching, so sharing owners see it too.
  for (size_t offset = 0; offset < rowLength; offset += bytesPerPixel_)
    std::memcpy(data_ + offset, value, bytesPerPixel_);
  for (uint32_t r = 1; r < rows_; ++r) std::memcpy(data_ + r * rowLength, data_, rowLength);
}

uint8_t* PixRChar::palette() {
  if (!palette_) {
    palette_.reset(new uint8_t[paletteSize]);
    for (size_t i = 0; i < 256; ++i)
      palette_[3 * i] = palette_[3 * i + 1] = palette_[3 * i + 2] = static_cast<uint8_t>(i);
  }
  return palette_.get();
}

void PixRChar::attachPicture(std::unique_ptr<pixRCharPicture_t> picture) {
  attachedPicture_ = std::move(picture);
}

void PixRChar::releaseAttachedPicture() { attachedPicture_.reset(); }

void PixRChar::attachStream(std::unique_ptr<std::streambuf> buffer) {
  if (attachedStream_) attachedStream_->flush();
  attachedStream_.reset();
  // Replacing the buffer destroys the previous one, so its stream has to be gone by now. A null
  // buffer leaves the raster without a stream.
  attachedBuffer_ = std::move(buffer);
  if (attachedBuffer_) attachedStream_ = std::make_unique<std::ostream>(attachedBuffer_.get());
}

int32_t PixRChar::addRef() {
  qvplatform::scopedLock_t guard(lock_);
  return ++refCount_;
}

int32_t PixRChar::release() {
  qvplatform::scopedLock_t guard(lock_);
  // Deleting is left to the caller, because the guard still holds this raster's own lock until the
  // return.
  if (--refCount_ < 0) throw std::logic_error("PixRChar::negative refCount");
  return refCount_;
}

int32_t PixRChar::refCount() const {
  qvplatform::scopedLock_t guard(lock_);
  return refCount_;
}

PixRChar* PixRChar::detach() {
  // Held during the whole copy, so no other owner can drop its reference and delete the raster
  // meanwhile.
  qvplatform::scopedLock_t guard(lock_);
  if (refCount_ <= 1) return this;
  if (attachedPicture_) throw std::runtime_error("impossible cow with attached picture");
  // Every byte is copied over: the copy's storage need not be cleared first.
  std::unique_ptr<PixRChar> copy(
      new PixRChar(rows_, columns_, bytesPerPixel_, data_ ? storageTag_t::uncleared : storageTag_t::zeroed));
  if (data_ && copy->data_) std::memcpy(copy->data_, data_, byteCount());
  if (palette_) std::memcpy(copy->palette(), palette_.get(), paletteSize);
  if (name_) copy->setName(name_.get());
  // Given up last: if the copy throws, the count is unchanged. It was at least 2, so it cannot
  // reach 0 here.
  --refCount_;
  return copy.release();
}

pixRCharHandle_t::pixRCharHandle_t(PixRChar* raster) : raster_(raster) {
  if (!raster_) return;
  raster_->addRef();
  if (raster_->hasAttachedPicture()) {
    try {
      raster_ = raster_->detach();
    } catch (...) {
      // A constructor that throws runs no destructor, so the reference added above is given back
      // by hand.
      raster_->release();
      throw;
    }
  }
}

pixRCharHandle_t pixRCharHandle_t::adopt(PixRChar* raster) {
  pixRCharHandle_t handle;
  // No reference is added: the one the raster was made with now belongs to the handle, and the
  // caller must not release it as well.
  handle.raster_ = raster;
  return handle;
}

pixRCharHandle_t pixRCharHandle_t::make(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel) {
  return adopt(new PixRChar(rows, columns, bytesPerPixel));
}

pixRCharHandle_t pixRCharHandle_t::makeUncleared(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel) {
  return adopt(new PixRChar(rows, columns, bytesPerPixel, PixRChar::storageTag_t::uncleared));
}

pixRCharHandle_t& pixRCharHandle_t::operator=(pixRCharHandle_t&& other) noexcept {
  if (this != &other) {
    // This also holds when both handles share one raster: the count goes from 2 to 1, and the
    // pointer taken over brings its own reference.
    releasePixRChar();
    raster_ = other.raster_;
    other.raster_ = nullptr;
  }
  return *this;
}

pixRCharHandle_t& pixRCharHandle_t::assign(const pixRCharHandle_t& other) {
  if (this == &other) return *this;
  // Taking the new reference first keeps a raster alive that both handles share.
  pixRCharHandle_t taken(other.raster_);
  releasePixRChar();
  raster_ = taken.raster_;
  // Emptied so that its destructor does not release the reference just passed on.
  taken.raster_ = nullptr;
  return *this;
}

void pixRCharHandle_t::releasePixRChar() {
  if (!raster_) return;
  PixRChar* raster = raster_;
  // Cleared before the release, so a second call, or one after a throw, cannot drop the same
  // reference twice.
  raster_ = nullptr;
  if (raster->release() == 0) delete raster;
}

PixRChar* pixRCharHandle_t::writable() {
  // Detaching trades this handle's reference for the copy's single one, so the counts stay
  // balanced. Pointers taken earlier may then refer to the raster the others share.
  if (raster_) raster_ = raster_->detach();
  return raster_;
}

// The handle must hold a raster, and r is not checked. Only the first write access to a shared
// raster copies it.
pixRCharRow_t pixRCharHandle_t::row(uint32_t r) {
  PixRChar* raster = writable();
  return {raster->rowBytes(), raster->data() + size_t(r) * raster->rowBytes()};
}

pixRCharConstRow_t pixRCharHandle_t::readRow(uint32_t r) const {
  return {raster_->rowBytes(), raster_->data() + size_t(r) * raster_->rowBytes()};
}

uint8_t& pixRCharHandle_t::pixel(uint32_t r, uint32_t c) {
  PixRChar* raster = writable();
  // With 100 columns of 3 bytes, pixel (2, 5) starts at byte 2 x 300 + 15 = 615.
  return raster->data()[size_t(r) * raster->rowBytes() + size_t(c) * raster->bytesPerPixel()];
}

uint8_t pixRCharHandle_t::pixelValue(uint32_t r, uint32_t c) const {
  return raster_->data()[size_t(r) * raster_->rowBytes() + size_t(c) * raster_->bytesPerPixel()];
}
