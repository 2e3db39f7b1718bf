#pragma once
// The job a workbench with its default settings builds of a model file: opened as its
// document opens it, then Build To File. qvstltozs and the build benchmarks time this job.

#include <filesystem>
#include <string>
#include <vector>

#include "buildRequest.h"
#include "triangle3d.h"

// The job of the model file, written to the ZS file out (none: no file).
buildRequest_t workbenchJob(const std::filesystem::path& modelFile, const std::filesystem::path& out);

// The triangles as a binary STL file, as a modelling program hands them over.
void writeStlFile(const std::vector<triangle3d_t>& triangles, const std::filesystem::path& file);

// The job of the triangles saved as the binary STL file name.stl in a scratch folder.
buildRequest_t workbenchJobOf(const std::vector<triangle3d_t>& triangles, const std::string& name,
                              const std::filesystem::path& out);
