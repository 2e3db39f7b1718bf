#pragma once
// Job files: the models on the table with their meshes, placements, peeling cuts, preview,
// slicing configuration and wireframe angle; version 2 and the older version 1.

#include "qvFile.h"
#include "qvmStream.h"
#include "slicingConfig.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

// A job that its file cannot hold: a coordinate or matrix entry that no float holds, or a
// wireframe angle that is not finite. Refused before anything is written.
class unwritableJob_ex : public std::runtime_error {
 public:
  unwritableJob_ex();
};

class qvQVMFile : public qvFile {
 public:
  explicit qvQVMFile(const qvplatform::sharedCriticalSection_t& ownerLock);
  ~qvQVMFile() override;

  // Either form, either version. Every malformed file is "Unknown file format.".
  qvModelsContainer read(std::istream& in, uint64_t length) override;
  // textMode writes the text form, any other mode the binary one. A stream that fails while
  // it is written is "Unable to write to file"; a job the form cannot hold is unwritableJob_ex.
  void write(std::ostream& out, const qvModelsContainer& job, int mode,
             const imageBuffer_t& preview) override;

  // The number after "QVM VERSION" in the last file read; 1 when it had none.
  double formatVersionRead() const { return versionRead_; }

 protected:
  // The reader without the translation of its errors: each keeps its own text.
  qvModelsContainer readRecords(std::istream& in, uint64_t length);
  // unwritableJob_ex for a job that the file cannot hold, in either form.
  void requireWritable(const qvModelsContainer& job, int mode) const override;

  virtual void writeSlicingConfig(qvmStreamWriter_t& out, const qvSlicingConfig_t& config);
  virtual void writeWireframeAngle(qvmStreamWriter_t& out, double angle);
  virtual double formatVersion() const { return 2.0; }
  // models: the job's models in the order they were written.
  virtual void writeCuts(qvmStreamWriter_t& out, const qvModelsContainer& job,
                         const std::vector<const qvModel3D*>& models);
  virtual bool isCurrentVersion() const { return true; }

 private:
  using cutPoints_t = std::array<vec3d_t, 3>;

  qvModelsContainer readJob(qvmStreamReader_t& in, uint64_t length);
  void readHeader(qvmStreamReader_t& in);
  void readPreview(qvmStreamReader_t& in);
  void readSlicingConfig(qvmStreamReader_t& in);
  void readWireframeAngle(qvmStreamReader_t& in);
  void readIcon(qvmStreamReader_t& in);
  bool readSolid(qvmStreamReader_t& in, uint64_t length);
  void readPlacements(qvmStreamReader_t& in, bool mirrored);
  bool readPlacement(qvmStreamReader_t& in, bool mirrored);
  bool readCut(qvmStreamReader_t& in);
  bool readLabel(qvmStreamReader_t& in);
  // LABEL and ACP records in any order; how many there were.
  int readLabelsAndCuts(qvmStreamReader_t& in);
  bool readGroup(qvmStreamReader_t& in);
  void addModel(const matrix4d_t& placement, bool mirrored);

  bool newTriangles_ = false;
  std::vector<triangle3d_t> triangles_;
  qvModelsContainer job_;
  std::unique_ptr<qvModel3D> currentModel_;
  std::vector<cutPoints_t> pendingCuts_;
  double versionRead_ = 1.0;
  qvSlicingConfig_t slicingConfig_;
};

// Version 1: no slicing configuration and no wireframe angle; placements only with more than
// one model; a single model's cuts in its own coordinates, unless its placement cannot take
// them back there (a singular one): then they are written as for several models.
class qvOldQVMFile : public qvQVMFile {
 public:
  using qvQVMFile::qvQVMFile;

 protected:
  void writeSlicingConfig(qvmStreamWriter_t&, const qvSlicingConfig_t&) override {}
  void writeWireframeAngle(qvmStreamWriter_t&, double) override {}
  double formatVersion() const override { return 1.0; }
  void writeCuts(qvmStreamWriter_t& out, const qvModelsContainer& job,
                 const std::vector<const qvModel3D*>& models) override;
  bool isCurrentVersion() const override { return false; }

 private:
  // The cuts' points in the coordinates of a model placed so, when the placement takes every
  // one back to where it is (to a millionth of its size); false when some do not come back.
  static bool cutsInModelCoordinates(const matrix4d_t& placement,
                                     const std::vector<qvPeelingCut3D*>& cuts,
                                     std::vector<triangle3d_t>& inModel);
};
