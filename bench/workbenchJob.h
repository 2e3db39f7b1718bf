#pragma once
// The job a workbench with its default settings builds of a model file: opened as its
// document opens it, then Build To File. qvstltozs and the build benchmarks time this job.

#include <filesystem>
#include <string>
#include <vector>

#include "buildRequest.h"
#include "slicingConfig.h"
#include "triangle3d.h"

// The job of the model file, written to the ZS file out (none: no file), by a workbench
// with the slicing configuration given (by default a new user's); its builds take the same
// configuration as their current one.
buildRequest_t workbenchJob(const std::filesystem::path& modelFile, const std::filesystem::path& out,
                            const qvSlicingConfig_t& configuration = qvSlicingConfig_t());

// The slicing configuration a workbench loads from the file at its start.
qvSlicingConfig_t loadedSlicingConfig(const std::filesystem::path& file);

// The triangles as a binary STL file, as a modelling program hands them over.
void writeStlFile(const std::vector<triangle3d_t>& triangles, const std::filesystem::path& file);

// The job of the triangles saved as the binary STL file name.stl in a scratch folder.
buildRequest_t workbenchJobOf(const std::vector<triangle3d_t>& triangles, const std::string& name,
                              const std::filesystem::path& out);
