/*
 * Puts a chosen slicing configuration into effect; the margin is recomputed before the save and
 * the callback runs last, so documents find the finished values in current.
 */
#include "slicingConfigChange.h"

std::wstring slicingConfigPath(const std::wstring& dataFolder) { return dataFolder + L"/Slicer.slccfg"; }

void applySlicingConfig(qvSlicingConfig_t& current, const qvSlicingConfig_t& chosen,
                        const std::wstring& dataFolder, const std::function<void()>& tellOpenDocuments) {
  current = chosen;
  current.recomputeStripMargin();
  current.save(slicingConfigPath(dataFolder));
  if (tellOpenDocuments) tellOpenDocuments();
}
