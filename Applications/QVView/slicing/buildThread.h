#pragma once
// The base of every build thread: the set-up of a build, its layer loop and layer step,
// progress, priority and cancel.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "big3dMachine.h"
#include "box3d.h"
#include "buildErrors.h"
#include "buildRequest.h"
#include "handles.h"
#include "layerDriver.h"
#include "messageTarget.h"
#include "sharedLock.h"
#include "slcFile.h"
#include "slicingConfig.h"

// Notifications of a build to its window: the thread in wParam, 0 in lParam.
enum buildMessage_t : uint32_t {
  buildCompletedMessage = 33069,
  buildCancelledMessage = 33070,
  buildFailedMessage = 33071,
  buildStatusMessage = 33072,
  statusProgramMessage = 33073,
  cachedLayersMessage = 33074,
};

// What the planning of each layer that carries it on left, as the first of the builds of one
// request to plan the layer found it: the others take it instead of planning the layer again.
class planningLedger_t {
 public:
  // A layer's planning as a build that does not build the layer did it.
  struct planned_t {
    carriedPlanning_t state;
    std::vector<segmentPath_t> perTool, additional;
  };

  std::optional<carriedPlanning_t> after(int layer) const;
  void record(int layer, const carriedPlanning_t& state);
  // The same, with the paths kept for the build of the layer, when the layer is new here.
  void recordPlanned(int layer, planned_t planned);
  // The state after the layer, waiting while another build plans it; nothing when nobody
  // has, and the caller is then the one to plan it: it records the state or gives up.
  std::optional<carriedPlanning_t> afterOrPlan(int layer);
  // For the build that builds the layer: what another build planned for it, taken once,
  // waiting while another plans it; nothing when the caller is to plan it and record it.
  std::optional<planned_t> takeOrPlan(int layer);
  void giveUp(int layer);

  // A window that sets the stroke and the toggle window after it leave a state that hangs
  // only on the direction before them, so both ways can be planned before that is known,
  // by any build; the way the state before the pair picks goes to the builds of its layers
  // as planned paths.
  struct pairPlanned_t {
    planned_t setsStroke, toggles;
  };
  static constexpr int pairInTurn = -2;
  // The direction (0 or 1) the caller is to plan the pair from, claimed; -1 when none is
  // left to plan here; pairInTurn when the pair is planned in turn or settled. before: the
  // layer whose state the pair starts from, 0 for the state a build starts with.
  int claimPair(int first, int second, int before);
  void recordPair(int first, bool transposed, pairPlanned_t planned);
  void giveUpPair(int first, bool transposed);

 private:
  struct pair_t {
    int second = 0, before = 0;
    std::optional<pairPlanned_t> ways[2];
    bool claimed[2] = {false, false};
  };
  // The direction before the pair, once known.
  std::optional<bool> directionBefore(const pair_t& pair) const;
  // Whether a build waiting on the layer should wait for a pair being planned instead.
  bool awaitsPair(int layer) const;
  // Takes the states and paths of the pairs the known states pick.
  void settlePairs();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, carriedPlanning_t> states_;
  std::map<int, planned_t> kept_;
  std::set<int> planning_;
  std::map<int, pair_t> pairs_;
};

// Everything a build takes from the program that runs it, so that one build runs in a
// thread of the workbench, in a test or in the slicing server.
struct buildEnvironment_t {
  // Set to stop the build; a fresh clear one when null.
  std::shared_ptr<qvplatform::event_t> cancelEvent;
  // Receives the notifications; none when null.
  qvplatform::messageTarget_t* sink = nullptr;
  // Used when the request's models carry no configuration of their own.
  qvSlicingConfig_t currentConfig;
  vec3d_t tableSize{205.0, 254.0, 135.0};
  // The program's log: one line, and a flush; either may be empty.
  std::function<void(const std::wstring&)> logLine;
  std::function<void()> logFlush;
  // The Z slicer group over the sliced models, and the stages of the layer driver over it.
  std::function<std::unique_ptr<layerSlicer_t>(const qvModelsContainer&, double thickness, double zTerm)>
      makeSlicer;
  std::function<std::unique_ptr<layerStages_t>(layerSlicer_t&, layerDriver_t&)> makeStages;
  // Shared by the builds of one request that build its layers between them.
  std::shared_ptr<planningLedger_t> sharedPlanning;
  // The most threads a build to a ZS file builds its layers on; 0 for one per core.
  int maxLayerThreads = 0;
};

class layerPathsWorker_t;

class qvBuildModelThread_t {
 public:
  // The layers a worker builds, asked for one at a time as it comes to them, in rising
  // order: the next, or -1 when it has none left.
  using nextLayer_t = std::function<int()>;
  // Given a worker's build once it is set up, where its layers come from.
  using layerPlan_t = std::function<nextLayer_t(qvBuildModelThread_t& build)>;
  // What a worker makes of a layer's records for the build that writes them, on its thread.
  using layerText_t = std::function<std::string(const std::vector<zsToolPaths_t>& layer)>;
  // The layers of the list in turn.
  static nextLayer_t layersInTurn(std::vector<int> layers);

  qvBuildModelThread_t(const buildRequest_t& request, buildEnvironment_t environment);
  // A build of the same request beside setUp, which must be set up: it slices through
  // setUp's slicer preparation and path builder, read-only, and copies none of the models.
  // Made on setUp's thread; setUpLayerDriver then finishes it on its own.
  qvBuildModelThread_t(qvBuildModelThread_t& setUp, buildEnvironment_t environment);
  // A derived build that was started waits in its own destructor: its overrides run on the
  // thread until it ends.
  virtual ~qvBuildModelThread_t();
  qvBuildModelThread_t(const qvBuildModelThread_t&) = delete;
  qvBuildModelThread_t& operator=(const qvBuildModelThread_t&) = delete;

  [[noreturn]] virtual void throwError(const std::wstring& text);
  virtual void startSession() {}
  virtual bool prepare() { return true; }
  virtual bool waitForMachine() { return true; }
  virtual void reportProgress() {}
  virtual void checkJobRemoved() {}
  virtual void writeLayers(const std::vector<zsToolPaths_t>& layer) = 0;
  // The records of a layer just built, no longer needed by the build: one that keeps them
  // takes them rather than a copy.
  virtual void writeBuiltLayer(std::vector<zsToolPaths_t>&& layer) { writeLayers(layer); }
  virtual void showStatusProgram() {}
  virtual void endSession();
  // 0, or the code of a fault that escaped the run.
  virtual int threadBody();
  virtual void run();
  virtual void sliceRemainingLayers();
  virtual std::wstring getErrorText() const { return {}; }
  virtual std::wstring getStatusText() const { return {}; }
  virtual bool isStatusProgramShown() const { return false; }
  virtual void reportTimeEstimate(int, int) {}

  // Waits for a thread already started, then runs threadBody on a new one.
  void start();
  // Waits for the thread without limit.
  void wait();
  // Started and not yet ended.
  bool isThreadRunning() const { return thread.isRunning(); }
  void setPriority(int level);
  void cancel() { cancelEvent->set(); }
  bool isCancelled() const { return cancelEvent->isSet(); }
  int progressPercent() const;
  int priorityLevel() const;

  void buildLayers();
  // The part of buildLayers that is the build's own: the layer driver and its stages.
  void setUpLayerDriver();
  void buildNextLayer();
  // Builds the layer whatever was built before it: a layer that shares its group's paths
  // gets the group's windows filled first, without handing them over. With
  // replaySkippedPlanning, the planning of skipped layers that later layers depend on is
  // done first, so that the layer comes out as in a build of every layer in turn.
  void buildLayerOutOfTurn(int layer);
  bool replaySkippedPlanning = false;
  // Plans, or takes from the shared ledger, the next layer before `before` past those
  // planned whose planning carries state on, for the builds that start their layers from it
  // later; false when none is left. A layer built afterwards starts from the ledger's state.
  bool planNextCarryingLayer(int before);
  // Plans, both ways, the pairs of windows that start at the layer or before it and that
  // nobody has planned in turn, the nearest first, so that the state before the layer comes
  // from a few look-ups instead of a chain of plannings. A block of layers that starts with
  // a pair plans its own pair first, from the records it goes on to use.
  void planPairsThrough(int layer);
  // A window that sets the stroke and the toggle window after it, by their first layers, and
  // the last layer before them whose planning carries state on (0 for none).
  struct windowPair_t {
    int first, second, before;
  };
  // The pairs that start at the layer or before it, in rising order.
  std::vector<windowPair_t> windowPairsThrough(int last) const;
  // Hands over a layer built by another build of the same request, as the layer step
  // hands over its own, write writing it.
  void handOverLayer(int layer, const std::function<void()>& write);
  // The serpentine of straight lines that layer 1 carries, drawn with the largest tool.
  segmentPath_t firstLayerFill() const;

  double largestToolRadius = 0.0;
  int largestToolIndex = 0;
  int primerWindow = 1;
  toolsList_t tools;
  std::unique_ptr<layerDriver_t> driver;
  // Shared read-only with the workers' builds once set up.
  std::shared_ptr<Big3dMachine> builder;
  // The models' triangles placed on the table, binned by the set-up.
  std::vector<triangle3d_t> setUpTriangles;
  std::vector<segmentPath_t> cutsWindow;
  std::vector<segmentPath_t> additionalCutsWindow;
  std::vector<segmentPath_t> toolPathWindow;
  buildRequest_t request;
  qvSlicingConfig_t config;
  qvModelsContainer slicedModels;
  std::unique_ptr<layerSlicer_t> slicerGroup;
  int currentLayer = 1;
  int layerCount = 0;
  box3d_t modelsBox;
  double layerThickness = 0.0;
  box3d_t tableBox;
  // Layers are built on this many threads, each with a build of its own.
  int layerThreads;
  // The corners of the layer driver's box.
  vec2d_t driverMin, driverMax;

 protected:
  void log(const std::wstring& line) const;
  void post(uint32_t message);
  static int faultCode(const std::exception_ptr& fault);

  buildEnvironment_t environment;
  std::shared_ptr<qvplatform::event_t> cancelEvent;
  mutable qvplatform::sharedCriticalSection_t lock;
  int progress = 0;
  int priority = 1;

 protected:
  void applyPriority(int level);
  static int nicenessOf(int level);
  // The layer count buildLayers will find, the start-up height aside; 0 for one it refuses.
  int expectedLayerCount() const;
  // The count as the build keeps it, when a printer builds that many layers: at most the
  // thinnest layers stacked to the table's height. None for more, or for no number; a count
  // below 0 is no layers.
  std::optional<int> buildableLayerCount(double count) const;
  // One more build of this request on a thread of its own, set up beside this one, for the
  // layers of the plan; it follows this build's priority. Once this build is set up, the
  // worker's build is made beside it instead of setting itself up, and with text makes text
  // of its layers.
  void startWorker(layerPlan_t plan, size_t ahead, bool idle, layerText_t text = {});
  // Stops the workers after the layers in hand; threadBody does it at the latest.
  void endWorkers();

  // Set and reset on the build's thread, read under the lock by others.
  std::vector<std::unique_ptr<layerPathsWorker_t>> workers;
  // While set the layer step builds a layer ahead of its turn: its records go to
  // writeBuiltLayer, with no progress, job check or status program, which come with its turn.
  bool buildingAhead = false;

 private:
  bool recomputeWindows(int layer, bool last);

  qvplatform::threadHandle_t thread;
  int threadId = 0;
  void replayPlanningBefore(int layer);
  // Whether the layer recomputes its window and its planning leaves state for later layers.
  bool carriesPlanning(int layer) const;
  // The state of the skipped layer that carries it on: the ledger's, or planned here.
  void planSkipped(int layer);
  // The planning state as it stands before the layer, after planning ahead went past it.
  void rewindPlanningTo(int layer);

  // The layer the windows were last computed for; -1 before any.
  int windowLayer = -1;
  // The last layer whose tool paths were planned; 0 before any.
  int plannedLayer = 0;
  // While set the layer step fills its windows and hands nothing over.
  bool primingWindows = false;
};
