/*
 * Runs one build on a thread of its own: it checks the configuration and models, sets up slicer,
 * path builder and layer driver, then makes the layers one after another and hands each on as
 * records of tool paths. Cuts and tool paths are held in windows that are recomputed at the first
 * layer of each window and reused by the layers after it. Planning carries a state from one window
 * to the next, so a build that skips layers must first replay or adopt the planning of those
 * before. Builds working side by side exchange such states and planned paths through the ledger,
 * whose maps are guarded by one mutex. The build's own lock guards its workers, progress, priority
 * and thread id. Set-up has to come before any layer.
 */
#include "buildThread.h"

#include "largePages.h"
#include "layerPathsBuild.h"
#include "partsPool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// The fault codes the failure text shows, as the system numbers them.
constexpr int noMemoryCode = static_cast<int>(0xC0000017u);
constexpr int cppExceptionCode = static_cast<int>(0xE06D7363u);

// The classic locale keeps a decimal point whatever the user's settings. Digits are significant
// digits: at the default 6, 1234567 would read 1.23457e+06, so callers pass 15 for layer counts.
std::wstring number(double value, int digits = 6) {
  std::wostringstream text;
  text.imbue(std::locale::classic());
  text.precision(digits);
  text << value;
  return text.str();
}

// Kept a double: a thickness far too thin would overflow any integer.
double layersOfHeight(double height, double thickness) { return std::floor(height / thickness) + 1; }

}  // namespace

// Takes what can be settled without slicing. The box is read after the models are moved and their
// bounds updated, so everything later sized by it fits the moved models. A build's own
// configuration goes before the environment's current one.
qvBuildModelThread_t::qvBuildModelThread_t(const buildRequest_t& req, buildEnvironment_t env)
    : request(req),
      slicedModels(req),
      // A second build takes every other block of layers; a single core gains nothing by it.
      layerThreads(std::thread::hardware_concurrency() > 1 ? 2 : 1),
      environment(std::move(env)) {
  cancelEvent = environment.cancelEvent ? environment.cancelEvent : std::make_shared<qvplatform::event_t>(true, false);
  tools = defaultToolsList();
  config = req.hasOwnSlicingConfig() ? req.slicingConfig() : environment.currentConfig;
  const auto& materials = config.materials.value;
  // An index outside the material list leaves the thickness as the member was initialised.
  if (req.materialIndex >= 0 && static_cast<size_t>(req.materialIndex) < materials.size())
    layerThickness = materials[static_cast<size_t>(req.materialIndex)].thickness;
  request.layerThicknessDefault = layerThickness;
  tools = config.tools.value;
  slicedModels.moveModels({2.0, 2.0, 0.0}, true);
  slicedModels.updateBounds();
  modelsBox = slicedModels.getBoundingBox();
  tableBox = box3d_t::fromCorners({0.0, 0.0, -5.0}, environment.tableSize);
  // A first layer of 0 or below starts at 1.
  currentLayer = std::max(1, req.firstLayer);
}

// Makes a build that slices through another's set-up. The path builder is the same object, the
// slicer is a share of the other's, and the request comes without its models. setUp must have been
// through buildLayers, which makes both. No driver is made here; setUpLayerDriver needs the
// members filled in by this constructor.
qvBuildModelThread_t::qvBuildModelThread_t(qvBuildModelThread_t& setUp, buildEnvironment_t env)
    : largestToolRadius(setUp.largestToolRadius),
      largestToolIndex(setUp.largestToolIndex),
      primerWindow(setUp.primerWindow),
      tools(setUp.tools),
      builder(setUp.builder),
      request(buildRequest_t::jobOf(setUp.request)),
      config(setUp.config),
      currentLayer(setUp.currentLayer),
      layerCount(setUp.layerCount),
      modelsBox(setUp.modelsBox),
      layerThickness(setUp.layerThickness),
      tableBox(setUp.tableBox),
      layerThreads(setUp.layerThreads),
      driverMin(setUp.driverMin),
      driverMax(setUp.driverMax),
      environment(std::move(env)) {
  cancelEvent = environment.cancelEvent ? environment.cancelEvent : std::make_shared<qvplatform::event_t>(true, false);
  if (!setUp.slicerGroup || !builder) throwError(L"The build to share is not set up.");
  slicerGroup = setUp.slicerGroup->share();
  // A slicer that cannot be shared is made again from the other build's models. It then needs the
  // same start-up height and layer number that buildLayers gave the first, or the two would cut at
  // different heights.
  if (!slicerGroup) {
    slicerGroup = environment.makeSlicer(setUp.slicedModels, layerThickness, request.zTerm);
    if (request.startupHeight > 0)
      slicerGroup->setLayerParams(request.startupHeight, request.firstLayer - 1, layerThickness);
  }
}

// The thread works on this object, so it has to end before the members go.
qvBuildModelThread_t::~qvBuildModelThread_t() {
  thread.waitAndClose();
}

// Models 10 mm high at 0.3 mm give floor(33.3) + 1 = 34 layers. The negated test also turns away a
// thickness that is not a number, and a count beyond the limit gives 0 as well. A start-up height
// is not taken into account.
int qvBuildModelThread_t::expectedLayerCount() const {
  if (modelsBox.isEmpty() || !(layerThickness > 0)) return 0;
  return buildableLayerCount(layersOfHeight(modelsBox.size().z, layerThickness)).value_or(0);
}

// The limit is the number of thinnest layers the table's height holds. Written as a negated
// comparison, the test refuses infinity and not-a-number too, so neither reaches the cast. Counts
// below zero become 0.
std::optional<int> qvBuildModelThread_t::buildableLayerCount(double count) const {
  if (!(count <= layersOfHeight(environment.tableSize.z, thinnestLayer))) return std::nullopt;
  return count > 0 ? static_cast<int>(count) : 0;
}

// Does not wait: no value means the layer has no recorded state yet.
std::optional<carriedPlanning_t> planningLedger_t::after(int layer) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = states_.find(layer);
  if (found == states_.end()) return std::nullopt;
  return found->second;
}

// The first state recorded for a layer stays, since emplace does not overwrite. Dropping the
// planning mark frees the builds waiting for the layer, and a new state may be the direction some
// pair was waiting for, hence the settling before the wake-up.
void planningLedger_t::record(int layer, const carriedPlanning_t& state) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    states_.emplace(layer, state);
    planning_.erase(layer);
    settlePairs();
  }
  changed_.notify_all();
}

// As record, but also keeps the paths for the build that will write the layer. If the layer
// already had a state, these paths are dropped.
void planningLedger_t::recordPlanned(int layer, planned_t planned) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (states_.emplace(layer, planned.state).second) kept_.emplace(layer, std::move(planned));
    planning_.erase(layer);
    settlePairs();
  }
  changed_.notify_all();
}

// For the build that writes the layer. Kept paths are handed out once and removed. No value means
// the caller plans the layer and must end with record or giveUp, or those waiting on the mark
// would wait on.
std::optional<planningLedger_t::planned_t> planningLedger_t::takeOrPlan(int layer) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return planning_.count(layer) == 0 && !awaitsPair(layer); });
  const auto kept = kept_.find(layer);
  if (kept != kept_.end()) {
    planned_t planned = std::move(kept->second);
    kept_.erase(kept);
    return planned;
  }
  // With a state already recorded no mark is needed: the others read that state and wait for
  // nobody.
  if (states_.count(layer) == 0) planning_.insert(layer);
  return std::nullopt;
}

// A build waits here only on one that plans this layer now, with every earlier state in
// hand: that one waits on nobody before it records or gives up.
std::optional<carriedPlanning_t> planningLedger_t::afterOrPlan(int layer) {
  // For a build that skips the layer and needs just its state; kept paths stay for whoever writes
  // it. Without a value the layer is marked as the caller's to plan.
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] {
    return states_.count(layer) != 0 || (planning_.count(layer) == 0 && !awaitsPair(layer));
  });
  const auto found = states_.find(layer);
  if (found != states_.end()) return found->second;
  planning_.insert(layer);
  return std::nullopt;
}

// Leaves no state behind, so one of the awakened builds finds the layer unmarked and plans it.
void planningLedger_t::giveUp(int layer) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    planning_.erase(layer);
  }
  changed_.notify_all();
}

// A pair with 0 before it has no earlier carrying layer and starts from the direction of a fresh
// state. No value means the state before the pair is still unknown.
std::optional<bool> planningLedger_t::directionBefore(const pair_t& pair) const {
  if (pair.before == 0) return carriedPlanning_t{}.transposed;
  const auto found = states_.find(pair.before);
  if (found == states_.end()) return std::nullopt;
  return found->second.transposed;
}

// Tells whether a pair now being planned will supply this layer; the mutex must be held. For the
// pair's second layer the direction comes from the first layer's state, or, while nobody plans the
// first by itself, from the state before the pair.
bool planningLedger_t::awaitsPair(int layer) const {
  for (const auto& [first, pair] : pairs_) {
    std::optional<bool> way;
    if (first == layer) way = directionBefore(pair);
    if (pair.second == layer) {
      const auto found = states_.find(first);
      if (found != states_.end())
        way = found->second.transposed;
      else if (planning_.count(first) == 0)
        way = directionBefore(pair);
    }
    // A claim counts if it is for the direction that really holds. One made on a wrong guess
    // yields nothing for this layer, so waiting for it would be in vain.
    if (way && pair.claimed[*way]) return true;
  }
  return false;
}

// Turns planned pairs into layer states as soon as their directions are known; the mutex must be
// held. It goes round until nothing changes, because one pair's outcome can be the direction
// before another: settling layers 2 and 3 gives the state that a pair of 4 and 5 starts from.
void planningLedger_t::settlePairs() {
  for (bool changed = true; changed;) {
    changed = false;
    for (auto at = pairs_.begin(); at != pairs_.end();) {
      const int first = at->first;
      pair_t& pair = at->second;
      // A first layer that some build is planning in turn is left to it, as that build will record
      // the state itself.
      if (states_.count(first) == 0 && planning_.count(first) == 0) {
        const std::optional<bool> way = directionBefore(pair);
        if (way && pair.ways[*way]) {
          planned_t& planned = pair.ways[*way]->setsStroke;
          states_.emplace(first, planned.state);
          kept_.emplace(first, std::move(planned));
          changed = true;
        }
      }
      const auto after = states_.find(first);
      if (after != states_.end() && states_.count(pair.second) == 0 && planning_.count(pair.second) == 0) {
        const std::optional<pairPlanned_t>& planned = pair.ways[after->second.transposed];
        // The way planned from this direction left the same stroke, as planning is the same
        // whoever does it; the toggle window's outcome is then this one.
        if (planned && planned->setsStroke.state.transposed == after->second.transposed &&
            planned->setsStroke.state.meanSquaredStroke == after->second.meanSquaredStroke) {
          states_.emplace(pair.second, planned->toggles.state);
          kept_.emplace(pair.second, std::move(pair.ways[after->second.transposed]->toggles));
          changed = true;
        }
      }
      // A pair stays while a claim on it is open, even with both layers known: recordPair looks it
      // up by its first layer and would otherwise create an entry without its second and before
      // layers.
      if (states_.count(pair.second) != 0 && !pair.claimed[0] && !pair.claimed[1])
        at = pairs_.erase(at);
      else
        ++at;
    }
  }
}

// Returns 0 or 1 for the direction the caller is to plan the pair from, -1 if that direction is
// already planned or claimed, and pairInTurn if either layer has its state or the first is being
// planned. A claim must end in recordPair or giveUpPair.
int planningLedger_t::claimPair(int first, int second, int before) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (states_.count(first) != 0 || planning_.count(first) != 0 || states_.count(second) != 0) return pairInTurn;
  pair_t& pair = pairs_.try_emplace(first).first->second;
  pair.second = second;
  pair.before = before;
  // Unknown yet, the direction is taken to be the latest one known: the toggle windows
  // mostly turn it back, so the other way is seldom wanted and is then planned in turn.
  std::optional<bool> way = directionBefore(pair);
  if (!way) {
    // The nearest known state below the pair serves as the guess. With states for layers 2 and 12
    // and a pair starting at 42, the step back from lower_bound finds layer 12.
    const auto below = states_.lower_bound(first);
    way = below == states_.begin() ? carriedPlanning_t{}.transposed : std::prev(below)->second.transposed;
  }
  if (pair.ways[*way] || pair.claimed[*way]) return -1;
  pair.claimed[*way] = true;
  return *way ? 1 : 0;
}

// Stores both windows under the direction they were planned from. If that was a wrong guess,
// settlePairs passes over them and they go when the pair is erased.
void planningLedger_t::recordPair(int first, bool transposed, pairPlanned_t planned) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pair_t& pair = pairs_[first];
    pair.ways[transposed] = std::move(planned);
    pair.claimed[transposed] = false;
    settlePairs();
  }
  changed_.notify_all();
}

// Settles as well, because a pair whose second layer is known may have been held by this claim
// alone.
void planningLedger_t::giveUpPair(int first, bool transposed) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = pairs_.find(first);
    if (found != pairs_.end()) found->second.claimed[transposed] = false;
    settlePairs();
  }
  changed_.notify_all();
}

namespace {

// Whatever stops a planning, the builds waiting for it plan the layer themselves.
struct giveUpUnlessRecorded_t {
  planningLedger_t* ledger;
  int layer;
  // Runs on exceptions and on early returns after a cancel alike. The holder sets the ledger to
  // null once it has recorded; a null ledger from the start makes the guard do nothing.
  ~giveUpUnlessRecorded_t() {
    if (ledger) ledger->giveUp(layer);
  }
};

struct giveUpPairUnlessRecorded_t {
  planningLedger_t* ledger;
  int first;
  bool transposed;
  ~giveUpPairUnlessRecorded_t() {
    if (ledger) ledger->giveUpPair(first, transposed);
  }
};

}  // namespace

// Layers {3, 7} come out as 3, 7 and then -1 on every further call. The place is kept inside the
// function object, so a copy counts on by itself.
qvBuildModelThread_t::nextLayer_t qvBuildModelThread_t::layersInTurn(std::vector<int> layers) {
  return [layers = std::move(layers), place = size_t{0}]() mutable { return place < layers.size() ? layers[place++] : -1; };
}

void qvBuildModelThread_t::startWorker(layerPlan_t plan, size_t ahead, bool idle, layerText_t text) {
  buildEnvironment_t second = environment;
  // One log of the build and one receiver of its messages: this build's.
  second.sink = nullptr;
  second.logLine = nullptr;
  second.logFlush = nullptr;
  // The environment may have come without a cancel event, in which case this build made its own;
  // passing that one on lets a single cancel stop the workers too.
  second.cancelEvent = cancelEvent;
  second.sharedPlanning = environment.sharedPlanning;
  // Once this build is set up, what a worker would set up the same way is shared, not copied.
  std::unique_ptr<layerPathsBuild_t> beside;
  if (builder && slicerGroup) beside = std::make_unique<layerPathsBuild_t>(*this, second);
  // Taken after the shared build is made, so that a slow set-up does not hold up those asking for
  // progress. Reading the priority and adding the worker under one lock means a change of priority
  // either reaches the new worker's start value or finds it in the list.
  qvplatform::scopedLock_t guard(lock);
  if (beside)
    workers.push_back(
        std::make_unique<layerPathsWorker_t>(std::move(beside), std::move(plan), ahead, nicenessOf(priority), idle,
                                             std::move(text)));
  else
    workers.push_back(std::make_unique<layerPathsWorker_t>(request, std::move(second), std::move(plan), ahead,
                                                           nicenessOf(priority), idle, std::move(text)));
}

void qvBuildModelThread_t::endWorkers() {
  // Declared before the guard and so destroyed after it: the workers end with the lock already
  // released.
  std::vector<std::unique_ptr<layerPathsWorker_t>> ending;
  qvplatform::scopedLock_t guard(lock);
  ending.swap(workers);
}

void qvBuildModelThread_t::throwError(const std::wstring& text) {
  throw slicingError_ex(text);
}

void qvBuildModelThread_t::log(const std::wstring& line) const {
  if (environment.logLine) environment.logLine(line);
}

// The object's address tells the receiver which build speaks. Builds without a sink, such as
// workers, stay silent.
void qvBuildModelThread_t::post(uint32_t message) {
  if (environment.sink) environment.sink->post(message, reinterpret_cast<uintptr_t>(this), 0);
}

// Waits for an earlier run first, so one object is not run by two threads at once.
void qvBuildModelThread_t::start() {
  thread.waitAndClose();
  thread.start(
      [](void* self) -> uint32_t {
        static_cast<qvBuildModelThread_t*>(self)->threadBody();
        return 0;
      },
      this);
}

void qvBuildModelThread_t::wait() { thread.waitAndClose(); }

// The level is stored as well as applied, because before the thread runs there is no thread id to
// apply it to; run applies the stored level later.
void qvBuildModelThread_t::setPriority(int level) {
  {
    qvplatform::scopedLock_t guard(lock);
    priority = level;
  }
  applyPriority(level);
}

void qvBuildModelThread_t::applyPriority(int level) {
  int tid;
  {
    qvplatform::scopedLock_t guard(lock);
    tid = threadId;
  }
  // On Linux a thread id given here changes that thread alone, not the whole process. The id is 0
  // until threadBody has noted it.
  if (tid != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nicenessOf(level));
  qvplatform::scopedLock_t guard(lock);
  for (auto& worker : workers) worker->setNiceness(nicenessOf(level));
}

int qvBuildModelThread_t::nicenessOf(int level) {
  // High is the normal priority, Normal below it, Low the lowest; others as they stand.
  return level == 0 ? 0 : level == 1 ? 5 : level == 2 ? 19 : level;
}

int qvBuildModelThread_t::progressPercent() const {
  qvplatform::scopedLock_t guard(lock);
  return progress;
}

int qvBuildModelThread_t::priorityLevel() const {
  qvplatform::scopedLock_t guard(lock);
  return priority;
}

// Rethrowing is the way to learn the type behind an exception pointer. Running out of memory has a
// code of its own; whatever else was thrown shares the other.
int qvBuildModelThread_t::faultCode(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc&) {
    return noMemoryCode;
  } catch (...) {
    return cppExceptionCode;
  }
}

// The thread id is noted first, so a priority set from then on reaches this thread. run keeps
// cancels and slicing errors to itself, so a code other than 0 means some other exception.
int qvBuildModelThread_t::threadBody() {
  {
    qvplatform::scopedLock_t guard(lock);
    threadId = static_cast<int>(gettid());
  }
  int code = 0;
  try {
    run();
  } catch (...) {
    code = faultCode(std::current_exception());
  }
  // Whatever ended the build, the workers' layers are no longer wanted.
  endWorkers();
  return code;
}

void qvBuildModelThread_t::run() {
  try {
    startSession();
    buildLayers();
    // Brings in a priority chosen before the thread had an id; the layers are then built at that
    // level.
    applyPriority(priorityLevel());
    if (prepare()) {
      sliceRemainingLayers();
      endSession();
    }
  } catch (const slicingCancelled_ex&) {
  } catch (const slicingError_ex&) {
  }
}

// Builds no layer itself, but leaves slicer, path builder and driver ready for them. The cheap
// checks stand before the slicer is made, and the driver comes last because it refers to both the
// slicer and the path builder.
void qvBuildModelThread_t::buildLayers() {
  // A file from elsewhere may hold values that would divide by zero or never end.
  const std::wstring problem = config.buildProblem(request.materialIndex);
  if (!problem.empty()) throwError(problem);
  // An empty box has no corners to size the path builder's grid by.
  if (modelsBox.isEmpty()) throwError(L"There are no models to slice.");
  // Before anything is sliced: more layers than a printer builds would hold the build for
  // hours, and no integer keeps them.
  const auto countedLayers = [this](double count) {
    const std::optional<int> counted = buildableLayerCount(count);
    if (!counted)
      throwError(L"The models need " + number(count, 15) + L" layers of " + number(layerThickness) +
                 L" mm; a printer builds at most " + number(layersOfHeight(environment.tableSize.z, thinnestLayer), 15) +
                 L".");
    return *counted;
  };
  const vec3d_t extent = modelsBox.size();
  layerCount = countedLayers(layersOfHeight(extent.z, layerThickness));
  const slicingTolerances_t& tol = config.tolerances.value;
  // At least 1, since layer numbers are taken modulo this window.
  primerWindow = std::max(1, tol.fullPrimerEvery);

  int smallest = 0;
  largestToolIndex = 0;
  const auto& logical = tools.logicalTools;
  if (logical.empty()) throwError(badConfigurationText);
  // Strict comparisons keep the lowest index among tools of equal radius.
  for (size_t k = 0; k < logical.size(); ++k) {
    if (logical[k].radius > logical[size_t(largestToolIndex)].radius) largestToolIndex = int(k);
    if (logical[k].radius < logical[size_t(smallest)].radius) smallest = int(k);
  }
  largestToolRadius = logical[size_t(largestToolIndex)].radius;

  if (cancelEvent->isSet()) throw slicingCancelled_ex();

  if (!environment.makeSlicer) throwError(L"The Z slicer is missing.");
  slicerGroup = environment.makeSlicer(slicedModels, layerThickness, request.zTerm);

  if (request.startupHeight > 0) {
    log(L"Setting startup height: " + number(request.startupHeight) + L", layer_number: " +
        std::to_wstring(request.firstLayer - 1) + L", thickness: " + number(layerThickness));
    // A remainder of at least 0.55 of a layer counts as one more: 59.6 layers left give
    // trunc(60.05) = 60, while 59.5 give trunc(59.95) = 59.
    const double layersLeft = std::trunc((extent.z - request.startupHeight) / layerThickness + 0.45);
    // This is the number of the last layer, not how many are left: starting at layer 41 with 60
    // left gives 101. A start-up height well above the models gives a number below the first
    // layer, and then nothing is sliced.
    layerCount = countedLayers(request.firstLayer + layersLeft);
    log(L"Left to do - height: " + number(extent.z - request.startupHeight) + L", layers: " + number(layersLeft) +
        L", nLayers: " + std::to_wstring(layerCount));
    slicerGroup->setLayerParams(request.startupHeight, request.firstLayer - 1, layerThickness);
  }

  const int setUpThreads = replaySkippedPlanning ? layerThreads - 1 : 1;
  // The set-up's steps share these threads; they end with it, and the layer workers that
  // start next take over their room. Models of a few thousand triangles are set up on this
  // thread alone: the threads would only cost their start.
  size_t triangles = 0;
  for (const qvModel3D* model : slicedModels.getModels()) triangles += model->getTriangleCount();
  std::optional<partsPool_t> setUpPool;
  if (setUpThreads > 1 && triangles >= 8192) setUpPool.emplace(setUpThreads);
  const partsPoolScope_t setUpScope(setUpPool ? &*setUpPool : nullptr);
  // Workers that share the slicer need its triangles placed: their sort keys are made as
  // they are collected, and the placing goes on beside the binning instead of after it.
  layerSlicer_t::placing_t placingWork;
  if (replaySkippedPlanning) placingWork = slicerGroup->placingToShare(setUpThreads);
  // A future from std::async waits in its destructor. Declared after the pool and placingWork, it
  // makes the placing finish before they go, even when a later step throws.
  std::future<void> placing;

  const box3d_t& slicedBox = slicedModels.getBoundingBox();
  vec3d_t lo{}, hi{};
  if (!slicedBox.isEmpty()) {
    const double m = slicedModels.margin();
    lo = slicedBox.minCorner() - vec3d_t{m, m, 0.0};
    hi = slicedBox.maxCorner() + vec3d_t{m, m, 0.0};
  }
  // A box from 2 to 50 in x with a margin of 1 gives a range from -2 to 54.
  driverMin = {lo.x - 3.0, lo.y - 3.0};
  driverMax = {hi.x + 3.0, hi.y + 3.0};

  builder = std::make_shared<Big3dMachine>(modelsBox.minCorner(), modelsBox.maxCorner(), 0.1, tol.useUpDownDivision,
                                           tol.useDarkAllDivision, tol.upDownIgnoreDistance,
                                           tol.darkAllIgnoreDistance);
  // The other threads of the build collect the triangles and bin them in bands of rows.
  setUpTriangles = slicedModels.collectWorldTriangles(setUpThreads, setUpPool ? placingWork.collected : nullptr);
  // The placing and the binning use the same triangles at the same time, so the list must not
  // change until the placing is done. A placing exists just when skipped planning is replayed, and
  // in that case the triangles are not released below.
  if (placingWork.place)
    placing = std::async(std::launch::async, [this, &placingWork, pool = setUpPool ? &*setUpPool : nullptr] {
      const partsPoolScope_t scope(pool);
      placingWork.place(setUpTriangles);
    });
  builder->binTriangles(setUpTriangles, setUpThreads);
  // With workers to start, they are let go once the workers run: freeing them takes a while.
  if (!replaySkippedPlanning) releaseRoom(setUpTriangles);
  builder->setMinToolRadius(logical[size_t(smallest)].radius);
  builder->setStripDistance(tol.useTaalatTaninim ? config.distanceToStrip.value : 0.0);
  builder->setStripWidths(config.stripUpper.value, config.stripMiddle.value, config.stripLower.value);
  builder->setGlueStripJump(tol.glueStripJump);
  // A build of one layer passes 0 here, which setLastLayer raises to 1.
  builder->setLastLayer(layerCount - 1);
  builder->progressCounter = 0;
  builder->setStripPrimerEvery(tol.stripPrimerEvery);
  builder->useTaalatTaninim = tol.useTaalatTaninim;
  builder->prepareBuild();
  // The driver works on the slicer next, so its triangles must be in place by now. An exception
  // from the placing comes out here.
  if (placing.valid()) placing.get();
  setUpLayerDriver();
}

// The three lists run side by side, one entry for each logical tool in the tools' order, so an
// index means the same tool in all of them. The slicer, the path builder and the driver's range
// must be set beforehand.
void qvBuildModelThread_t::setUpLayerDriver() {
  std::vector<double> radii;
  std::vector<uint8_t> doubleAg;
  std::vector<double> safeDistances;
  for (const qvLogicalTool& tool : tools.logicalTools) {
    radii.push_back(tool.radius);
    doubleAg.push_back(tool.allowDoubleAg ? 1 : 0);
    safeDistances.push_back(tool.safeDistance);
  }
  const slicingTolerances_t& tol = config.tolerances.value;
  driver = std::make_unique<layerDriver_t>(*slicerGroup, driverMin, driverMax, radii, doubleAg, safeDistances,
                                           *builder);
  driver->setAreaTolerance(tol.areaTolerance);
  driver->setZFoldEdgeDistance(tol.zFoldEdgeDistance);
  driver->setZFoldStripWidth(tol.zFoldGlueStripWidth);
  driver->setZFoldRatio(config.zFoldRatio.value);
  driver->setZFoldMin(config.zFoldMin.value);
  driver->setZFoldMax(config.zFoldMax.value);
  driver->setOrdererTolerance(tol.ordererTolerance);
  driver->setShortLength(tol.shortLength);
  driver->setSecondLength(10.0);
  driver->setSpiralTolerances(tol.spiralAreaTolerance, tol.spiralOrdererTolerance);
  driver->setSpiralWidth(tol.spiralWidth);
  driver->setStripInterval(tol.stripInterval);
  driver->setPeelingCutsExpansion(tol.peelingCutsExpansion);
  if (!environment.makeStages) throwError(L"The layer stages of the path builder are missing.");
  driver->attachStages(environment.makeStages(*slicerGroup, *driver));
}

// A cancel simply ends the loop; endSession then turns it into the exception that run expects.
void qvBuildModelThread_t::sliceRemainingLayers() {
  if (currentLayer > layerCount) return;
  while (!cancelEvent->isSet()) {
    {
      qvplatform::scopedLock_t guard(lock);
      // Layer 50 of 200 shows 50 * 99 / 200 = 24. The last layer shows 99, so 100 is not reached
      // while layers are still being built.
      progress = static_cast<int>(static_cast<unsigned>(currentLayer) * 99u / static_cast<unsigned>(layerCount));
    }
    buildNextLayer();
    if (++currentLayer > layerCount) return;
  }
}

void qvBuildModelThread_t::endSession() {
  if (cancelEvent->isSet()) throw slicingCancelled_ex();
  log(L"***************** End of build session *****************");
}

// Fills the first layer with one back-and-forth line whose rows lie a tool diameter apart. With a
// radius of 2 and a lower strip of 5 the fill reaches 6 + 10 = 16 beyond the models, but keeps 6
// from the table's edges. Each row ends in a climb, and the last one stops short of y1 plus a
// diameter, still a radius inside the table.
segmentPath_t qvBuildModelThread_t::firstLayerFill() const {
  const double r = largestToolRadius;
  const double e = 3 * r + 2 * config.stripLower.value;
  const vec3d_t lo = modelsBox.minCorner(), hi = modelsBox.maxCorner(), t = tableBox.maxCorner();
  const double x0 = std::max(lo.x - e, 3 * r), y0 = std::max(lo.y - e, 3 * r);
  const double x1 = std::min(hi.x + e, t.x - 3 * r), y1 = std::min(hi.y + e, t.y - 3 * r);
  segmentPath_t fill;
  double a = x0, b = x1;
  // A radius of 0 would never climb.
  if (r <= 0) return fill;
  for (double y = y0; y < y1; y += 2 * r) {
    fill.push_back(twoDsegm_t::makeLine({a, y}, {b, y}));
    fill.push_back(twoDsegm_t::makeLine({b, y}, {b, y + 2 * r}));
    std::swap(a, b);
  }
  return fill;
}

// Fills the cut and tool path windows for a layer and the ones after it that share them. False
// means the build was cancelled and the windows are incomplete. The driver counts from 0 at layer
// 2, and the last layer gets cuts but no tool planning.
bool qvBuildModelThread_t::recomputeWindows(int layer, bool last) {
  windowLayer = layer;
  cutsWindow.clear();
  additionalCutsWindow.clear();
  toolPathWindow.clear();
  if (layer == 1) {
    // Slots below the largest tool's stay empty, so the fill keeps its logical tool number.
    toolPathWindow.resize(static_cast<size_t>(largestToolIndex) + 1);
    toolPathWindow[static_cast<size_t>(largestToolIndex)] = firstLayerFill();
    return true;
  }
  const int i = layer - 2;
  std::vector<segmentPath_t> fromSlicer, fromRaster, perTool;
  driver->contours(true, i, fromSlicer);
  if (cancelEvent->isSet()) return false;
  driver->contours(false, i, fromRaster);
  if (cancelEvent->isSet()) return false;
  if (!last) {
    plannedLayer = layer;
    // Planning that passes no state on concerns no other build, so it bypasses the ledger.
    planningLedger_t* ledger =
        driver->planningCarriesOn(i, primerWindow) ? environment.sharedPlanning.get() : nullptr;
    std::optional<planningLedger_t::planned_t> planned;
    if (ledger) planned = ledger->takeOrPlan(layer);
    if (planned) {
      perTool = std::move(planned->perTool);
      // Paths planned elsewhere hold their additional contours apart; they go behind the raster's
      // own here.
      for (auto& s : planned->additional) fromRaster.push_back(std::move(s));
      driver->adoptPlanning(planned->state);
    } else {
      giveUpUnlessRecorded_t pending{ledger, layer};
      driver->toolPaths(i, primerWindow, perTool, fromRaster);
      // A planning cut short must not be recorded, as other builds would adopt its state.
      if (cancelEvent->isSet()) return false;
      if (ledger) ledger->record(layer, driver->carriedPlanning());
      pending.ledger = nullptr;
    }
  }
  for (auto& c : fromSlicer) cutsWindow.push_back(std::move(c));
  for (auto& c : fromRaster) additionalCutsWindow.push_back(std::move(c));
  if (toolPathWindow.size() < perTool.size()) toolPathWindow.resize(perTool.size());
  for (size_t k = 0; k < perTool.size(); ++k)
    for (auto& s : perTool[k]) toolPathWindow[k].push_back(std::move(s));
  return true;
}

// Builds the layer in currentLayer. With a window of 5 the windows are recomputed at layers 2, 7,
// 12 and at the request's first layer; cuts go into every layer, tool paths into layer 1 and the
// last of each window, 6, 11 and so on. While windows are primed it stops before anything is
// written.
void qvBuildModelThread_t::buildNextLayer() {
  if (environment.logFlush) environment.logFlush();
  if (!waitForMachine()) return;
  if (!primingWindows && !buildingAhead) reportProgress();
  const int layer = currentLayer;
  const int n = primerWindow;
  const bool last = layer == layerCount;
  if (layer < 2 || layer == request.firstLayer || (layer - 2) % n == 0) {
    if (!recomputeWindows(layer, last)) return;
  }
  if (cancelEvent->isSet()) return;

  std::vector<zsToolPaths_t> records;
  const auto addCuts = [&records](const std::vector<segmentPath_t>& window) {
    for (const auto& list : window) records.push_back({0, list});
  };
  if (config.additionalCutsFirst.value) {
    addCuts(additionalCutsWindow);
    addCuts(cutsWindow);
  } else {
    addCuts(cutsWindow);
    addCuts(additionalCutsWindow);
  }
  size_t count = toolPathWindow.size();
  // In this mode the odd layers above 1 keep the first logical tool's paths alone.
  if (config.pseudoDraft.value && layer > 1 && layer % 2 == 1 && !toolPathWindow.empty()) count = 1;
  if (layer == 1 || (layer - 2) % n == n - 1) {
    for (size_t k = 0; k < count; ++k) {
      const int physical = k < tools.logicalTools.size() ? tools.logicalTools[k].physicalTool : 0;
      records.push_back({physical, toolPathWindow[k]});
    }
  }
  // Cuts first, then the tools from the highest number down.
  const auto key = [](const zsToolPaths_t& r) { return r.tool == 0 ? 10 : r.tool; };
  std::stable_sort(records.begin(), records.end(),
                   [&key](const zsToolPaths_t& a, const zsToolPaths_t& b) { return key(a) > key(b); });
  if (primingWindows) return;
  if (!buildingAhead) checkJobRemoved();
  if (cancelEvent->isSet()) return;
  for (size_t i = 0; i < records.size(); ++i) {
    // The sort has put records of one tool next to each other, so joining neighbours turns 0, 0,
    // 3, 2 into 0, 3, 2. The index stays put until the next record has another tool.
    while (i + 1 < records.size() && records[i].tool == records[i + 1].tool) {
      auto& into = records[i].paths;
      for (auto& s : records[i + 1].paths) into.push_back(std::move(s));
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }
  writeBuiltLayer(std::move(records));
  if (layer == 5 && !buildingAhead) showStatusProgram();
}

// True for layers whose planning hands a state to later ones. The tests must match those by which
// buildNextLayer recomputes and recomputeWindows plans, or a replay would plan other layers than a
// build in turn does.
bool qvBuildModelThread_t::carriesPlanning(int layer) const {
  const int n = primerWindow;
  // Layers below a start-up height are never built, so never planned in turn either.
  if (layer < 2 || layer < request.firstLayer || layer >= layerCount) return false;
  if (layer != request.firstLayer && (layer - 2) % n != 0) return false;
  return driver->planningCarriesOn(layer - 2, n);
}

// Brings the driver to the state after a layer that this build does not write, adopting a recorded
// state where the ledger has one and planning the layer otherwise.
void qvBuildModelThread_t::planSkipped(int skipped) {
  plannedLayer = skipped;
  const auto& ledger = environment.sharedPlanning;
  if (ledger) {
    if (const std::optional<carriedPlanning_t> state = ledger->afterOrPlan(skipped)) {
      driver->adoptPlanning(*state);
      return;
    }
  }
  giveUpUnlessRecorded_t pending{ledger.get(), skipped};
  planningLedger_t::planned_t planned;
  driver->toolPaths(skipped - 2, primerWindow, planned.perTool, planned.additional);
  if (cancelEvent->isSet()) return;
  planned.state = driver->carriedPlanning();
  // The build of the layer takes the paths instead of planning it again.
  if (ledger) ledger->recordPlanned(skipped, std::move(planned));
  pending.ledger = nullptr;
}

// Goes on from the last planned layer and stops short of the given one, which plans itself when
// built.
void qvBuildModelThread_t::replayPlanningBefore(int layer) {
  for (int skipped = std::max(plannedLayer + 1, 2); skipped < layer && skipped < layerCount; ++skipped) {
    if (cancelEvent->isSet()) return;
    if (carriesPlanning(skipped)) planSkipped(skipped);
  }
}

// Plans a single layer per call. False means no carrying layer is left before the bound, or the
// build was cancelled.
bool qvBuildModelThread_t::planNextCarryingLayer(int before) {
  for (int next = std::max(plannedLayer + 1, 2); next < std::min(before, layerCount); ++next) {
    if (cancelEvent->isSet()) return false;
    if (!carriesPlanning(next)) continue;
    planSkipped(next);
    return !cancelEvent->isSet();
  }
  return false;
}

// Finds windows that set the stroke and are directly followed by one that toggles. The bound
// applies to a pair's first layer; its second may lie beyond. If window 1 alternates the two roles
// from layer 2, the pairs are 2 and 3 with 0 before, then 4 and 5 with 3 before.
std::vector<qvBuildModelThread_t::windowPair_t> qvBuildModelThread_t::windowPairsThrough(int last) const {
  std::vector<windowPair_t> pairs;
  if (!driver) return pairs;
  const int n = primerWindow;
  const auto recomputes = [&](int at) { return at == request.firstLayer || (at - 2) % n == 0; };
  int before = 0;
  for (int at = 2; at <= last && at < layerCount; ++at) {
    if (!carriesPlanning(at)) continue;
    int second = at + 1;
    while (second < layerCount && !recomputes(second)) ++second;
    if (second < layerCount && carriesPlanning(second) &&
        driver->planningRole(at - 2, n) == planningRole_t::setsStroke &&
        driver->planningRole(second - 2, n) == planningRole_t::toggles)
      pairs.push_back({at, second, before});
    before = at;
  }
  return pairs;
}

// Plans pairs ahead of their turn, from the farthest back to the nearest. The driver's own state
// is saved first and put back on each return, because planning a pair overwrites it; plannedLayer
// stays, so replayPlanningBefore still walks these layers and picks up the results.
void qvBuildModelThread_t::planPairsThrough(int layer) {
  planningLedger_t* ledger = environment.sharedPlanning.get();
  if (!ledger || !driver) return;
  const int n = primerWindow;
  const std::vector<windowPair_t> pairs = windowPairsThrough(layer);
  const carriedPlanning_t own = driver->carriedPlanning();
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    // Asks again for the same pair after planning it: the direction may have become known
    // meanwhile and be the other one, which is then planned too. An answer of -1 leads on to the
    // pair before.
    for (;;) {
      if (cancelEvent->isSet()) return driver->adoptPlanning(own);
      const int way = ledger->claimPair(pair->first, pair->second, pair->before);
      if (way == planningLedger_t::pairInTurn) return driver->adoptPlanning(own);
      if (way < 0) break;
      giveUpPairUnlessRecorded_t pending{ledger, pair->first, way == 1};
      planningLedger_t::pairPlanned_t planned;
      // The stroke before the pair does not count: its first window sets it afresh.
      driver->adoptPlanning({way == 1, 0.0});
      driver->toolPaths(pair->first - 2, n, planned.setsStroke.perTool, planned.setsStroke.additional);
      // Taken between the two plannings, since the second one changes the driver's state.
      planned.setsStroke.state = driver->carriedPlanning();
      if (cancelEvent->isSet()) return driver->adoptPlanning(own);
      driver->toolPaths(pair->second - 2, n, planned.toggles.perTool, planned.toggles.additional);
      planned.toggles.state = driver->carriedPlanning();
      if (cancelEvent->isSet()) return driver->adoptPlanning(own);
      ledger->recordPair(pair->first, way == 1, std::move(planned));
      pending.ledger = nullptr;
    }
  }
  driver->adoptPlanning(own);
}

// Puts the driver back to the state it had before the given layer was planned. Without a recorded
// state plannedLayer becomes 0, and the replay starts over at layer 2.
void qvBuildModelThread_t::rewindPlanningTo(int layer) {
  int last = layer - 1;
  while (last >= 2 && !carriesPlanning(last)) --last;
  const std::optional<carriedPlanning_t> state =
      last >= 2 && environment.sharedPlanning ? environment.sharedPlanning->after(last) : std::nullopt;
  // Before the first such layer the state is the one a build starts with; a state the
  // ledger lacks is planned again from there.
  driver->adoptPlanning(state ? *state : carriedPlanning_t{});
  plannedLayer = state ? last : 0;
}

// Builds any layer whatever was built before it. First the planning is brought up to the layer
// that owns its windows, then the windows are filled if they belong to another owner, and last the
// layer itself is built.
void qvBuildModelThread_t::buildLayerOutOfTurn(int layer) {
  const int n = primerWindow;
  const bool recomputes = layer < 2 || layer == request.firstLayer || (layer - 2) % n == 0;
  // With a window of 5, layer 9 uses the windows of 2 + 7 / 5 * 5 = 7 by integer division. If the
  // request starts at layer 8, the windows were made there, so the owner is 8.
  const int owner = recomputes ? layer : std::max(2 + (layer - 2) / n * n, request.firstLayer);
  if (replaySkippedPlanning && owner <= plannedLayer && owner != windowLayer) rewindPlanningTo(owner);
  if (replaySkippedPlanning && owner > plannedLayer + 1) {
    planPairsThrough(owner);
    replayPlanningBefore(owner);
  }
  if (!recomputes) {
    if (owner != windowLayer) {
      primingWindows = true;
      currentLayer = owner;
      try {
        buildNextLayer();
      } catch (...) {
        // Left set after an exception, the flag would keep later layers from being written.
        primingWindows = false;
        throw;
      }
      primingWindows = false;
    }
  }
  // Priming has left the owner's number here, so the layer's own is set after it.
  currentLayer = layer;
  buildNextLayer();
}

// Takes a layer built elsewhere through the steps buildNextLayer has for its own: wait for the
// machine, report, check the job, write. If the wait fails or the build is cancelled, write is not
// called.
void qvBuildModelThread_t::handOverLayer(int layer, const std::function<void()>& write) {
  if (environment.logFlush) environment.logFlush();
  if (!waitForMachine()) return;
  currentLayer = layer;
  reportProgress();
  checkJobRemoved();
  if (cancelEvent->isSet()) return;
  write();
  if (layer == 5) showStatusProgram();
}
