/*
 * Checks the helpers beneath the drawing code: box edges, owned model pointers, arithmetic on
 * arrays of doubles and the memory layout of the draw parameters. Drawing is observed by making a
 * recorder the current GL interface through scopedCurrent and then comparing the recorded calls
 * with literal values. Ownership is observed by counting live objects. The checks inside a test
 * build on one another, because arrays, slots and counters carry their values from one step to the
 * next, so moving a step changes the numbers expected after it.
 */
#include <gtest/gtest.h>

#include "boxEdges.h"
#include "doubleArrays.h"
#include "entityDrawParams.h"
#include "glRecorder.h"
#include "matrix4d.h"
#include "modelPointers.h"

#include <cmath>
#include <cstddef>

namespace {

// The counter is held by reference and shared by an object and its clones, so constructions and
// destructions both show up in one number. It must outlive the objects counted in it.
struct fakeEntity {
  explicit fakeEntity(int v, int& live) : value(v), live_(live) { ++live_; }
  fakeEntity(const fakeEntity& o) : value(o.value), live_(o.live_) { ++live_; }
  ~fakeEntity() { --live_; }
  fakeEntity* clone() const { return new fakeEntity(*this); }
  int value;
  int& live_;
};

}  // namespace

TEST(BoxEdges, DrawsTwelveEdgesAsThreeLinesAndOneStrip) {
  qvtest::glRecorder gl;
  {
    qvgl::scopedCurrent current(gl);
    const float red[4] = {1, 0, 0, 1};
    drawBoxEdges(red, {0, 1, 2}, {10, 11, 12});
  }
  // An empty entry is a glEnd, which has no arguments. Three separate lines plus a strip of ten
  // points, which joins nine edges, make the twelve. The strip goes round the z = 2 face, up one
  // edge, then round the z = 12 face.
  const std::vector<std::vector<double>> expected = {
      {qvgl::LINES}, {10, 1, 2},   {10, 1, 12}, {10, 11, 2},        {10, 11, 12},
      {0, 11, 2},    {0, 11, 12},  {},          {qvgl::LINE_STRIP}, {0, 1, 2},
      {10, 1, 2},    {10, 11, 2},  {0, 11, 2},  {0, 1, 2},          {0, 1, 12},
      {10, 1, 12},   {10, 11, 12}, {0, 11, 12}, {0, 1, 12},         {},
  };
  // The size must match before the loop, since gl.calls is indexed up to the length of the
  // expected list.
  ASSERT_EQ(gl.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(gl.calls[i].args, expected[i]) << i;
  EXPECT_EQ(gl.calls.front().name, "glBegin");
  EXPECT_EQ(gl.calls[7].name, "glEnd");
  EXPECT_EQ(gl.named("glVertex3d").size(), 16u);
  EXPECT_TRUE(gl.named("glColor4fv").empty());  // the colour argument is not used

  // Outside the scope the calls go nowhere.
  drawBoxEdges(nullptr, {0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(gl.calls.size(), expected.size());
}

TEST(GlRecorder, ResolvesArraysAtTheDrawCall) {
  qvtest::glRecorder gl;
  const double vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const unsigned short indices[] = {3, 1};
  qvgl::scopedCurrent current(gl);
  qvgl::glInterface_t& g = qvgl::current();
  // The vertex array is not enabled here because the recorder starts with it enabled; normals
  // start disabled and need the explicit call below.
  g.vertexPointer(3, qvgl::DOUBLE, 0, vertices);
  g.enableClientState(qvgl::NORMAL_ARRAY);
  g.normalPointer(qvgl::DOUBLE, 0, normals);
  // First 1 and count 2 select vertices 1 and 2, hence (1, 0, 0) and (1, 1, 0).
  g.drawArrays(qvgl::TRIANGLE_STRIP, 1, 2);
  g.disableClientState(qvgl::NORMAL_ARRAY);
  // Indices 3 and 1 must give the vertices in index order, (0, 1, 0) then (1, 0, 0). The normal
  // pointer is still set, so the empty normals come from the disabled state alone.
  g.drawElements(qvgl::LINES, 2, qvgl::UNSIGNED_SHORT, indices);
  const auto draws = gl.named("glDrawArrays");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(draws[0].normals, (std::vector<double>{0, 0, 1, 0, 0, 1}));
  const auto elements = gl.named("glDrawElements");
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].vertices, (std::vector<double>{0, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(elements[0].normals.empty());
}

TEST(ModelPointers, CloneAndAssignKeepOwnershipStraight) {
  int live = 0;
  {
    fakeEntity* a = new fakeEntity(1, live);
    fakeEntity* b = new fakeEntity(2, live);
    fakeEntity* none = nullptr;

    fakeEntity* slot = nullptr;
    cloneModelPointer(&slot, &a);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot, a);
    EXPECT_EQ(slot->value, 1);
    EXPECT_EQ(live, 3);
    // The template argument is written out because a bare nullptr gives the compiler no pointer
    // type to deduce from.
    cloneModelPointer<fakeEntity>(nullptr, &a);  // no destination: nothing
    EXPECT_EQ(live, 3);

    EXPECT_EQ(assignModelPointer(&slot, &b), &slot);
    EXPECT_EQ(slot->value, 2);
    EXPECT_EQ(live, 3);  // the old clone was deleted
    // With source and destination the same slot, deleting the old object before cloning it would
    // read freed memory.
    assignModelPointer(&slot, &slot);
    EXPECT_EQ(slot->value, 2);
    EXPECT_EQ(live, 3);
    assignModelPointer(&slot, &none);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(live, 2);
    // A non-null address with no object behind it: cloning must overwrite the destination without
    // deleting it, unlike assignment, which frees the old object.
    fakeEntity* empty = reinterpret_cast<fakeEntity*>(1);
    cloneModelPointer(&empty, &none);
    EXPECT_EQ(empty, nullptr);
    delete a;
    delete b;
  }
  EXPECT_EQ(live, 0);
}

TEST(DoubleArrays, Helpers) {
  double a[4] = {1, -4, 2, 0};
  // The factor comes before the count, so the first three elements double and a becomes {2, -8, 4,
  // 0}; the division below restores it.
  scaleArrayInPlace(a, 2, 3);
  EXPECT_EQ(a[1], -8);
  EXPECT_EQ(a[3], 0);
  EXPECT_EQ(divideArrayInPlace(a, 2, 4), a + 4);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(maxAbsValue(a, 4), 4);
  EXPECT_EQ(maxAbsValue(a, 0), 0);
  // Squaring 3e300 would overflow a double. Dividing by the largest element first gives 4e300 *
  // sqrt(0.75 * 0.75 + 1) = 5e300.
  const double big[2] = {3e300, 4e300};
  EXPECT_DOUBLE_EQ(scaledVectorNorm(big, 2), 5e300);  // no overflow
  // The largest element is zero here, so scaling by it without a check would divide zero by zero.
  const double zeros[3] = {0, 0, 0};
  EXPECT_EQ(scaledVectorNorm(zeros, 3), 0);

  double b[5];
  EXPECT_EQ(copyDoubles(b, a, 4), b + 4);
  EXPECT_EQ(b[1], -4);
  // A count of zero writes nothing, so b[0] keeps the 1 copied from a.
  fillDoubles(b, 7, 0);
  EXPECT_EQ(b[0], 1);
  fillDoubles(b, 7, 2);
  EXPECT_EQ(b[1], 7);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(fillDoublesN(b, 9, 5), b + 5);
  EXPECT_EQ(b[4], 9);
  // b is all nines by now, so the results are 9 - 1 = 8 and 9 - (-4) = 13.
  subtractArrayInPlace(b, a, 2);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b[1], 13);
  addArrayInPlace(b, a, 1);
  EXPECT_EQ(b[0], 9);
  const double u[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  EXPECT_EQ(dotProductPlus(3, u, v, 0.5), 32.5);

  // One row of a column-order matrix: elements 1, 5, 9, 13.
  matrix4d_t m(0.0);
  // The returned pointer is the end of the source, whereas copyDoubles returns the end of its
  // destination. Three values fill columns 0 to 2 and leave column 3 at zero.
  EXPECT_EQ(copyPointPairs(m.m + 1, u, 3), u + 3);
  EXPECT_EQ(m.at(1, 0), 1);
  EXPECT_EQ(m.at(1, 1), 2);
  EXPECT_EQ(m.at(1, 2), 3);
  EXPECT_EQ(m.at(1, 3), 0);
}

TEST(EntityDrawParams, LayoutOfColoursAndSwitches) {
  // Declared without an initializer, so the switches read at the end of the test must get their
  // false values from the type itself.
  entityDrawParams p;
  static_assert(sizeof(p.colours) == 16 * 4 * sizeof(float));
  // Four one-byte switches follow the colours, in this order.
  constexpr size_t switches = sizeof(p.colours);
  static_assert(offsetof(entityDrawParams, showFootprints) == switches);
  static_assert(offsetof(entityDrawParams, showContainerBox) == switches + 1);
  static_assert(offsetof(entityDrawParams, showShadedModels) == switches + 2);
  static_assert(offsetof(entityDrawParams, showWireframe) == switches + 3);
  p.colours[colourContainerBox][2] = 0.5f;
  EXPECT_EQ(p.colours[6][2], 0.5f);
  EXPECT_FALSE(p.showFootprints || p.showContainerBox || p.showShadedModels || p.showWireframe);
}
