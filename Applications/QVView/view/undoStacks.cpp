/*
 * Keeps a linear history of snapshots with an index to the current one. push drops what could
 * still be redone, takes a snapshot through the subclass's makeRecord and appends it; undo and
 * redo move the index one step and hand that record to restore. The camera stack copies the
 * scene's transform and the camera's projection settings, the model stack the whole container.
 */
#include "undoStacks.h"

#include "viewCamera.h"
#include "viewScene.h"

bool baseUndoRecord_t::equals(const baseUndoRecord_t&) const { return false; }

// std::vector leaves open the order in which it destroys its elements, so the records are popped
// one by one from the back.
baseUndo_t::~baseUndo_t() {
  while (!records_.empty()) records_.pop_back();
}

void baseUndo_t::push(const std::wstring& name) {
  if (currentIndex_ < recordCount() - 1) {
    while (recordCount() > currentIndex_ + 1) records_.pop_back();
  }
  std::unique_ptr<baseUndoRecord_t> r = makeRecord();
  r->name = name;
  // Record 0 is never merged into.
  if (currentIndex_ > 0 && r->equals(*records_[size_t(currentIndex_)])) {
    // An operation that left the state unchanged adds no step; the current record only takes the
    // new name.
    records_[size_t(currentIndex_)] = std::move(r);
    return;
  }
  records_.push_back(std::move(r));
  ++currentIndex_;
  if (currentIndex_ == kTrimAt) {
    // Index 1000 means 1001 records: 501 stay, and the current one moves to index 500.
    records_.erase(records_.begin(), records_.begin() + kTrimBy);
    currentIndex_ -= kTrimBy;
    // May go negative: the document then stays modified until its next save.
    savedIndex_ -= kTrimBy;
  }
}

void baseUndo_t::startAfresh(const std::wstring& name) {
  while (!records_.empty()) records_.pop_back();
  // From -1, push skips the merge test and lands on index 0, the one savedIndex_ names.
  currentIndex_ = -1;
  savedIndex_ = 0;
  push(name);
}

void baseUndo_t::replaceCurrent() { replaceCurrent(std::wstring()); }

void baseUndo_t::replaceCurrent(const std::wstring& name) {
  if (currentIndex_ < 0) return;
  // Later records stay, so redo remains possible.
  records_[size_t(currentIndex_)] = makeRecord();
  records_[size_t(currentIndex_)]->name = name;
}

void baseUndo_t::undo() {
  if (currentIndex_ < 1) return;
  --currentIndex_;
  restore(*records_[size_t(currentIndex_)]);
}

void baseUndo_t::redo() {
  if (currentIndex_ >= recordCount() - 1) return;
  ++currentIndex_;
  restore(*records_[size_t(currentIndex_)]);
}

std::wstring baseUndo_t::currentName() const {
  if (currentIndex_ <= 0) return {};
  return records_[size_t(currentIndex_)]->name;
}

bool cameraUndo_t::cameraUndoRecord_t::equals(const baseUndoRecord_t& other) const {
  const auto* o = dynamic_cast<const cameraUndoRecord_t*>(&other);
  if (o == nullptr) return false;
  for (int i = 0; i < 16; ++i)
    if (transform.matrix().m[i] != o->transform.matrix().m[i]) return false;
  return angle == o->angle && perspective == o->perspective && framingTable == o->framingTable;
}

std::unique_ptr<baseUndoRecord_t> cameraUndo_t::makeRecord() const {
  auto r = std::make_unique<cameraUndoRecord_t>();
  r->transform = scene_.cameraTransform;
  r->angle = camera_.angle;
  r->perspective = camera_.perspective;
  r->framingTable = camera_.framingTable;
  return r;
}

// The camera's presetKind is not recorded, so undo and redo leave it as it is.
void cameraUndo_t::restore(const baseUndoRecord_t& record) {
  const auto* r = dynamic_cast<const cameraUndoRecord_t*>(&record);
  if (r == nullptr) return;
  scene_.cameraTransform = r->transform;
  scene_.cameraChanged = true;
  camera_.angle = r->angle;
  camera_.perspective = r->perspective;
  camera_.framingTable = r->framingTable;
  camera_.projectionChanged = true;
}

std::unique_ptr<baseUndoRecord_t> modelUndo_t::makeRecord() const {
  // Without a container the record holds an empty one.
  return std::make_unique<modelUndoRecord_t>(container_ ? *container_ : qvModelsContainer());
}

void modelUndo_t::restore(const baseUndoRecord_t& record) {
  const auto* r = dynamic_cast<const modelUndoRecord_t*>(&record);
  if (r == nullptr || container_ == nullptr) return;
  *container_ = r->container;
}
