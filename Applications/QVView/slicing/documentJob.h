#pragma once
// The job of a workbench document: what every road to a machine job builds (Build To File,
// the slicing server with its machine builds, the build-time estimates, the benchmarks), so
// that each builds the job the workbench shows.

#include <string>

#include "buildRequest.h"
#include "openPlacement.h"
#include "slicingConfig.h"

// The document's safe margin on its models: the strip margin of the application's slicing
// configuration. An open places new models by it, and a build keeps the strip within it.
void stampDocumentMargin(qvModelsContainer& models, const qvSlicingConfig_t& applicationConfig);

// The document's models as its views leave them after every change: stamped with the margin,
// their box made anew, and the peeling cuts fitted to them again (a cut that no longer fits
// goes).
void refreshDocumentModels(qvModelsContainer& models, const qvSlicingConfig_t& applicationConfig);

// The models of a model or job file as the workbench opens it into a new document. Empty when
// the file holds no model; throws as the file readers do (unknownFileFormat_ex for a file of
// no known kind).
qvModelsContainer openDocumentFile(const std::wstring& path, const qvSlicingConfig_t& applicationConfig,
                                   const openEnvironment_t& environment);

// The build request of the document's models for the job: a copy of them refreshed as the
// document refreshes its own; they are sliced with their own configuration (Build Model gives
// the document's container the build's).
buildRequest_t documentJob(const qvModelsContainer& document, const qvSlicingConfig_t& applicationConfig,
                           const buildJob_t& job);
