#pragma once
// Estimates how long the machine needs for a job by replaying its commands on a model of the
// axes, the tool rack, the accessories and the per-layer routine.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "accelerationTable.h"
#include "glueProfiles.h"
#include "machineParamTable.h"
#include "machineToolTable.h"
#include "publishedParameters.h"

// What the motion model reads of a machine, as values: its parameters, tool table and the glue
// profiles of its glue block. Settings taken from a machine also carry where its store
// publishes changed parameters, so that a model works with the values of the moment.
struct motionSettings_t {
  parameterWords_t parameters{};
  toolTable_t tools{};
  glueProfileList_t glueProfiles;
  std::shared_ptr<const publishedParameters_t> newerParameters;
  // The version of `parameters` among the published ones.
  uint64_t parametersVersion = 0;

  // The glue block is read in the short form or the long one.
  static motionSettings_t fromParameters(const parameterWords_t& parameters, bool shortGlueForm);
  // The values a machine's store published last, and later ones as they come.
  static motionSettings_t fromPublished(std::shared_ptr<const publishedParameters_t> published,
                                        bool shortGlueForm);
  // The parameter defaults, the default tool table and glue profiles.
  static const motionSettings_t& defaults();
};

// A time of the model: whole seconds and the ticks of the 5,000,000 Hz time base below one.
struct motionTime_t {
  uint32_t ticks = 0;
  uint32_t seconds = 0;
  bool operator==(const motionTime_t&) const = default;
};

class motionTimeModel_t {
 public:
  static constexpr uint32_t ticksPerSecond = 5000000;
  static constexpr int axisX = 0, axisY = 1, axisZ = 2, axisPump = 3, axisFeeder = 4;
  static constexpr int axisCount = 5;
  static constexpr int32_t referenceHeightDefault = 180000000;
  // Without glue profiles every layer feeds this much.
  static constexpr int32_t feedKeyWithoutProfiles = 60000000;

  enum accessory_t { accessoryNone = 0, accessoryIronHooked = 1, accessoryHeightCheck = 2 };

  // A model of a machine with these settings (a device's, or the defaults). The tool table and
  // glue profiles stay as given; every command takes the parameters published since, if any.
  explicit motionTimeModel_t(const motionSettings_t& settings = motionSettings_t::defaults());

  // The model length in 0.01 mm; chooses the media fed per layer.
  void setModelLength(int32_t length);
  void nextLayer();
  void selectTool(int tool);
  void toolDown();
  void toolUp();
  // Nanometres; speed 0 takes the default speed of the moment.
  void moveTo(int64_t x, int64_t y, int32_t speed);
  // Radius in nanometres; the current point lies on the circle at the start angle; angles in
  // degrees.
  void arcMove(int32_t radius, double startAngle, double sweepAngle);

  motionTime_t getTotalTime() const { return totalTime_; }
  motionTime_t getLayerTime() const { return layerTime_; }
  // Negative milliseconds add nothing.
  void addMilliseconds(int32_t milliseconds);
  void addTicks(uint64_t ticks);

  // Steps times step size, in nanometres; 0 for an axis outside 0 to 4.
  int32_t getAxisPosition(int axis) const;
  int32_t getAxisSteps(int axis) const {
    return axis >= 0 && axis < axisCount ? positions_[static_cast<size_t>(axis)] : 0;
  }
  int32_t getFeedLength() const { return feedLength_; }
  bool isToolDown() const { return toolDown_; }
  int getAccessoryState() const { return accessory_; }
  int getLayerCounter() const { return layerCounter_; }
  int32_t getPenTravel() const { return penTravel_; }
  int getCurrentTool() const { return currentTool_; }
  bool isInactiveToolSelected() const { return inactiveTool_; }
  bool doesToolStayInPlace() const { return toolStaysInPlace_; }
  bool wasToolChanged() const { return toolChanged_; }
  const std::vector<int32_t>& getFeedKeys() const { return feedKeys_; }

 private:
  int32_t readParam(int byteOffset) const;
  void takeNewerParameters();
  void loadFeedKeys(const glueProfileList_t& profiles);
  int32_t lookupFeedKey(int64_t value) const;
  void liftToSafe();
  void moveZToHeight(int64_t height);
  void moveAxisBy(int axis, int64_t deltaSteps, int32_t speed);
  void moveAxisTo(int axis, int64_t target, int32_t speed);
  void setAxisSteps(int axis, int64_t steps);
  void moveXYBy(int64_t dx, int64_t dy, int32_t speed);
  void addMoveTime(int axis, int64_t steps, int32_t speed);
  int32_t defaultSpeed(int axis, int64_t steps) const;
  void refillTool();
  int64_t glueOffset() const;
  void ironLayer();
  void heightCheck();
  void trimLayer();
  void setAccessory(int state);
  bool needsNoPickup(int tool);
  void moveToolRack();
  void deselectTool();

  const machineToolRecord_t& toolRecord(int tool) const {
    return toolTable_[static_cast<size_t>(tool)];
  }
  int32_t toolTableUp(int tool) const;

  motionTime_t totalTime_;
  motionTime_t layerTime_;
  int32_t feedLength_ = 0;
  bool toolDown_ = false;
  std::array<double, axisCount> stepSizes_{};
  int accessory_ = accessoryNone;
  std::array<int32_t, axisCount> positions_{};
  int32_t referenceHeight_ = referenceHeightDefault;
  int layerCounter_ = -1;
  int32_t penTravel_ = 0;
  int currentTool_ = -1;
  bool inactiveTool_ = false;
  bool toolStaysInPlace_ = false;
  toolTable_t toolTable_{};
  bool toolChanged_ = false;
  parameterWords_t parameters_{};
  std::shared_ptr<const publishedParameters_t> newerParameters_;
  uint64_t parametersVersion_ = 0;
  std::vector<int32_t> feedKeys_;
  accelerationTable_t fixedTable_;
  accelerationTable_t paramTable_;
};
