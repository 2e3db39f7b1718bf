#include "timeEstimateDocument.h"

#include <cmath>

#include "fileThread.h"
#include "machineParamTable.h"

namespace {

constexpr int timeDocModelOffsetYIndex = 236;
constexpr int timeDocFeedMoreIndex = 448;

int32_t timeDocParamDefault(int hint, const wchar_t* name) {
  const machineParam_t* entry = findParamByName(hint, name);
  return entry != nullptr ? entry->getDefault() : 0;
}

}  // namespace

bool timeEstimateDocument_t::open(const std::wstring& path) {
  openFileThread_t loader(&models, nullptr);
  if (!loader.start(path)) return false;
  loader.wait();
  return loader.errorText().empty() && !models.getModels().empty();
}

void timeEstimateDocument_t::refreshModelsInfo() {
  models.updateBounds();
  modelsBox = models.getBoundingBox();
  models.refitCuts();
}

double timeEstimateDocument_t::layerThickness() const {
  const auto& materials = models.slicingConfig().materials.value;
  return materials.empty() ? 0.0 : materials.front().thickness;
}

unsigned timeEstimateDocument_t::layerCount() {
  const double thickness = layerThickness();
  if (modelsBox.isEmpty() || thickness <= 0.0) return 1;
  return static_cast<unsigned>(std::floor(modelsBox.maxCorner().z / thickness)) + 1;
}

int64_t timeEstimateDocument_t::estimateMaterialUse() {
  const double lowY = modelsBox.isEmpty() ? 0.0 : modelsBox.minCorner().y;
  const double highY = modelsBox.isEmpty() ? 0.0 : modelsBox.maxCorner().y;
  const auto centre = static_cast<int64_t>(((lowY + highY) / 2.0 + 5.0) * 1000000.0);
  const int64_t perLayer = centre + timeDocParamDefault(timeDocModelOffsetYIndex, L"Model Offset Y") +
                           timeDocParamDefault(timeDocFeedMoreIndex, L"Feed more (with glue)");
  const double layers = static_cast<double>(layerCount());
  return static_cast<int64_t>(static_cast<double>(perLayer) * 1e-6 * layers * 100000.0 * 5.780346820809249e-9);
}
