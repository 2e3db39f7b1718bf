#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "buildLists.h"
#include "messageBox.h"
#include "shellStandIns.h"
#include "waitUntil.h"

namespace {

using qvtest::standInBuild_t;

// Records the boxes and whether the build was still listed when its box came up.
class listsPresenter_t : public messagePresenter_t {
 public:
  // Registers itself as the current presenter and unregisters with null on destruction. It holds a
  // reference to the lists, so it has to be declared after them.
  explicit listsPresenter_t(const qvBuildLists_t& lists) : lists(lists) { setMessagePresenter(this); }
  ~listsPresenter_t() override { setMessagePresenter(nullptr); }
  int present(const std::wstring&, const std::wstring& text, unsigned type) override {
    texts.push_back(text);
    types.push_back(type);
    listedWhenShown.push_back(lists.getBuildList().size());
    return IDOK;
  }
  const qvBuildLists_t& lists;
  std::vector<std::wstring> texts;
  std::vector<unsigned> types;
  std::vector<size_t> listedWhenShown;
};

struct buildListsFixture_t : ::testing::Test {
  buildListsFixture_t() {
    lists.setMainWindow(&window);
    lists.factory = [](const buildRequest_t& request, buildEnvironment_t environment) {
      return std::make_unique<standInBuild_t>(request, std::move(environment));
    };
  }
  // The cast holds because the fixture's factory makes nothing but standInBuild_t. The pointer
  // must not be used once the build is removed.
  standInBuild_t* start() { return static_cast<standInBuild_t*>(lists.startBuild(buildRequest_t(), {})); }
  // Empties the queue, so a second call returns only what was posted since the first.
  std::vector<qvplatform::windowMessage_t> posted() {
    std::vector<qvplatform::windowMessage_t> messages;
    qvplatform::windowMessage_t message;
    while (window.peek(message)) messages.push_back(message);
    return messages;
  }
  // Declared before the lists because they keep its address: members are destroyed in reverse
  // order, so the queue outlives them.
  qvplatform::messageQueue_t window;
  qvBuildLists_t lists;
};

TEST_F(buildListsFixture_t, buildsAreListedInTheirOrderAndRemovalPostsStatusWithZeros) {
  standInBuild_t* first = start();
  standInBuild_t* second = start();
  standInBuild_t* third = start();
  EXPECT_EQ(lists.getBuildList(), (std::vector<qvBuildModelThread_t*>{first, second, third}));
  // Without this, removeBuild would wait for a thread that never ends.
  second->release.set();
  lists.removeBuild(second);
  EXPECT_EQ(lists.getBuildList(), (std::vector<qvBuildModelThread_t*>{first, third}));
  const auto messages = posted();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 33072u);
  EXPECT_EQ(messages[0].wParam, 0u);
  EXPECT_EQ(messages[0].lParam, 0);
}

TEST_F(buildListsFixture_t, anUnlistedBuildIsNeitherRemovedNorReported) {
  listsPresenter_t presenter(lists);
  standInBuild_t unlisted;
  start();
  lists.removeBuild(&unlisted);
  lists.reportBuildFailure(&unlisted);
  lists.removeBuild(nullptr);
  EXPECT_EQ(lists.getBuildList().size(), 1u);
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(presenter.texts.empty());
}

TEST_F(buildListsFixture_t, aFailureShowsItsTextWithTheErrorIconThenRemovesTheBuild) {
  listsPresenter_t presenter(lists);
  standInBuild_t* build = start();
  build->errorText = L"Slicing failed at layer 3.";
  build->release.set();
  lists.reportBuildFailure(build);
  ASSERT_EQ(presenter.texts, std::vector<std::wstring>{L"Slicing failed at layer 3."});
  // The mask keeps the icon bits alone, so the choice of buttons does not matter here.
  EXPECT_EQ(presenter.types[0] & 0xF0u, MB_ICONERROR);
  // The box came while the build was still listed; the removal followed it.
  EXPECT_EQ(presenter.listedWhenShown[0], 1u);
  EXPECT_TRUE(lists.getBuildList().empty());
  const auto messages = posted();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 33072u);
}

TEST_F(buildListsFixture_t, removalWaitsForTheBuildsThread) {
  standInBuild_t* build = start();
  ASSERT_TRUE(qvtest::waitUntil([&] { return build->isThreadRunning(); }));
  // removeBuild blocks the calling thread, so the release has to come from another one.
  std::thread releaser([build] { build->release.set(); });
  lists.removeBuild(build);
  releaser.join();
  EXPECT_TRUE(lists.getBuildList().empty());
}

TEST(buildListsEstimates, reapingKeepsRunningEstimatesAndDropsEndedOnes) {
  qvBuildLists_t lists;
  auto running = std::make_unique<qvtest::standInEstimate_t>();
  auto ended = std::make_unique<qvtest::standInEstimate_t>();
  qvtest::standInEstimate_t* runningOne = running.get();
  qvtest::standInEstimate_t* endedOne = ended.get();
  qvBuildTimeEstimator_t::start(std::move(running), lists);
  qvBuildTimeEstimator_t::start(std::move(ended), lists);
  endedOne->release.set();
  // Setting release only lets the thread end; reaping before it has ended would keep the estimate.
  ASSERT_TRUE(qvtest::waitUntil([&] { return !endedOne->isThreadRunning(); }));
  lists.reapEstimates();
  ASSERT_EQ(lists.estimateCount(), 1u);
  EXPECT_TRUE(lists.isListedEstimate(runningOne));
  runningOne->release.set();
  lists.waitForEstimates();
  EXPECT_EQ(lists.estimateCount(), 0u);
}

}  // namespace
