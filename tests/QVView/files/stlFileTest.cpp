/*
 * Checks how a model file is opened and saved: the reader is chosen from the path, STL text is
 * parsed into a placed model, and models are written out and read back. Most tests put a small
 * file in a scratch folder of their own, open it through a reader built on a shared lock, then
 * look at the container of models or at the error thrown. A tetrahedron with whole-number corners
 * supplies most of the geometry, so triangle counts and bounds can be compared exactly.
 */
#include <gtest/gtest.h>

#include "placementSupport.h"
#include "stlFile.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

#include <filesystem>
#include <fstream>

namespace {

using qvplatform::sharedCriticalSection_t;
using qvtest::translation;

// A closed tetrahedron with outward faces, moved by the offset.
std::vector<triangle3d_t> tetrahedron(const vec3d_t& at) {
  const vec3d_t v[4] = {at, at + vec3d_t{1, 0, 0}, at + vec3d_t{0, 1, 0}, at + vec3d_t{0, 0, 1}};
  // Neighbouring faces run along their shared edge in opposite directions, which keeps the surface
  // consistently oriented: face 0 goes from corner 0 to 2, face 2 from 2 to 0. Reordering one
  // triple would turn that face inward.
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::vector<triangle3d_t> t(4);
  for (int f = 0; f < 4; ++f) t[f].set(v[faces[f][0]], v[faces[f][1]], v[faces[f][2]]);
  return t;
}

// Each pointer is dereferenced, so none may be null.
qvModelsContainer containerOf(std::initializer_list<const qvModel3D*> models) {
  qvModelsContainer job;
  for (const qvModel3D* model : models) job.addModel(*model);
  return job;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps each newline as one byte on every platform, so the file size equals the
  // text's length. The temporary stream closes at the end of the statement, so the file is
  // complete before a reader opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the message of the error that opening throws, or "no error". An exception not derived
// from std::runtime_error passes through and fails the calling test.
std::string openError(const std::filesystem::path& path) {
  sharedCriticalSection_t lock;
  qvSTLFile file(lock);
  try {
    file.open(qvtest::widePath(path));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(createFileObject, picksTheReaderByExtensionWhateverItsCase) {
  sharedCriticalSection_t lock;
  for (const wchar_t* path : {L"part.stl", L"/models/PART.STL", L"part.Stl", L"a.b/c.stl"}) {
    std::unique_ptr<qvFile> file = createFileObject(path, lock);
    EXPECT_NE(dynamic_cast<qvSTLFile*>(file.get()), nullptr) << path;
  }
  // Only the ending after the last dot of the file name may count: "part.stl.bak" ends in
  // something else, and the dot in "a.b/model" belongs to the folder.
  for (const wchar_t* path :
       {L"part.stlx", L"part.stl.bak", L"a.b/model", L"model", L"", L"part.zs"})
    EXPECT_EQ(createFileObject(path, lock), nullptr) << path;
}

TEST(qvFile, missingFileIsUnableToOpen) {
  EXPECT_EQ(openError(qvtest::makeScratchDir("missing") / "none.stl"), "Unable to open file");
}

TEST(qvFile, emptyFileOpensAndFailsOnItsFirstRecord) {
  const auto path = qvtest::makeScratchDir("empty") / "empty.stl";
  writeText(path, "");
  EXPECT_EQ(openError(path), "Bad STL file (expecting solid)");
}

TEST(qvFile, openTellsTheFileSizeAndGivesOnePlacedModel) {
  const auto path = qvtest::makeScratchDir("one") / "one.stl";
  std::string text = "solid t\n";
  for (const triangle3d_t& t : tetrahedron({2, 3, 4})) {
    text += "facet normal 0 0 0\nouter loop\n";
    for (const vec3d_t& v : {t.p0, t.p1, t.p2})
      text += "vertex " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
              std::to_string(v.z) + "\n";
    text += "endloop\nendfacet\n";
  }
  text += "endsolid t\n";
  writeText(path, text);

  sharedCriticalSection_t lock;
  qvSTLFile file(lock);
  const qvModelsContainer job = file.open(qvtest::widePath(path));
  const std::vector<qvModel3D*> models = job.getModels();
  // Holds only because the text was written in binary mode, without newline translation.
  EXPECT_EQ(file.getProgress().total, text.size());
  // Stops the test here if the count is wrong, as the lines below index the first model.
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]->getTriangleCount(), 4u);
  EXPECT_EQ(models[0]->name(), "");
  EXPECT_FALSE(models[0]->sourceHadErrors());
  // The file lists twelve separate vertices for four corners. No border edges means that equal
  // vertices were joined, so that each edge has a neighbour.
  EXPECT_TRUE(models[0]->geometry()->mesh().borderEdges().empty());
  const box3d_t box = models[0]->getBoundingBox();
  // The tetrahedron starts at (2, 3, 4) and has legs of length 1, so x starts at 2 and z ends at 4
  // + 1 = 5.
  EXPECT_EQ(box.minCorner().x, 2.0);
  EXPECT_EQ(box.maxCorner().z, 5.0);
}

TEST(qvFile, fileWithoutFacetsGivesNoModel) {
  const auto path = qvtest::makeScratchDir("none") / "none.stl";
  writeText(path, "solid nothing\nendsolid nothing\n");
  sharedCriticalSection_t lock;
  qvSTLFile file(lock);
  EXPECT_TRUE(file.open(qvtest::widePath(path)).getModels().empty());
}

TEST(qvFile, repeatedFacetMarksTheModel) {
  const auto path = qvtest::makeScratchDir("rep") / "rep.stl";
  std::filesystem::copy_file(qvtest::dataFile("stl_ascii_repeated_facet.stl"), path);
  sharedCriticalSection_t lock;
  qvSTLFile file(lock);
  const qvModelsContainer job = file.open(qvtest::widePath(path));
  const std::vector<qvModel3D*> models = job.getModels();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(models[0]->sourceHadErrors());
}

TEST(qvFile, abortSetBeforeOpenStopsTheReader) {
  const auto path = qvtest::makeScratchDir("abort") / "abort.stl";
  std::filesystem::copy_file(qvtest::dataFile("assimp/Spider_binary.stl"), path);
  sharedCriticalSection_t lock;
  qvSTLFile file(lock);
  // The request comes before open, so open must not clear it when it starts.
  file.abort();
  EXPECT_THROW(file.open(qvtest::widePath(path)), fileIOaborted_ex);
}

TEST(qvFile, twoPlacedModelsSaveAsOneSolidAndOpenAgain) {
  qvModel3D first(tetrahedron({0, 0, 0}), 0.0);
  // Both models have the same local triangles and differ only in placement, so the bounds read
  // back show whether saving applied it.
  first.setPlacement(translation(10, 0, 0));
  qvModel3D second(tetrahedron({0, 0, 0}), 0.0);
  second.setPlacement(translation(0, 20, 5));
  const auto folder = qvtest::makeScratchDir("save");

  for (const int mode : {qvFile::binaryMode, qvFile::textMode}) {
    const auto path = folder / (mode == qvFile::binaryMode ? "b.stl" : "a.stl");
    sharedCriticalSection_t lock;
    qvSTLFile writer(lock);
    writer.save(qvtest::widePath(path), containerOf({&first, &second}), mode, imageBuffer_t());
    if (mode == qvFile::binaryMode) {
      // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle: 84 + 8 * 50
      // = 484.
      EXPECT_EQ(std::filesystem::file_size(path), 84u + 8 * 50);
    }

    qvSTLFile reader(lock);
    const qvModelsContainer job = reader.open(qvtest::widePath(path));
    const std::vector<qvModel3D*> models = job.getModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->getTriangleCount(), 8u);
    // The first model spans x 10 to 11 and y 0 to 1, the second x 0 to 1, y 20 to 21 and z 5 to 6.
    // The joint box therefore reaches (11, 21, 6).
    const box3d_t box = models[0]->getBoundingBox();
    EXPECT_EQ(box.minCorner().x, 0.0);
    EXPECT_EQ(box.maxCorner().x, 11.0);
    EXPECT_EQ(box.minCorner().y, 0.0);
    EXPECT_EQ(box.maxCorner().y, 21.0);
    EXPECT_EQ(box.maxCorner().z, 6.0);
    EXPECT_TRUE(models[0]->geometry()->mesh().borderEdges().empty());
  }
}

TEST(qvFile, savingIntoMissingFolderIsUnableToWrite) {
  qvModel3D model(tetrahedron({0, 0, 0}), 0.0);
  sharedCriticalSection_t lock;
  qvSTLFile writer(lock);
  // Only the scratch folder is made, not "missing" inside it, so the file cannot be created.
  const auto path = qvtest::makeScratchDir("nofolder") / "missing" / "m.stl";
  try {
    writer.save(qvtest::widePath(path), containerOf({&model}), qvFile::binaryMode, imageBuffer_t());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to write to file");
  }
}

TEST(qvFile, cloneModelsKeepsOrderAndNulls) {
  qvModel3D a(tetrahedron({0, 0, 0}), 0.0);
  a.setName("a");
  const qvModelList_t clones = cloneModels({&a, nullptr});
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_EQ(clones[0]->name(), "a");
  // The clone refers to the same geometry as its source instead of a copy of the mesh.
  EXPECT_EQ(clones[0]->geometry(), a.geometry());
  EXPECT_EQ(clones[1], nullptr);
}

// Test meshes of the Open Asset Import Library (BSD-3-clause, see tests/data/assimp/LICENSE).
TEST(qvFile, realMeshesOpenAsClosedModels) {
  struct {
    const char* file;
    bool binary;
  } const meshes[] = {
      {"assimp/Spider_binary.stl", true},
      {"assimp/sphereWithHole.stl", false},
  };
  for (const auto& mesh : meshes) {
    sharedCriticalSection_t lock;
    qvSTLFile file(lock);
    const qvModelsContainer job = file.open(qvtest::widePath(qvtest::dataFile(mesh.file)));
    const std::vector<qvModel3D*> models = job.getModels();
    ASSERT_EQ(models.size(), 1u) << mesh.file;
    EXPECT_GT(models[0]->getTriangleCount(), 100u) << mesh.file;
    // Holds for a source with holes too, since building the model fills them.
    EXPECT_TRUE(models[0]->geometry()->mesh().borderEdges().empty()) << mesh.file;
    EXPECT_FALSE(models[0]->getBoundingBox().isEmpty()) << mesh.file;
  }
}

}  // namespace
