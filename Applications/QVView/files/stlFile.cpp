#include "stlFile.h"

#include "stlReader.h"
#include "stlWriter.h"

namespace {

class placedModelSource_t : public stlMeshSource_t {
 public:
  explicit placedModelSource_t(const qvModel3D& model) : model(model) {}
  size_t triangleCount() const override { return model.getTriangleCount(); }
  triangle3d_t triangle(size_t j) const override { return model.getTriangle(j); }
  const matrix4d_t& placement() const override { return model.placement().matrix(); }

 private:
  const qvModel3D& model;
};

}  // namespace

qvModelList_t qvSTLFile::read(std::istream& in, uint64_t length) {
  stlTriangles_t read = readStlTriangles(in, length, *this);
  qvModelList_t models;
  if (read.triangles.empty()) return models;
  auto model = std::make_unique<qvModel3D>(std::move(read.triangles), 0.0);
  model->setSourceHadErrors(read.repaired());
  model->updateBounds();
  models.push_back(std::move(model));
  return models;
}

void qvSTLFile::write(std::ostream& out, const std::vector<const qvModel3D*>& models, int mode,
                      const imageBuffer_t&) {
  const qvModelList_t clones = cloneModels(models);
  std::vector<placedModelSource_t> sources;
  sources.reserve(clones.size());
  for (const auto& model : clones)
    if (model) sources.emplace_back(*model);
  std::vector<const stlMeshSource_t*> meshes;
  for (const placedModelSource_t& source : sources) meshes.push_back(&source);
  if (mode == binaryMode)
    writeStlBinary(out, meshes, *this);
  else
    writeStlAscii(out, meshes, *this);
}
