#include "jobMeasures.h"

#include <cmath>
#include <limits>

#include "machineParamTable.h"

namespace {

constexpr int jobMeasureModelOffsetYIndex = 236;
constexpr int jobMeasureFeedMoreIndex = 448;

int32_t jobMeasureParamDefault(int hint, const wchar_t* name) {
  const machineParam_t* entry = findParamByName(hint, name);
  return entry != nullptr ? entry->getDefault() : 0;
}

}  // namespace

unsigned jobLayerCount(const box3d_t& models, double thickness) {
  if (models.isEmpty() || !(thickness > 0.0)) return 1;
  // The configuration takes any thickness: a count past what an unsigned holds is shown as the
  // most it holds (the build itself refuses such a job), and none below the table as none.
  const double layers = std::floor(models.maxCorner().z / thickness) + 1;
  if (!(layers > 0)) return 0;
  return layers < static_cast<double>(std::numeric_limits<unsigned>::max()) ? static_cast<unsigned>(layers)
                                                                               : std::numeric_limits<unsigned>::max();
}

int64_t jobMaterialUse(const box3d_t& models, double thickness) {
  const double lowY = models.isEmpty() ? 0.0 : models.minCorner().y;
  const double highY = models.isEmpty() ? 0.0 : models.maxCorner().y;
  const auto centre = static_cast<int64_t>(((lowY + highY) / 2.0 + 5.0) * 1000000.0);
  const int64_t perLayer = centre + jobMeasureParamDefault(jobMeasureModelOffsetYIndex, L"Model Offset Y") +
                           jobMeasureParamDefault(jobMeasureFeedMoreIndex, L"Feed more (with glue)");
  const double layers = static_cast<double>(jobLayerCount(models, thickness));
  return static_cast<int64_t>(static_cast<double>(perLayer) * 1e-6 * layers * 100000.0 * 5.780346820809249e-9);
}
