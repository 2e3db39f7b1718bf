/*
 * Connects STL streams with the model container: reading wraps the facets found in one model, and
 * writing clones the job's models and hands their triangles and placements to the binary or ASCII
 * writer.
 */
#include "stlFile.h"

#include "stlReader.h"
#include "stlWriter.h"

namespace {

class placedModelSource_t : public stlMeshSource_t {
 public:
  // Only a reference is kept, so the model has to outlive this source.
  explicit placedModelSource_t(const qvModel3D& model) : model(model) {}
  size_t triangleCount() const override { return model.getTriangleCount(); }
  triangle3d_t triangle(size_t j) const override { return model.getTriangle(j); }
  const matrix4d_t& placement() const override { return model.placement().matrix(); }

 private:
  const qvModel3D& model;
};

}  // namespace

qvModelsContainer qvSTLFile::read(std::istream& in, uint64_t length) {
  stlTriangles_t read = readStlFacets(in, length, *this);
  qvModelsContainer job;
  // A binary file fills facets and an ASCII one fills triangles, so the file held nothing only if
  // both are empty.
  if (read.triangles.empty() && read.facets.empty()) return job;
  qvModel3D model = read.binary ? qvModel3D(std::move(read.facets), 0.0)
                                : qvModel3D(std::move(read.triangles), 0.0);
  model.setSourceHadErrors(read.repaired());
  model.updateBounds();
  job.addModel(model);
  return job;
}

void qvSTLFile::write(std::ostream& out, const qvModelsContainer& job, int mode,
                      const imageBuffer_t&) {
  const std::vector<qvModel3D*> models = job.getModels();
  const qvModelList_t clones = cloneModels({models.begin(), models.end()});
  std::vector<placedModelSource_t> sources;
  sources.reserve(clones.size());
  for (const auto& model : clones)
    if (model) sources.emplace_back(*model);
  std::vector<const stlMeshSource_t*> meshes;
  // The pointers are taken once sources has its final size; growing it afterwards could move the
  // elements and leave them dangling.
  for (const placedModelSource_t& source : sources) meshes.push_back(&source);
  if (mode == binaryMode)
    writeStlBinary(out, meshes, *this);
  else
    writeStlAscii(out, meshes, *this);
}
