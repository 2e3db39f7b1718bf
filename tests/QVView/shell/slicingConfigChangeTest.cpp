/*
 * Checks what happens when a chosen slicing configuration is put to use: the current object takes
 * over its values, the strip margin is recomputed, the file is saved, and finally a callback
 * informs the documents. That order matters because the callback may rely on both the new values
 * and the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "slicingConfigChange.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace {

TEST(ApplySlicingConfig, TakesTheCopyRecomputesTheMarginSavesAndThenTellsTheDocuments) {
  const std::filesystem::path folder = qvtest::makeScratchDir("data");
  const std::wstring dataFolder = qvplatform::wideFromUtf8(folder.string());
  qvSlicingConfig_t current;
  qvSlicingConfig_t chosen;
  // The margin is the larger strip plus the distance to it: 17 + 5 = 22 by default, and 30 + 2 =
  // 32 with these values.
  chosen.stripUpper.value = 30;
  chosen.distanceToStrip.value = 2;
  chosen.materials.value[0].thickness = 0.2;
  ASSERT_EQ(chosen.stripMargin, 22.0);  // edited fields leave the margin as it was

  int told = 0;
  applySlicingConfig(current, chosen, dataFolder, [&] {
    ++told;
    // The documents see the new configuration, already saved.
    EXPECT_EQ(current.stripMargin, 32.0);
    // Checked inside the callback, since a check after the call could not tell whether saving came
    // first.
    EXPECT_TRUE(std::filesystem::exists(folder / "Slicer.slccfg"));
  });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(current.text(), chosen.text());
  EXPECT_EQ(current.stripMargin, 32.0);
  EXPECT_EQ(slicingConfigPath(dataFolder), dataFolder + L"/Slicer.slccfg");

  // A fresh object shows that the file alone is enough to bring back the values and the margin.
  qvSlicingConfig_t reread;
  reread.load(slicingConfigPath(dataFolder));
  EXPECT_EQ(reread.text(), chosen.text());
  EXPECT_EQ(reread.stripMargin, 32.0);
}

TEST(ApplySlicingConfig, AFolderThatCannotBeWrittenStillTellsTheDocuments) {
  const std::filesystem::path folder = qvtest::makeScratchDir("data") / "missing" / "deeper";
  qvSlicingConfig_t current;
  qvSlicingConfig_t chosen;
  // Here the lower strip is the larger one, so the margin becomes 40 + 5 = 45.
  chosen.stripLower.value = 40;
  int told = 0;
  applySlicingConfig(current, chosen, qvplatform::wideFromUtf8(folder.string()), [&] { ++told; });
  // A failed save is not allowed to keep the documents on the old configuration.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(current.stripMargin, 45.0);
  EXPECT_FALSE(std::filesystem::exists(folder / "Slicer.slccfg"));
}

}  // namespace
