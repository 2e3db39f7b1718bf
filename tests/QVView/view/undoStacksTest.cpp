// The snapshot undo stacks: push, merge, redo drop, trim, replace, walk, and the two kinds.

#include "viewFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using viewfix::headlessView;

// A stack whose state is one number; records of equal numbers are equal.
class numberUndo_t : public baseUndo_t {
 public:
  // Only the value counts for equality, not the name, so pushes under different names can merge. A
  // record of another kind gives a null cast and is unequal.
  struct record_t : baseUndoRecord_t {
    int value = 0;
    bool equals(const baseUndoRecord_t& other) const override {
      const auto* o = dynamic_cast<const record_t*>(&other);
      return o != nullptr && o->value == value;
    }
  };
  // Stands for what a program would edit: tests set it directly, and the stack learns of it only
  // at the next push, replace or fresh start.
  int state = 0;
  // Copies the state and leaves the name unset, which is why a record made by replaceCurrent has
  // none.
  std::unique_ptr<baseUndoRecord_t> makeRecord() const override {
    auto r = std::make_unique<record_t>();
    r->value = state;
    return r;
  }
  // The reference cast throws on a record of another kind, unlike the camera and model stacks,
  // which ignore one.
  void restore(const baseUndoRecord_t& r) override {
    state = dynamic_cast<const record_t&>(r).value;
  }
  int valueAt(int i) const { return dynamic_cast<const record_t&>(record(i)).value; }
};

// The steps share one stack and run in order, each starting from the records and index the last
// one left; adding or moving a step changes the numbers expected after it.
TEST(baseUndo, EdgeCases) {
  struct step {
    const char* what;
    void (*run)(numberUndo_t&);
    int records;
    int index;
  } steps[] = {
      {"push at -1 makes record 0", [](numberUndo_t& u) { u.push(L"a"); }, 1, 0},
      {"an equal push at 0 is not merged into record 0",
       [](numberUndo_t& u) { u.push(L"b"); }, 2, 1},
      {"an equal push at 1 replaces record 1", [](numberUndo_t& u) { u.push(L"c"); }, 2, 1},
      {"a changed push appends",
       [](numberUndo_t& u) {
         // The first change of state: the three pushes before it all recorded 0, so the values are
         // now 0, 0, 5.
         u.state = 5;
         u.push(L"d");
       },
       3, 2},
      {"undo twice", [](numberUndo_t& u) { u.undo(), u.undo(); }, 3, 0},
      {"undo at 0 does nothing", [](numberUndo_t& u) { u.undo(); }, 3, 0},
      {"redo", [](numberUndo_t& u) { u.redo(); }, 3, 1},
      {"a push after undo drops the redo records",
       [](numberUndo_t& u) {
         // Pushed at index 1, this drops the record holding 5 and appends 9. The count stays 3, so
         // the value at index 2 is checked after the loop.
         u.state = 9;
         u.push(L"e");
       },
       3, 2},
      {"redo at the last index does nothing", [](numberUndo_t& u) { u.redo(); }, 3, 2},
  };
  numberUndo_t u;
  EXPECT_EQ(u.currentIndex(), -1);
  // Even an empty stack reports 0 as saved, so the first record pushed counts as the saved one.
  EXPECT_EQ(u.savedIndex(), 0);
  for (const step& s : steps) {
    s.run(u);
    EXPECT_EQ(u.recordCount(), s.records) << s.what;
    EXPECT_EQ(u.currentIndex(), s.index) << s.what;
  }
  EXPECT_EQ(u.currentName(), L"e");
  EXPECT_EQ(u.valueAt(2), 9);
  // The merged record carries the later name.
  u.undo();
  // Record 1 was pushed as "b" and then replaced by the equal push "c".
  EXPECT_EQ(u.currentName(), L"c");
  EXPECT_EQ(u.state, 0);
}

TEST(baseUndo, CurrentNameIsEmptyAtIndexZeroAndReplaceDropsTheName) {
  numberUndo_t u;
  EXPECT_EQ(u.currentName(), L"");
  u.replaceCurrent();  // at -1: nothing
  EXPECT_EQ(u.recordCount(), 0);
  u.push(L"Select");
  // Record 0 does carry "Select", but at index 0 there is nothing to undo and so no name to show.
  EXPECT_EQ(u.currentName(), L"");
  u.state = 1;
  u.push(L"Move Model");
  u.state = 2;
  // Overwrites record 1 in place with state 2: the count stays 2, and "Move Model" goes with the
  // old record.
  u.replaceCurrent();
  EXPECT_EQ(u.recordCount(), 2);
  EXPECT_EQ(u.currentName(), L"");
  EXPECT_EQ(u.valueAt(1), 2);
}

// A history started afresh holds only the state it started at, saved: nothing before it can
// be undone or redone, and it goes on as any history.
TEST(baseUndo, AHistoryStartedAfreshHoldsOnlyItsFirstState) {
  numberUndo_t u;
  for (int i = 1; i <= 4; ++i) {
    u.state = i;
    u.push(L"step");
  }
  u.undo();  // a redo record too
  // Any index but 0 will do, so that the return to 0 below is seen to come from startAfresh.
  u.setSavedIndex(3);
  // Never pushed: startAfresh must take the state as it stands, not a record already held.
  u.state = 42;
  u.startAfresh(L"Select");
  EXPECT_EQ(u.recordCount(), 1);
  EXPECT_EQ(u.currentIndex(), 0);
  EXPECT_EQ(u.savedIndex(), 0);
  EXPECT_FALSE(u.canUndo());
  EXPECT_FALSE(u.canRedo());
  EXPECT_EQ(u.valueAt(0), 42);
  // Read from the record itself, since currentName is empty at index 0.
  EXPECT_EQ(dynamic_cast<const numberUndo_t::record_t&>(u.record(0)).name, L"Select");
  u.undo();
  EXPECT_EQ(u.state, 42);
  u.state = 43;
  u.push(L"Move Model");
  EXPECT_TRUE(u.canUndo());
  u.undo();
  EXPECT_EQ(u.state, 42);
  EXPECT_FALSE(u.canUndo());
  // An empty history starts the same way.
  numberUndo_t fresh;
  fresh.startAfresh(L"Select");
  EXPECT_EQ(fresh.recordCount(), 1);
  EXPECT_EQ(fresh.currentIndex(), 0);
}

TEST(baseUndo, TheThousandthPushTrimsToFiveHundredAndOneRecords) {
  // Trimming takes 500 off the saved index as well: 700 becomes 200, still the same state, while
  // 300 becomes -200, which no record can have because the saved state was among those dropped.
  for (const auto& [saved, after] : {std::pair{700, 200}, std::pair{300, -200}}) {
    numberUndo_t u;
    for (int i = 0; i < 1000; ++i) {
      // Each state differs from the last, so no push merges and 1000 pushes give indices 0 to 999.
      u.state = i;
      u.push(L"step");
    }
    EXPECT_EQ(u.currentIndex(), 999);
    u.setSavedIndex(saved);
    u.state = 1000;
    // This push would make 1001 records; the oldest 500 go, leaving 501 with the new one at index
    // 500.
    u.push(L"step");
    EXPECT_EQ(u.recordCount(), 501);
    EXPECT_EQ(u.currentIndex(), 500);
    EXPECT_EQ(u.savedIndex(), after);
    // The oldest 500 went: record 0 now holds state 500.
    EXPECT_EQ(u.valueAt(0), 500);
    EXPECT_EQ(u.valueAt(500), 1000);
  }
}

TEST(cameraUndo, EqualViewsMergeExceptIntoRecordZeroAndRestoreSetsBothFlags) {
  headlessView v;
  cameraUndo_t& undo = v.core.cameraUndo();
  undo.push(L"View Mode");
  // An equal view, yet it is appended: record 0 is never merged into, so the starting state keeps
  // a record of its own.
  undo.push(L"View Mode");
  EXPECT_EQ(undo.recordCount(), 2);
  undo.push(L"Zoom");
  EXPECT_EQ(undo.recordCount(), 2);  // unchanged view: merged into record 1
  v.core.camera().angle = 20;
  undo.push(L"Zoom");
  EXPECT_EQ(undo.recordCount(), 3);
  // A changed cached inverse alone is no change.
  (void)v.core.scene().cameraTransform.inverse();
  // Asking for the inverse may fill the transform's cache, which the comparison must leave out, or
  // merely drawing a view would add records.
  undo.push(L"Zoom");
  EXPECT_EQ(undo.recordCount(), 3);
  // Each of the compared values is a change.
  v.core.camera().perspective = 0;
  undo.push(L"p");
  v.core.camera().framingTable = false;
  undo.push(L"f");
  matrix4d_t m = v.core.scene().cameraTransform.matrix();
  // So small a step shows that matrices are compared exactly, without a tolerance.
  m.m[13] += 1e-12;
  v.core.scene().cameraTransform.setMatrix(m);
  undo.push(L"m");
  EXPECT_EQ(undo.recordCount(), 6);

  // Both flags are cleared so that only the undos below can have set them.
  v.core.scene().cameraChanged = false;
  v.core.camera().projectionChanged = false;
  // From record 5 back to 3: the first undo takes back the matrix step, the second framingTable.
  // Record 3 still has perspective 0 and angle 20.
  undo.undo();
  undo.undo();
  EXPECT_EQ(v.core.camera().angle, 20);
  EXPECT_EQ(v.core.camera().perspective, 0);
  EXPECT_TRUE(v.core.camera().framingTable);
  EXPECT_TRUE(v.core.scene().cameraChanged);
  EXPECT_TRUE(v.core.camera().projectionChanged);
  EXPECT_EQ(v.core.scene().cameraTransform.matrix().m[13], m.m[13] - 1e-12);
}

TEST(undoStacks, ARecordOfTheOtherKindIsIgnored) {
  headlessView v;
  v.container.addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
  modelUndo_t& models = v.core.modelUndo();
  cameraUndo_t& camera = v.core.cameraUndo();
  const std::unique_ptr<baseUndoRecord_t> cameraRecord = camera.makeRecord();
  const std::unique_ptr<baseUndoRecord_t> modelRecord = models.makeRecord();
  // Changed after the camera record was made, so a restore that wrongly took effect would no
  // longer leave 44.
  v.core.camera().angle = 44;
  models.restore(*cameraRecord);
  camera.restore(*modelRecord);
  EXPECT_EQ(v.core.camera().angle, 44);
  EXPECT_EQ(v.container.getModels().size(), 1u);
  EXPECT_FALSE(cameraRecord->equals(*modelRecord));
  // A model record is unequal even to itself; this is what keeps model pushes from ever merging.
  EXPECT_FALSE(modelRecord->equals(*modelRecord));
}

TEST(modelUndo, RecordsAreContainerCopiesNeverMerged) {
  headlessView v;
  modelUndo_t& undo = v.core.modelUndo();
  undo.push(L"Select");
  v.container.addModel(viewfix::boxModel({0, 0, 0}, {10, 10, 10}));
  undo.push(L"Add");
  // Nothing changed since the last push, yet a third record is made.
  undo.push(L"Add");
  EXPECT_EQ(undo.recordCount(), 3);
  // Not pushed, so the undo below, from record 2 to record 1, brings back a container with the
  // first box alone.
  v.container.addModel(viewfix::boxModel({20, 0, 0}, {10, 10, 10}));
  undo.undo();
  EXPECT_EQ(v.container.getModels().size(), 1u);
  undo.undo();
  // Already at record 0, so this undo does nothing and the redo below leads to record 1, not
  // further.
  undo.undo();
  EXPECT_TRUE(v.container.getModels().empty());
  undo.redo();
  ASSERT_EQ(v.container.getModels().size(), 1u);
  EXPECT_TRUE(v.container.getModels()[0]->getBoundingBox().maxCorner().equals({10, 10, 10}));
}

}  // namespace
