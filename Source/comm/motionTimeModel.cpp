/*
 * Estimates how long the machine needs for a job by playing its moves through a model. Each move
 * changes axis positions, kept in motor steps, and adds its time to both a total and a layer
 * clock; targets come in nanometres and are divided by the step sizes. Drawing calls select a
 * tool, lower it and move, while nextLayer plays the whole cycle between layers. The model length
 * must be set before the layers that use it, since it fixes how far the medium is fed and ironed.
 * Entry points fetch newer parameters first, so a setting changed during the job counts from the
 * next call.
 */
#include "motionTimeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "glueProfiles.h"
#include "parameterMemory.h"

namespace {

// Byte offsets of the parameters the model reads.
namespace param {
// Each offset is a multiple of 4, because readParam turns it into a word index.
constexpr int linesStartingSpeed = 4;
constexpr int feederMoveSpeed = 16;
constexpr int feedUptoTrim = 24;
constexpr int feederGoForward = 36;
constexpr int zMoveSpeed = 64;
constexpr int zSafePos = 68;
constexpr int slowZMoveSpeed = 80;
constexpr int circleAcceleration = 112;
constexpr int circleStartingSpeed = 116;
constexpr int xyMoveSpeed = 128;
constexpr int yHeightCheckPosition = 140;
constexpr int firstToolX = 160;
constexpr int firstToolY = 164;
constexpr int xyAccessoriesSpeed = 188;
constexpr int trimXMin = 196;
constexpr int trimXMax = 200;
constexpr int trimYInitial = 204;
constexpr int modelOffsetY = 236;
constexpr int xStepSize = 256;
constexpr int yStepSize = 260;
constexpr int zStepSize = 264;
constexpr int pumpStepSize = 268;
constexpr int feederStepSize = 272;
constexpr int layerDelayFirstLayer = 284;
constexpr int layerDelay = 292;
constexpr int minYHookY = 316;
constexpr int hookXEnterPos = 340;
constexpr int hookXDeltaMove = 344;
constexpr int ironWaitPosition = 388;
constexpr int madregotDelta = 404;
constexpr int draftLayersFeederSpeed = 408;
constexpr int madregotCount = 428;
constexpr int circlesMaxSpeedCut = 440;
constexpr int ironMoreLength = 444;
constexpr int feedMoreWithGlue = 448;
constexpr int ironFastSpeed = 452;
constexpr int circlesMaxSpeedAG = 456;
constexpr int ironWaitTime = 472;
constexpr int ironEndSpeed = 476;
constexpr int linesFinalSpeed = 484;
constexpr int linesAcceleration = 488;
constexpr int delayBeforeCut = 500;
}  // namespace param

// Fixed-step speeds are timer values; the motors run no faster than -150 and no slower than
// -8191.
constexpr int32_t fastestStepTime = -150;
// Speeds here are negative, so the slower limit is the smaller number and has to be the lower
// bound of the clamp.
constexpr int32_t slowestStepTime = -8191;
// Speed codes up to this use the fixed acceleration table, codes above it the one built from
// the lines parameters.
constexpr int32_t lastFixedTableCode = 100;
// The range left after clamping a speed code; a higher code is faster, and four codes down double
// the time.
constexpr int32_t fastestSpeedCode = 18;
constexpr int32_t slowestSpeedCode = 6;
constexpr int32_t moveOverheadMs = 7;
constexpr int32_t arcOverheadMs = 30;
constexpr int32_t layerEndMs = 3500;
constexpr int32_t firstLayerCutDelayMs = 5000;
constexpr int32_t startUpMs = 9000;
// Lengths here are in nanometres like the positions: 20 mm between tool places, and an approach
// from 30 mm in front.
constexpr int32_t rackSpacing = 20000000;
constexpr int32_t rackApproach = 30000000;
constexpr int32_t ironWaitOffset = 100000000;
// Z moves up to 3 mm use one speed parameter, longer ones another.
constexpr int32_t slowZLimit = 3000000;
constexpr int arcStages = 12;
constexpr int32_t arcMaxRampSteps = 12000;
constexpr int32_t slowestArcTimer = 32767;
constexpr double radiansPerDegree = 0.017453292519943295;

// Job values are outside input: a value beyond the integer range saturates, NaN gives 0.
int64_t truncateToInt64(double value) {
  // NaN passes through a clamp unchanged, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  // Just below 2^63 (about 9.223e18), so the cast cannot overflow.
  constexpr double limit = 9.2e18;
  return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

int32_t clampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Cuts towards zero and then saturates: -2.9 gives -2, and 3e9 gives 2147483647.
int32_t truncateToInt32(double value) { return clampToInt32(truncateToInt64(value)); }

}  // namespace

motionSettings_t motionSettings_t::fromParameters(const parameterWords_t& parameters,
                                                  bool shortGlueForm) {
  motionSettings_t settings;
  settings.parameters = parameters;
  // The tools and glue profiles are decoded here, once; parameters fetched later do not change
  // them.
  getToolTable(settings.tools, parameters);
  parseGlueProfiles(parameters, shortGlueForm, settings.glueProfiles);
  return settings;
}

// The published block must not be null, as it is read at once.
motionSettings_t motionSettings_t::fromPublished(
    std::shared_ptr<const publishedParameters_t> published, bool shortGlueForm) {
  parameterWords_t parameters{};
  uint64_t version = 0;
  published->takeNewer(parameters, version);
  motionSettings_t settings = fromParameters(parameters, shortGlueForm);
  settings.newerParameters = std::move(published);
  // Kept with the parameters so that the model can later ask for anything newer than this version.
  settings.parametersVersion = version;
  return settings;
}

const motionSettings_t& motionSettings_t::defaults() {
  // Built once and shared. It carries no published source, so a model made from it keeps its
  // parameters.
  static const motionSettings_t settings = fromParameters(getDefaultsTable(), true);
  return settings;
}

// paramTable_ is built through readParam, so parameters_ must be initialised before it; the order
// of declaration in the class decides that.
motionTimeModel_t::motionTimeModel_t(const motionSettings_t& settings)
    : toolTable_(settings.tools),
      parameters_(settings.parameters),
      newerParameters_(settings.newerParameters),
      parametersVersion_(settings.parametersVersion),
      fixedTable_(250000, -4095, fastestStepTime),
      paramTable_(readParam(param::linesAcceleration), readParam(param::linesStartingSpeed),
                  readParam(param::linesFinalSpeed)) {
  const int stepParams[axisCount] = {param::xStepSize, param::yStepSize, param::zStepSize,
                                     param::pumpStepSize, param::feederStepSize};
  for (int axis = 0; axis < axisCount; ++axis) {
    const int32_t value = readParam(stepParams[axis]);
    // Step sizes are divisors throughout the model; 1.0 stands in for a zero or negative
    // parameter.
    stepSizes_[static_cast<size_t>(axis)] = value > 0 ? static_cast<double>(value) : 1.0;
  }
  // Needs the step sizes from the loop above. Z steps count down from the reference height, so
  // this start corresponds to height 0 in moveZToHeight.
  positions_[axisZ] = truncateToInt32(referenceHeight_ / stepSizes_[axisZ]);
  loadFeedKeys(settings.glueProfiles);
  addMilliseconds(startUpMs);
}

// Byte offset 256 is word 64. There is no range check, so callers pass only offsets inside the
// block.
int32_t motionTimeModel_t::readParam(int byteOffset) const {
  return parameters_[static_cast<size_t>(byteOffset / 4)];
}

// Replaces the parameter words alone. Step sizes, acceleration tables, tools and feed keys keep
// their values from construction.
void motionTimeModel_t::takeNewerParameters() {
  if (newerParameters_) newerParameters_->takeNewer(parameters_, parametersVersion_);
}

// Both clocks get the same ticks. What exceeds whole seconds stays in ticks, so nothing is lost to
// rounding: three quarters of a second plus a half gives one second and a quarter.
void motionTimeModel_t::addTicks(uint64_t ticks) {
  for (motionTime_t* time : {&totalTime_, &layerTime_}) {
    const uint64_t sum = time->ticks + ticks;
    time->seconds += static_cast<uint32_t>(sum / ticksPerSecond);
    time->ticks = static_cast<uint32_t>(sum % ticksPerSecond);
  }
}

// Whole milliseconds are a whole number of ticks, so the sum is taken exactly.
void motionTimeModel_t::addMilliseconds(int32_t milliseconds) {
  // A negative delay parameter must not reach the unsigned cast, where it would become an enormous
  // time.
  if (milliseconds <= 0) return;
  addTicks(static_cast<uint64_t>(milliseconds) * (ticksPerSecond / 1000));
}

// Gives the position in nanometres. It is a whole number of steps, so it can lie up to a step away
// from the target that was asked for.
int32_t motionTimeModel_t::getAxisPosition(int axis) const {
  if (axis < 0 || axis >= axisCount) return 0;
  const size_t a = static_cast<size_t>(axis);
  return truncateToInt32(positions_[a] * stepSizes_[a]);
}

void motionTimeModel_t::loadFeedKeys(const glueProfileList_t& profiles) {
  feedKeys_.clear();
  for (const glueProfile_t& profile : profiles) feedKeys_.push_back(profile.key);
  // Keeps the list from being empty, which lookupFeedKey relies on when it takes the last key.
  if (feedKeys_.empty()) feedKeys_.push_back(feedKeyWithoutProfiles);
}

// Takes the first key in list order that is large enough. With keys 100, 200, 300, a value of 150
// gives 200, and 350 falls back to 300.
int32_t motionTimeModel_t::lookupFeedKey(int64_t value) const {
  for (int32_t key : feedKeys_)
    if (key >= value) return key;
  return feedKeys_.back();
}

void motionTimeModel_t::setModelLength(int32_t length) {
  takeNewerParameters();
  // The length comes in units of 10 micrometres: 250 becomes 2500000 nm. It is widened before
  // multiplying so that a large length cannot overflow.
  feedLength_ = lookupFeedKey(int64_t{length} * 10000 + readParam(param::feedMoreWithGlue) +
                              readParam(param::modelOffsetY));
}

// The lowering height is taken as a signed value, as the machine does.
int32_t motionTimeModel_t::toolTableUp(int tool) const {
  // A stored 65336 therefore counts as -200.
  return static_cast<int16_t>(toolRecord(tool).getDzTableUp());
}

int32_t motionTimeModel_t::defaultSpeed(int axis, int64_t steps) const {
  switch (axis) {
    case axisX:
    case axisY:
      // An accessory outranks the tool: while one is in use, XY moves take its speed even with a
      // tool down.
      if (accessory_ != accessoryNone) return readParam(param::xyAccessoriesSpeed);
      if (toolDown_ && currentTool_ >= 0) return toolRecord(currentTool_).getSpeed();
      return readParam(param::xyMoveSpeed);
    case axisZ:
      // Compares in steps: with a step of 1000 nm the limit lies at 3000 steps.
      if (static_cast<double>(steps) <= slowZLimit / stepSizes_[axisZ])
        return readParam(param::zMoveSpeed);
      return readParam(param::slowZMoveSpeed);
    case axisFeeder:
      return readParam(param::feederMoveSpeed);
    // No default speed: such a move costs only the fixed overhead.
    default:
      return 0;
  }
}

// A move to where the axis already is takes no time, not even the overhead of a move.
void motionTimeModel_t::addMoveTime(int axis, int64_t steps, int32_t speed) {
  // The direction does not matter for the time, and the cap keeps the later products within 64
  // bits.
  steps = std::min<int64_t>(std::abs(steps), std::numeric_limits<int32_t>::max());
  if (steps == 0) return;
  if (speed == 0) speed = defaultSpeed(axis, steps);
  uint64_t ticks = 0;
  // A negative speed is a constant time per step: 1000 steps at -200 take 200000 ticks. A speed of
  // -100 is first slowed to -150.
  if (speed < 0) {
    speed = std::clamp(speed, slowestStepTime, fastestStepTime);
    ticks = static_cast<uint64_t>(steps) * static_cast<uint64_t>(-speed);
  } else if (speed > 0) {
    // Speed 15 is code 15 of the fixed table; speed 112 is code 12 of the table built from the
    // parameters.
    const bool fixed = speed <= lastFixedTableCode;
    const accelerationTable_t& table = fixed ? fixedTable_ : paramTable_;
    const int32_t code =
        std::clamp(fixed ? speed : speed - lastFixedTableCode, slowestSpeedCode, fastestSpeedCode);
    const int32_t slower = fastestSpeedCode - code;
    // Bounded so that the slowest code cannot carry the count past 64 bits.
    const uint64_t e =
        static_cast<uint64_t>(std::clamp<int64_t>(table.ticksForSteps(steps), 0, int64_t{1} << 58))
        << (slower / 4);
    // The table gives the time T for code 18. Every four codes below it double T, and the codes
    // between add quarters: code 15 (3 slower) takes 1.75 T, code 12 (6 slower) takes 2 T + T = 3
    // T.
    ticks = e;
    if (slower & 2) ticks += e / 2;
    if (slower & 1) ticks += (e / 2) / 2;
  }
  addTicks(ticks);
  addMilliseconds(moveOverheadMs);
}

// Changes the position without counting time and without checking the axis, which must be valid.
void motionTimeModel_t::setAxisSteps(int axis, int64_t steps) {
  positions_[static_cast<size_t>(axis)] = clampToInt32(steps);
}

void motionTimeModel_t::moveAxisBy(int axis, int64_t deltaSteps, int32_t speed) {
  setAxisSteps(axis, positions_[static_cast<size_t>(axis)] + deltaSteps);
  addMoveTime(axis, deltaSteps, speed);
}

void motionTimeModel_t::moveAxisTo(int axis, int64_t target, int32_t speed) {
  const size_t a = static_cast<size_t>(axis);
  // The difference is cut to whole steps, so a target less than one step away causes no move. At
  // step 500 with a step size of 1000 nm, a target of 800000 nm gives 300 steps.
  moveAxisBy(axis, truncateToInt64(static_cast<double>(target) / stepSizes_[a] - positions_[a]),
             speed);
}

void motionTimeModel_t::moveZToHeight(int64_t height) {
  // A greater height means fewer steps: with a step of 1000 nm, a height 1 mm greater takes 1000
  // off the position.
  moveAxisBy(axisZ,
             truncateToInt64(static_cast<double>(referenceHeight_ - height) / stepSizes_[axisZ] -
                             positions_[axisZ]),
             0);
}

void motionTimeModel_t::moveXYBy(int64_t dx, int64_t dy, int32_t speed) {
  setAxisSteps(axisX, positions_[axisX] + dx);
  setAxisSteps(axisY, positions_[axisY] + dy);
  // Both axes run together, so only the longer one counts: dx 300 and dy -400 cost the time of 400
  // Y steps. A tie goes to Y.
  const bool alongX = std::abs(dx) > std::abs(dy);
  const int64_t distance = alongX ? dx : dy;
  addMoveTime(alongX ? axisX : axisY, distance, speed);
  // Only tools 4 to 7 use up their filling, and only while they are down.
  if (currentTool_ >= 4 && currentTool_ <= 7 && toolDown_) {
    const double travel =
        penTravel_ + static_cast<double>(std::abs(distance)) * stepSizes_[axisY] / 1000.0;
    penTravel_ = truncateToInt32(travel);
    // A refill length of 5 allows 500000 micrometres, half a metre. The refill travels through
    // moveXYBy again, but with the tool up, so its own way is not counted and cannot start another
    // refill.
    if (penTravel_ > toolRecord(currentTool_).getRefillLength() * 100000) refillTool();
  }
}

void motionTimeModel_t::moveTo(int64_t x, int64_t y, int32_t speed) {
  takeNewerParameters();
  // The target is cut to a whole step before subtracting, so a repeated target gives zero steps
  // and takes no time.
  moveXYBy(truncateToInt64(static_cast<double>(x) / stepSizes_[axisX]) - positions_[axisX],
           truncateToInt64(static_cast<double>(y) / stepSizes_[axisY]) - positions_[axisY], speed);
}

void motionTimeModel_t::toolDown() {
  takeNewerParameters();
  if (toolDown_) return;
  // Tool heights are in micrometres, hence the factor 1000; with no tool selected the safe
  // position is used.
  moveZToHeight(currentTool_ >= 0 ? int64_t{toolTableUp(currentTool_)} * 1000
                                  : readParam(param::zSafePos));
  toolDown_ = true;
}

void motionTimeModel_t::toolUp() {
  takeNewerParameters();
  if (!toolDown_) return;
  // Raising goes to the lowering height minus DZ-Pen: 1500 and 500 give 1000 micrometres.
  moveZToHeight(currentTool_ >= 0
                    ? (int64_t{toolTableUp(currentTool_)} - toolRecord(currentTool_).getDzPen()) *
                          1000
                    : readParam(param::zSafePos));
  toolDown_ = false;
}

void motionTimeModel_t::liftToSafe() {
  // Cleared even when no Z move follows, so that later XY moves neither take the tool's speed nor
  // count as pen travel.
  toolDown_ = false;
  const int32_t safe = readParam(param::zSafePos);
  if (getAxisPosition(axisZ) > safe) moveZToHeight(safe);
}

// Besides answering, this records that an inactive tool was asked for. Of the active tools, only 4
// to 7 have to be fetched from the rack.
bool motionTimeModel_t::needsNoPickup(int tool) {
  if (!toolRecord(tool).isActive()) {
    inactiveTool_ = true;
    return true;
  }
  return tool <= 3 || tool >= 8;
}

// Fetching and returning take the same path: to a point in front of the place, into it, and back
// out at the accessories speed. Location 3 lies 60 mm from the first tool in X.
void motionTimeModel_t::moveToolRack() {
  if (currentTool_ < 0 || currentTool_ >= toolCount) return;
  const int location = toolRecord(currentTool_).getLocation();
  // The location field can hold up to 63, but there are only places 0 to 11; a tool beyond them
  // causes no trip.
  if (location > 11) return;
  const int64_t x = int64_t{readParam(param::firstToolX)} + int64_t{location} * rackSpacing;
  const int64_t y = readParam(param::firstToolY);
  moveTo(x, y - rackApproach, 0);
  moveTo(x, y, 0);
  moveTo(x, y - rackApproach, readParam(param::xyAccessoriesSpeed));
}

void motionTimeModel_t::deselectTool() {
  liftToSafe();
  // A tool that was never fetched is not carried back. currentTool_ is cleared only afterwards,
  // because the rack trip needs its location.
  if (currentTool_ >= 0 && !toolStaysInPlace_) moveToolRack();
  currentTool_ = -1;
}

void motionTimeModel_t::selectTool(int tool) {
  takeNewerParameters();
  // Selecting starts a fresh travel count, even when the same tool is chosen again.
  penTravel_ = 0;
  if (tool < 0 || tool >= toolCount) return;
  liftToSafe();
  inactiveTool_ = false;
  if (needsNoPickup(tool)) {
    // The old tool goes back first, while toolStaysInPlace_ still describes it; only then is the
    // flag set for the new one.
    deselectTool();
    currentTool_ = tool;
    toolStaysInPlace_ = true;
    return;
  }
  // Two tool numbers can share one rack place. Changing between them alters only the settings in
  // use and costs no rack trip.
  if (currentTool_ >= 0 &&
      toolRecord(currentTool_).getLocation() == toolRecord(tool).getLocation() &&
      !toolStaysInPlace_) {
    currentTool_ = tool;
    return;
  }
  deselectTool();
  // Changed only after the old tool was put away, which depends on the old value.
  toolStaysInPlace_ = false;
  currentTool_ = tool;
  // Tells nextLayer that a tool was fetched in this layer: it then skips the feeder moves and adds
  // a delay instead.
  toolChanged_ = true;
  moveToolRack();
}

void motionTimeModel_t::refillTool() {
  // Tool and position are saved because deselectTool clears the one and the rack trips change the
  // other.
  const int tool = currentTool_;
  const int32_t x = getAxisPosition(axisX);
  const int32_t y = getAxisPosition(axisY);
  const int32_t refillSeconds = toolRecord(tool).getRefillTime();
  deselectTool();
  addMilliseconds(refillSeconds * 1000);
  selectTool(tool);
  // The return comes before toolDown, so that the tool is up and the way back does not count as
  // drawing.
  moveTo(x, y, 0);
  toolDown();
  penTravel_ = 0;
}

void motionTimeModel_t::setAccessory(int state) {
  // Asking for the present state costs nothing.
  if (state == accessory_) return;
  const int32_t speed = readParam(param::xyAccessoriesSpeed);
  const int64_t hookX = readParam(param::hookXEnterPos);
  const int64_t hookDelta = readParam(param::hookXDeltaMove);
  const int64_t hookY = readParam(param::minYHookY);
  switch (state) {
    case accessoryIronHooked:
      // Coming from no accessory, the head first goes to the hook; from the height check it only
      // has to move sideways.
      if (accessory_ == accessoryNone) {
        moveTo(hookX, 0, 0);
        moveAxisTo(axisY, hookY, speed);
      }
      moveAxisTo(axisX, hookX + hookDelta, speed);
      break;
    case accessoryNone:
      // An iron still hooked is released by going back sideways before the Y moves.
      if (accessory_ == accessoryIronHooked) moveAxisTo(axisX, hookX, speed);
      moveAxisTo(axisY, hookY, speed);
      moveAxisTo(axisY, 0, speed);
      break;
    case accessoryHeightCheck:
      // Half of the hooking distance is enough: with a delta of 10 mm the head stops 5 mm past the
      // hook position.
      if (accessory_ == accessoryIronHooked) moveAxisTo(axisX, hookX + hookDelta / 2, speed);
      break;
    default:
      break;
  }
  // Set last, because defaultSpeed looks at it: set earlier, the first move to the hook would
  // already run at the accessories speed.
  accessory_ = state;
}

int64_t motionTimeModel_t::glueOffset() const {
  const int32_t count = readParam(param::madregotCount);
  // Prevents a division by zero below.
  if (count <= 0) return 0;
  // The offset starts again after count layers: with a count of 4 and a delta of 500000, layer 6
  // gives 2 * 500000 nm, or 1 mm.
  return int64_t{layerCounter_ % count} * readParam(param::madregotDelta);
}

void motionTimeModel_t::ironLayer() {
  setAccessory(accessoryIronHooked);
  liftToSafe();
  const int64_t length = glueOffset() + feedLength_ + readParam(param::ironMoreLength);
  const int64_t waitPosition = int64_t{readParam(param::ironWaitPosition)} + ironWaitOffset;
  // The stop is made only when it lies before the end of the stroke; otherwise the whole way runs
  // at the end speed.
  if (waitPosition < length) {
    moveAxisTo(axisY, waitPosition, readParam(param::ironFastSpeed));
    addMilliseconds(readParam(param::ironWaitTime));
  }
  moveAxisTo(axisY, length, readParam(param::ironEndSpeed));
}

void motionTimeModel_t::heightCheck() {
  setAccessory(accessoryHeightCheck);
  // Speed 0 means the accessories speed here, because the height check counts as an accessory.
  moveAxisTo(axisY, readParam(param::yHeightCheckPosition), 0);
  liftToSafe();
  setAccessory(accessoryNone);
}

void motionTimeModel_t::trimLayer() {
  if (layerCounter_ > 0) {
    const int32_t delay = readParam(param::delayBeforeCut);
    // The end of the previous layer already counted 3500 ms, so only the excess is added: a delay
    // of 5000 adds 1500, one of 2000 adds nothing.
    if (delay > layerEndMs) addMilliseconds(delay - layerEndMs);
  } else {
    addMilliseconds(firstLayerCutDelayMs);
  }
  // Tool 9 needs no pickup, so this never sets toolChanged_, and any tool still held goes back
  // first.
  selectTool(9);
  liftToSafe();
  const int32_t trimY = readParam(param::trimYInitial);
  // The head reaches the far end with the tool up; only the stroke from maximum to minimum X is
  // made with it down.
  moveTo(readParam(param::trimXMax), trimY, 0);
  toolDown();
  moveTo(readParam(param::trimXMin), trimY, 0);
  toolUp();
  moveTo(0, 0, 0);
}

void motionTimeModel_t::nextLayer() {
  takeNewerParameters();
  ++layerCounter_;
  // Reset before anything is counted, so that returning the old tool already belongs to the new
  // layer. The total runs on.
  layerTime_ = motionTime_t{};
  deselectTool();
  // The feeder moves are counted only when no tool was fetched since the last layer.
  if (!toolChanged_) {
    const int32_t uptoTrim = readParam(param::feedUptoTrim);
    if (layerCounter_ > 0) {
      // The feeder position is set anew without taking time; the two moves that follow are
      // measured from it.
      setAxisSteps(axisFeeder, truncateToInt64(uptoTrim / stepSizes_[axisFeeder]));
      moveAxisTo(axisFeeder, readParam(param::feederGoForward), 0);
    }
    moveAxisTo(axisFeeder, int64_t{uptoTrim} + feedLength_ + glueOffset(),
               readParam(param::draftLayersFeederSpeed));
  }
  if (layerCounter_ > 0) {
    moveTo(readParam(param::hookXEnterPos), 0, 0);
    if (toolChanged_)
      addMilliseconds(
          readParam(layerCounter_ == 1 ? param::layerDelayFirstLayer : param::layerDelay));
  }
  // Iron, check, trim is a fixed order: the height check releases the hooked iron, and trimming
  // then moves with no accessory.
  ironLayer();
  heightCheck();
  trimLayer();
  addMilliseconds(layerEndMs);
  // Cleared at the end, so that only tools fetched while drawing this layer affect the next one.
  toolChanged_ = false;
}

// Arcs have their own timing: a ramp of twelve stages up to a speed limited by the radius, then
// constant speed.
void motionTimeModel_t::arcMove(int32_t radius, double startAngle, double sweepAngle) {
  takeNewerParameters();
  const double start = startAngle * radiansPerDegree;
  const double sweep = sweepAngle * radiansPerDegree;

  const float xStepMm =
      std::max(static_cast<float>(readParam(param::xStepSize)) / 1000000.0f, 1.0f);
  float accel = static_cast<float>(readParam(param::circleAcceleration)) / xStepMm;
  // The parameter is a negative step time; it is turned positive and kept at 1 or more because it
  // divides the tick rate.
  const int64_t startTimer = std::max<int64_t>(-int64_t{readParam(param::circleStartingSpeed)}, 1);
  const float startFrequency = static_cast<float>(ticksPerSecond / startTimer);
  const int64_t radiusSteps = truncateToInt32(radius / stepSizes_[axisX]);
  const int32_t maxSpeed =
      readParam(currentTool_ == 0 ? param::circlesMaxSpeedCut : param::circlesMaxSpeedAG);
  const int64_t maxTimer = std::max<int64_t>(-int64_t{maxSpeed}, 1);
  const float maxFrequency = static_cast<float>(ticksPerSecond / maxTimer);
  // The sideways acceleration on a circle is speed squared over radius, so this is the highest
  // speed that respects it: 10000 steps at 400 steps per second squared allow 2000 steps per
  // second.
  float speed = std::sqrt(static_cast<float>(radiusSteps) * accel);
  if (speed > maxFrequency) speed = maxFrequency;
  // Arc length is angle times radius: a full circle of 1000 steps radius has 6283 steps.
  int64_t steps = truncateToInt32(std::fabs(sweep) * static_cast<double>(radiusSteps));

  std::array<int64_t, arcStages> decrements{};
  int64_t stageSteps = 0;
  int64_t timer = 0;
  if (speed > startFrequency) {
    // Prevents a division by zero or a negative ramp time.
    accel = std::max(accel, 1.0f);
    const float rampTime = (speed - startFrequency) / accel;
    const float rampSteps =
        std::min(rampTime * (startFrequency + accel * rampTime / 2), float{arcMaxRampSteps});
    // From 1000 to 2000 steps per second at 500 the ramp takes 2 s and 2 * (1000 + 500) = 3000
    // steps, 250 per stage. A ramp below 12 steps gives 0, and the whole arc then runs at the
    // starting speed.
    stageSteps = static_cast<int64_t>(rampSteps) / arcStages;
    if (stageSteps > 0) {
      int64_t frequency = static_cast<int64_t>(startFrequency);
      const int64_t frequencyStep = static_cast<int64_t>((speed - startFrequency) / arcStages);
      int64_t previous = startTimer;
      for (int64_t& decrement : decrements) {
        frequency = std::max<int64_t>(frequency + frequencyStep, 1);
        const int64_t stageTimer = ticksPerSecond / frequency;
        // Stores how much the step time shrinks after each stage, so the first stage still runs at
        // the starting speed and the steps after the twelfth at the final one.
        decrement = std::max<int64_t>(previous - stageTimer, 0);
        previous = stageTimer;
      }
    }
    timer = startTimer;
  } else {
    // A negative radius gives no speed at all (NaN): the slowest timer, over no steps.
    timer = speed >= 1.0f ? ticksPerSecond / static_cast<int64_t>(speed) : slowestArcTimer;
    // Speeds too low for the largest timer value are held at it.
    timer = std::min<int64_t>(timer, slowestArcTimer);
    // No ramp: the first stage takes every step at one speed.
    stageSteps = steps;
  }

  if (stageSteps > 0) {
    for (int stage = 0; stage < arcStages && steps > 0; ++stage) {
      // A short arc can end in the middle of the ramp.
      const int64_t n = std::min(stageSteps, steps);
      addTicks(static_cast<uint64_t>(n * std::max<int64_t>(timer, 0)));
      timer -= decrements[static_cast<size_t>(stage)];
      steps -= n;
    }
  }
  // What the ramp left over runs at the last step time: of 6283 steps with a 3000-step ramp, 3283.
  if (steps > 0) addTicks(static_cast<uint64_t>(steps * std::max<int64_t>(timer, 0)));
  addMilliseconds(arcOverheadMs);

  // The current point lies on the circle at the start angle, so the end point is the radius
  // carried from there to the end angle. Like every job coordinate it is a whole nanometre,
  // so that a full circle comes back to its own step.
  const double endAngle = start + sweep;
  // From (50, 0) mm with radius 10 mm, start 0 and sweep 90 degrees, X becomes 50 + 10 * (0 - 1) =
  // 40 and Y becomes 0 + 10 * (1 - 0) = 10.
  const double x =
      std::round(getAxisPosition(axisX) + radius * (std::cos(endAngle) - std::cos(start)));
  const double y =
      std::round(getAxisPosition(axisY) + radius * (std::sin(endAngle) - std::sin(start)));
  // Positions are set directly, because the time of the arc has already been added above.
  setAxisSteps(axisX, truncateToInt64(x / stepSizes_[axisX]));
  setAxisSteps(axisY, truncateToInt64(y / stepSizes_[axisY]));
}
