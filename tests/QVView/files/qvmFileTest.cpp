/*
 * Tests the reading and writing of QVM job files, in text and binary form and in format versions 1
 * and 2. Most tests build a small job from two tetrahedra, write it to a string and compare it
 * with a golden file or read it back; others feed hand-made bytes to the reader to pin down its
 * error texts and limits. Errors are looked at in two ways, through readRecords() with its
 * position and detail, and through read() with the one text the caller gets. The golden files
 * depend on the random seed being set before the meshes are built, because the models shuffle
 * their triangles.
 */
#include <gtest/gtest.h>

#include "fileThread.h"
#include "fileWorkerSupport.h"
#include "hexListing.h"
#include "placementSupport.h"
#include "qvmFile.h"
#include "randomGenerator.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <sstream>

namespace {

using qvplatform::sharedCriticalSection_t;
using qvtest::translation;

// Turns the listing's bytes into a std::string, so that they compare directly with what written()
// returns, zero bytes included.
std::string hexBytes(const std::string& dataFile) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile(dataFile);
  return {bytes.begin(), bytes.end()};
}

// Builds the four faces from a table of corner indices; each row leaves out one corner, as {0, 2,
// 1} leaves out corner 3. The corner order gives outward normals when corner 3 lies on the side
// from which 0, 1, 2 run counterclockwise. For the second mesh of twoMeshes() the first face then
// points down, along -z. Changing the rows or their order changes the golden files' contents.
std::vector<triangle3d_t> tetrahedron(const vec3d_t (&v)[4]) {
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::vector<triangle3d_t> t(4);
  for (int f = 0; f < 4; ++f) t[f].set(v[faces[f][0]], v[faces[f][1]], v[faces[f][2]]);
  return t;
}

// Two meshes whose triangle order (the models shuffle what they are given) the golden files
// were written for.
struct meshes_t {
  std::unique_ptr<qvModel3D> a;
  std::unique_ptr<qvModel3D> b;
};

meshes_t twoMeshes() {
  const vec3d_t a[4] = {{0.0001, 0, 0}, {10, 0, 0}, {0, 123.456789, 0}, {-1.00048828125, 0, 5}};
  const vec3d_t b[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  // The seed must come before both constructors, and the first mesh must be built before the
  // second, so that the shuffles see the same random numbers on each run.
  qvplatform::randomSeed(1);
  meshes_t m;
  m.a = std::make_unique<qvModel3D>(tetrahedron(a), 0.0);
  m.b = std::make_unique<qvModel3D>(tetrahedron(b), 0.0);
  // The first triangle of each mesh serves as a fingerprint of the shuffle. With this seed it is
  // face {0, 2, 1} for the first mesh and face {1, 2, 3} for the second. A mismatch is reported
  // here, which explains the golden file differences that would follow.
  const triangle3d_t firstOfA = m.a->getTriangle(0);
  const triangle3d_t firstOfB = m.b->getTriangle(0);
  EXPECT_TRUE(firstOfA.p1.equals(a[2]) && firstOfA.p2.equals(a[1]))
      << "the meshes' order changed: the golden files no longer fit";
  EXPECT_TRUE(firstOfB.p0.equals(b[1]) && firstOfB.p2.equals(b[3]))
      << "the meshes' order changed: the golden files no longer fit";
  return m;
}

imageBuffer_t threeBytePreview() {
  const uint8_t bytes[] = {0xff, 0xd8, 0x05};
  imageBuffer_t preview;
  preview.assign(bytes, 3, L"JPG");
  return preview;
}

// Models A, B (own mesh, mirrored) and a copy of A, in that order, with one cut.
qvModelsContainer threeModelJob(const meshes_t& m) {
  // Works on copies of the two models, so one meshes_t can supply several jobs. The copies still
  // share the mesh, which is what lets the writer store it once. B stands between A and its copy
  // on purpose: the file groups models by mesh, so they come back as A, copy of A, B.
  qvModelsContainer job;
  qvModel3D a = *m.a;
  job.addModel(a);
  qvModel3D b = *m.b;
  b.setMirrored(true);
  b.setPlacement(translation(-5.5, 0, 1.25));
  job.addModel(b);
  qvModel3D copyOfA = *m.a;
  copyOfA.setPlacement(translation(10, 20, 0));
  job.addModel(copyOfA);
  job.addCut(qvPeelingCut3D({1, 2, 0}, {1, 2, 10}, {31.5, 2, 10}));
  job.setWireframeValue(0.75);
  return job;
}

// Runs write() on a string stream, without the file handling of save(). Leaving out the preview
// passes an empty one.
std::string written(qvQVMFile& file, const qvModelsContainer& job, int mode,
                    const imageBuffer_t& preview = imageBuffer_t()) {
  std::ostringstream out;
  file.write(out, job, mode, preview);
  return out.str();
}

// Exposes the reader's own error texts.
class detailedReader_t : public qvQVMFile {
 public:
  using qvQVMFile::qvQVMFile;
  using qvQVMFile::readRecords;
};

// Returns the detailed text thrown by readRecords(), which read() would replace by a general one.
// When nothing is thrown it returns "no error", so a comparison with an expected text fails with a
// readable message.
std::string readError(const std::string& bytes) {
  sharedCriticalSection_t lock;
  detailedReader_t file(lock);
  std::istringstream in(bytes);
  try {
    file.readRecords(in, bytes.size());
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// Reads a job from bytes, giving their count as the total size. Pass a reader when the test needs
// its state afterwards, such as the preview or the format version; otherwise a local one is used
// and is gone on return.
qvModelsContainer readJob(const std::string& bytes, qvQVMFile* file = nullptr) {
  sharedCriticalSection_t lock;
  qvQVMFile own(lock);
  std::istringstream in(bytes);
  return (file ? *file : own).read(in, bytes.size());
}

// With the default tolerance of 0 the coordinates have to match exactly.
void expectPoint(const vec3d_t& p, double x, double y, double z, double tolerance = 0) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
  EXPECT_NEAR(p.z, z, tolerance);
}

// These pieces are joined into small text files. Their lengths matter to the error positions
// tested below: the header takes 33 bytes and the solid 63, so a record placed after both starts
// at byte 96.
const std::string kHeader2 = "HEADER QVM VERSION 2\r\nENDHEADER\r\n";
const std::string kSolid =
    "SOLID \r\n 0 0 0 1 0 0 0 1 0\r\n 0 0 0 0 0 1 1 0 0\r\n\r\nENDSOLID \r\n\r\n";
const std::string kIdentity =
    "MATRIX-SOLID-TO-TABLE \r\n 1 0 0 0\r\n 0 1 0 0\r\n 0 0 1 0\r\n 0 0 0 1\r\n";

TEST(qvmCoordinates, roundToAThousandTwentyFourthAndFillNineCharacters) {
  struct {
    double value;
    bool round;
    const char* text;
  } const cases[] = {
      {5.0, true, "  5.000000"},
      {-0.5, true, " -0.500000"},
      {123.456789, false, " 123.456789"},
      {0.0009765625, true, "  0.000977"},
      {0.0001, true, "  0.000000"},
      {-0.0001, true, "  0.000000"},
      {-1.00048828125, true, " -1.000977"},
      {1.00048828125, true, "  1.000977"},
      {2000000.0, true, " 2000000.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvm::formatCoordinate(c.value, c.round), c.text) << c.value;
  // The value times 1024 is -1024.5, and the half goes away from zero, to -1025/1024. The
  // formatted text shows just six decimals, so the exact result is checked separately.
  EXPECT_EQ(qvm::roundCoordinate(-1.00048828125), -1.0009765625);
}

// A triangle, a matrix and a cut are each refused as long as no header has been written, and the
// refused calls leave the stream empty.
TEST(qvmStreamWriter, recordsNeedTheHeaderFirst) {
  std::ostringstream out;
  qvmStreamWriter_t writer(out, true, true);
  try {
    writer.writeTriangle(triangle3d_t());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The text is compared letter by letter with the writer's, so a change on one side needs the
    // same change on the other.
    EXPECT_STREQ(e.what(), "fisrt do header");
  }
  EXPECT_THROW(writer.writeMatrix(matrix4d_t()), std::runtime_error);
  EXPECT_THROW(writer.writeCut({}, {}, {}), std::runtime_error);
  EXPECT_EQ(out.str(), "");
}

// Checks the binary layout byte by byte. A string is a four-byte little-endian length and its
// bytes, filled with zeros to a multiple of four: "abcde" is stored with length 8 in 12 bytes. The
// header is a marker plus such a string and ends at 24. The solid then has its marker at 24, 80
// spaces at 28, the triangle count at 108 and the triangles from 112, at 36 bytes each.
TEST(qvmStreamWriter, binaryStringsArePaddedToFourAndSolidsCountedAfterwards) {
  std::ostringstream out;
  {
    qvmStreamWriter_t writer(out, false, true);
    writer.writeString("abcde");
    writer.writeHeader("H");
    triangle3d_t t;
    t.set({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    writer.writeTriangle(t);
    writer.writeTriangle(t);
    // Left open: the writer closes it when it goes.
  }
  // The bytes are taken after the scope above has ended, because the count at offset 108 is known
  // only once the solid is closed. The stream must therefore be one the writer can go back in.
  const std::string bytes = out.str();
  // The expected strings are built with an explicit length, as they would otherwise end at their
  // first zero byte.
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x08\0\0\0abcde\0\0\0", 12));
  EXPECT_EQ(bytes.substr(12, 12), std::string("\x1bhdr\x04\0\0\0H\0\0\0", 12));
  EXPECT_EQ(bytes.substr(24, 4), "\x1bsol");
  EXPECT_EQ(bytes.substr(28, 80), std::string(80, ' '));
  EXPECT_EQ(bytes.substr(108, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(bytes.size(), 112u + 2 * 36);
  // 1.0 as a little-endian float.
  EXPECT_EQ(bytes.substr(112, 4), std::string("\0\0\x80\x3f", 4));
}

// Compares the whole text output, so any change in number format, record order or line ends shows
// up here.
TEST(qvmFile, versionTwoJobIsWrittenAsItsGoldenFile) {
  const meshes_t m = twoMeshes();
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  EXPECT_EQ(written(file, threeModelJob(m), qvFile::textMode, threeBytePreview()),
            qvtest::fileContents(qvtest::dataFile("qvm_v2_three_models.qvm")));
  // write() on its own leaves the progress at 99 percent.
  EXPECT_EQ(file.getProgress().percent, 99);
}

// Reads the same golden file that the test above compares against, so the two together tie the
// writer and the reader to one fixed text and not merely to each other.
TEST(qvmFile, versionTwoGoldenFileReadsBackModelsMatricesCutsPreviewAndConfiguration) {
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  const qvModelsContainer job =
      readJob(qvtest::fileContents(qvtest::dataFile("qvm_v2_three_models.qvm")), &file);
  EXPECT_EQ(file.formatVersionRead(), 2.0);

  const auto models = job.getModels();
  ASSERT_EQ(models.size(), 3u);
  // In the file's order: the mesh shared by two models first.
  EXPECT_EQ(models[0]->geometry(), models[1]->geometry());
  EXPECT_NE(models[0]->geometry(), models[2]->geometry());
  EXPECT_EQ(models[0]->getTriangleCount(), 4u);
  EXPECT_EQ(models[2]->getTriangleCount(), 4u);
  EXPECT_FALSE(models[0]->mirrored());
  EXPECT_FALSE(models[1]->mirrored());
  EXPECT_TRUE(models[2]->mirrored());
  // In memory the move of a placement is in column 3, while the file has it in the last row of its
  // four lines. The matrix is thus transposed between file and memory.
  const matrix4d_t& second = models[1]->placement().matrix();
  EXPECT_EQ(second.at(0, 3), 10.0);
  EXPECT_EQ(second.at(1, 3), 20.0);
  EXPECT_EQ(second.at(0, 0), 1.0);
  const matrix4d_t& third = models[2]->placement().matrix();
  EXPECT_EQ(third.at(0, 3), -5.5);
  EXPECT_EQ(third.at(2, 3), 1.25);
  // Written rounded to 1/1024.
  const box3d_t box = models[0]->getBoundingBox();
  // The text has six decimals, so the reader gets 123.457031 and not the 123.45703125 that the
  // rounding gave. In the same way the smallest x comes back as -1.000977.
  EXPECT_DOUBLE_EQ(box.maxCorner().y, 123.457031);
  EXPECT_DOUBLE_EQ(box.minCorner().x, -1.000977);

  const auto cuts = job.getCuts();
  ASSERT_EQ(cuts.size(), 1u);
  expectPoint(cuts[0]->placementPoints()[0], 1, 2, 0);
  expectPoint(cuts[0]->placementPoints()[2], 31.5, 2, 10);

  const imageBuffer_t preview = file.getPreview();
  ASSERT_EQ(preview.size, 3);
  EXPECT_EQ(preview.type, L"JPG");
  EXPECT_EQ(preview.bytes[0], 0xff);
  EXPECT_EQ(preview.bytes[2], 0x05);

  EXPECT_EQ(job.wireframeValue(), 0.75);
  // The job was given no slicing settings of its own, yet version 2 writes the default ones. After
  // reading they count as the job's own, with the same text as a default configuration.
  EXPECT_TRUE(job.hasOwnSlicingConfig());
  EXPECT_EQ(job.slicingConfig().text(), qvSlicingConfig_t().text());
}

// Changes two settings from different value types and expects both back from either form, which
// shows that the file's values are used and not the reader's defaults.
TEST(qvmFile, slicingConfigurationTravelsWithTheJob) {
  qvModelsContainer job;
  job.slicingConfig().stripLower.value = 12.5;
  job.slicingConfig().cachedLayers.value = 7;
  for (const int mode : {qvFile::textMode, qvFile::binaryMode}) {
    sharedCriticalSection_t lock;
    qvQVMFile writer(lock);
    const qvModelsContainer back = readJob(written(writer, job, mode));
    EXPECT_EQ(back.slicingConfig().stripLower.value, 12.5) << mode;
    EXPECT_EQ(back.slicingConfig().cachedLayers.value, 7) << mode;
    EXPECT_TRUE(back.hasOwnSlicingConfig());
  }
}

// The binary counterpart of the two golden file tests, without a stored file: what one object
// writes, another reads.
TEST(qvmFile, binaryJobReadsBack) {
  const meshes_t m = twoMeshes();
  sharedCriticalSection_t lock;
  qvQVMFile writer(lock);
  const std::string bytes =
      written(writer, threeModelJob(m), qvFile::binaryMode, threeBytePreview());
  ASSERT_EQ(bytes.substr(0, 4), "\x1bhdr");

  qvQVMFile reader(lock);
  const qvModelsContainer job = readJob(bytes, &reader);
  EXPECT_EQ(reader.formatVersionRead(), 2.0);
  const auto models = job.getModels();
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0]->geometry(), models[1]->geometry());
  EXPECT_TRUE(models[2]->mirrored());
  EXPECT_EQ(models[1]->placement().matrix().at(1, 3), 20.0);
  EXPECT_EQ(models[2]->placement().matrix().at(2, 3), 1.25);
  // The binary form keeps the coordinate as a float and does not round it to 1/1024. Near 123
  // floats lie about 7.6e-6 apart, so the error stays below 1e-5, whereas rounding to 1/1024 would
  // be off by about 2.4e-4.
  EXPECT_NEAR(models[0]->getBoundingBox().maxCorner().y, 123.456789, 1e-5);
  ASSERT_EQ(job.getCuts().size(), 1u);
  expectPoint(job.getCuts()[0]->placementPoints()[2], 31.5, 2, 10);
  const imageBuffer_t preview = reader.getPreview();
  ASSERT_EQ(preview.size, 3);
  EXPECT_EQ(preview.type, L"JPG");
  EXPECT_EQ(preview.bytes[1], 0xd8);
  EXPECT_EQ(job.wireframeValue(), 0.75);
  EXPECT_TRUE(job.hasOwnSlicingConfig());
}

// Both models use one mesh and differ in mirror flag and placement. The flag therefore has to be
// stored with each placed model; kept with the mesh, it would come back the same for both.
TEST(qvmFile, modelsSharingAMeshKeepTheirOwnMirrorFlags) {
  const meshes_t m = twoMeshes();
  qvModelsContainer job;
  qvModel3D plain = *m.a;
  qvModel3D mirrored = *m.a;
  mirrored.setMirrored(true);
  mirrored.setPlacement(translation(0, 30, 0));
  job.addModel(plain);
  job.addModel(mirrored);
  for (const int mode : {qvFile::textMode, qvFile::binaryMode}) {
    sharedCriticalSection_t lock;
    qvQVMFile writer(lock);
    const qvModelsContainer back = readJob(written(writer, job, mode));
    const auto models = back.getModels();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_FALSE(models[0]->mirrored()) << mode;
    EXPECT_TRUE(models[1]->mirrored()) << mode;
    EXPECT_EQ(models[1]->placement().matrix().at(1, 3), 30.0);
  }
}

// The search for SOLID also covers ENDSOLID and the matrix keyword, which contain it, so one check
// rules out the model records. The first cut must directly follow the wireframe line, which holds
// the default 0.99.
TEST(qvmFile, jobWithoutModelsKeepsItsCuts) {
  qvModelsContainer job;
  job.addCut(qvPeelingCut3D({0, 0, 0}, {0, 0, 5}, {4, 0, 5}));
  sharedCriticalSection_t lock;
  qvQVMFile writer(lock);
  const std::string text = written(writer, job, qvFile::textMode);
  EXPECT_EQ(text.find("SOLID"), std::string::npos);
  EXPECT_NE(text.find("WIREFRAME-ANGLE 0.990000\r\nACP "), std::string::npos);
  const qvModelsContainer back = readJob(text);
  EXPECT_TRUE(back.getModels().empty());
  ASSERT_EQ(back.getCuts().size(), 1u);
  expectPoint(back.getCuts()[0]->placementPoints()[2], 4, 0, 5);
}

// Version 1 stores the cuts of a single model in that model's coordinates. The placement moves by
// 10 along x, so the cut's first point (11, 2, 0) is stored as (1, 2, 0), and the reader adds the
// move again. Writing takes the old class, while the current class reads both versions.
TEST(qvmFile, versionOneSingleModelIsWrittenAsItsBinaryGoldenFile) {
  const meshes_t m = twoMeshes();
  qvModelsContainer job;
  qvModel3D b = *m.b;
  b.setPlacement(translation(10, 0, 0));
  job.addModel(b);
  job.addCut(qvPeelingCut3D({11, 2, 0}, {11, 2, 10}, {41.5, 2, 10}));
  sharedCriticalSection_t lock;
  qvOldQVMFile file(lock);
  const std::string bytes = written(file, job, qvFile::binaryMode);
  EXPECT_EQ(bytes, hexBytes("qvm_v1_binary_one_model.hex"));

  qvQVMFile reader(lock);
  const qvModelsContainer back = readJob(bytes, &reader);
  EXPECT_EQ(reader.formatVersionRead(), 1.0);
  ASSERT_EQ(back.getModels().size(), 1u);
  ASSERT_EQ(back.getCuts().size(), 1u);
  expectPoint(back.getCuts()[0]->placementPoints()[0], 11, 2, 0);
  expectPoint(back.getCuts()[0]->placementPoints()[2], 41.5, 2, 10);
}

// Uses a placement that turns and scales, so a conversion that handled only the move would fail.
// It maps (x, y, z) to (50 - 2y, 40 + 2x, 2z). The cut point (45, 41, 0) thus becomes (0.5, 2.5,
// 0) in the file and returns to where it was.
TEST(qvmFile, versionOneSingleModelCutsComeBackInTableCoordinates) {
  const meshes_t m = twoMeshes();
  qvModelsContainer job;
  qvModel3D b = *m.b;
  // A quarter turn about z, twice the size, then a move.
  matrix4d_t placement(0.0);
  placement.at(0, 1) = -2;
  placement.at(1, 0) = 2;
  placement.at(2, 2) = 2;
  placement.at(3, 3) = 1;
  placement.at(0, 3) = 50;
  placement.at(1, 3) = 40;
  b.setPlacement(placement);
  job.addModel(b);
  job.addCut(qvPeelingCut3D({45, 41, 0}, {45, 41, 3}, {52, 44, 3}));
  sharedCriticalSection_t lock;
  qvOldQVMFile file(lock);
  const std::string text = written(file, job, qvFile::textMode);
  // Searching backwards from position 0 can match only at the start, so this checks how the text
  // begins.
  EXPECT_EQ(text.rfind("HEADER QVM VERSION 1\r\nENDHEADER\r\nSOLID \r\n", 0), 0u);
  EXPECT_EQ(text.find("SLICING-CONFIG"), std::string::npos);
  EXPECT_EQ(text.find("WIREFRAME-ANGLE"), std::string::npos);
  EXPECT_EQ(text.find("GROUP"), std::string::npos);
  const size_t matrixAt = text.find("MATRIX-SOLID-TO-TABLE");
  // The order carries meaning: a cut that comes before its model's matrix is read in model
  // coordinates, one after it in table coordinates.
  EXPECT_LT(text.find("ACP "), matrixAt);
  EXPECT_EQ(text.find("MATRIX-SOLID-TO-TABLE", matrixAt + 1), std::string::npos);

  const qvModelsContainer back = readJob(text);
  EXPECT_FALSE(back.hasOwnSlicingConfig());
  // Version 1 has no wireframe record, so the reader falls back to the default.
  EXPECT_EQ(back.wireframeValue(), 0.99);
  ASSERT_EQ(back.getModels().size(), 1u);
  EXPECT_EQ(back.getModels()[0]->placement().matrix().at(0, 1), -2.0);
  ASSERT_EQ(back.getCuts().size(), 1u);
  // The cut's points went through the file in model coordinates, rounded there.
  const auto& p = back.getCuts()[0]->placementPoints();
  expectPoint(p[0], 45, 41, 0, 0.005);
  expectPoint(p[1], 45, 41, 3, 0.005);
  expectPoint(p[2], 52, 44, 3, 0.005);
}

// With several models no single model's coordinates fit the cuts, so version 1 writes them after
// the last matrix, in table coordinates. The group record in front of them lists the models by
// index, here 0 and 1.
TEST(qvmFile, versionOneSeveralModelsWriteAGroupBeforeTheCuts) {
  const meshes_t m = twoMeshes();
  qvModelsContainer job;
  qvModel3D a = *m.a;
  qvModel3D b = *m.b;
  b.setPlacement(translation(0, 200, 0));
  job.addModel(a);
  job.addModel(b);
  job.addCut(qvPeelingCut3D({1, 1, 0}, {1, 1, 4}, {8, 1, 4}));
  sharedCriticalSection_t lock;
  qvOldQVMFile file(lock);
  const std::string text = written(file, job, qvFile::textMode);
  const size_t group = text.find("GROUP 0 1 \r\nACP ");
  ASSERT_NE(group, std::string::npos);
  EXPECT_GT(group, text.rfind("MATRIX-SOLID-TO-TABLE"));
  // "ENDSOLID", a space and two line ends make 13 characters, so the first matrix must follow its
  // solid with nothing between them.
  EXPECT_EQ(text.find("MATRIX-SOLID-TO-TABLE"), text.find("ENDSOLID") + 13);

  const qvModelsContainer back = readJob(text);
  ASSERT_EQ(back.getModels().size(), 2u);
  EXPECT_EQ(back.getModels()[1]->placement().matrix().at(1, 3), 200.0);
  ASSERT_EQ(back.getCuts().size(), 1u);
  expectPoint(back.getCuts()[0]->placementPoints()[2], 8, 1, 4);

  // The binary form has no group record.
  qvOldQVMFile binary(lock);
  const std::string bytes = written(binary, job, qvFile::binaryMode);
  EXPECT_EQ(bytes.find("\x1bgrp"), std::string::npos);
  EXPECT_EQ(readJob(bytes).getModels().size(), 2u);
}

// An empty solid followed by a matrix stands for another placement of the mesh read last. This is
// how a file places one mesh several times without repeating its triangles.
TEST(qvmFile, solidWithoutTrianglesPlacesThePreviousModelAgain) {
  const std::string text =
      kHeader2 + kSolid + kIdentity + "SOLID \r\n\r\nENDSOLID \r\n\r\n" + kIdentity;
  const qvModelsContainer job = readJob(text);
  const auto models = job.getModels();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0]->geometry(), models[1]->geometry());
  EXPECT_EQ(models[1]->getTriangleCount(), models[0]->getTriangleCount());

  // With no solid before it, an empty model.
  const qvModelsContainer empty = readJob(kHeader2 + "SOLID \r\n\r\nENDSOLID \r\n\r\n" + kIdentity);
  ASSERT_EQ(empty.getModels().size(), 1u);
  EXPECT_EQ(empty.getModels()[0]->getTriangleCount(), 0u);
}

// The same cut record appears before and after the matrix. The first is moved with the model, from
// (1, 0, 0) by (5, 6, 7) to (6, 6, 7); the second is taken as it stands.
TEST(qvmFile, cutsBeforeAPlacementAreInThatModelsCoordinates) {
  const std::string move =
      "MATRIX-SOLID-TO-TABLE \r\n 1 0 0 0\r\n 0 1 0 0\r\n 0 0 1 0\r\n 5 6 7 1\r\n";
  const std::string text =
      kHeader2 + kSolid + "ACP 1 0 0 1 0 1 2 0 1\r\n" + move + "ACP 1 0 0 1 0 1 2 0 1\r\n";
  const qvModelsContainer job = readJob(text);
  ASSERT_EQ(job.getCuts().size(), 2u);
  expectPoint(job.getCuts()[0]->placementPoints()[0], 6, 6, 7);
  expectPoint(job.getCuts()[1]->placementPoints()[0], 1, 0, 0);
  EXPECT_EQ(job.getModels().size(), 1u);
}

// The lower-case file also has its sixteen matrix numbers on one line, so the reader must not
// depend on line breaks between them.
TEST(qvmFile, keywordsReadInAnyCaseButTheConfigurationEndsExactly) {
  const std::string lower =
      "header qvm version 2\r\nendheader\r\nsolid\r\n 0 0 0 1 0 0 0 1 0\r\n"
      "endsolid\r\nmatrix-solid-to-table\r\n 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\r\n";
  EXPECT_EQ(readJob(lower).getModels().size(), 1u);

  // The mixed-case line is a line of the configuration, which then never ends.
  const std::string mixed = kHeader2 +
                            "SLICING-CONFIG QVView Slicing Configuration File\r\n\r\n"
                            "End-Slicing-Config\r\n" +
                            kSolid + kIdentity;
  // The reader takes the solid and the matrix for configuration lines too and stops at the end of
  // the input. There the stream no longer gives a position, hence the -1.
  EXPECT_EQ(readError(mixed), "At position -1 END-SLICING-CONFIG expected");
}

// Records that the job has no place for must still be consumed to their exact end, or the solid,
// matrix and cut after them would be misread. The icon has 768 values after LUT and then 2 times 2
// = 4 more, of which the last is a single hex digit.
TEST(qvmFile, acceptedRecordsThatAreDropped) {
  const std::string text = kHeader2 + "ICON FILE-NAME picture.bmp\r\n 2 2 LUT" +
                           [] {
                             std::string lut;
                             for (int i = 0; i < 768; ++i) lut += " 7f";
                             return lut;
                           }() +
                           " 00 ff 10 1\r\n" + "FILE-NAME part.stl\r\n" + kSolid +
                           "LABEL 1 2 3 a label\r\n\r\n\r\n" + kIdentity +
                           "GROUP 0 \r\nACP 1 0 0 1 0 1 2 0 1\r\n";
  const qvModelsContainer job = readJob(text);
  EXPECT_EQ(job.getModels().size(), 1u);
  EXPECT_EQ(job.getCuts().size(), 1u);
}

// The type is matched in any case and kept in capitals. Without a type the bytes are read past but
// not stored, so the model after them still opens.
TEST(qvmFile, previewIsKeptOnlyWithItsType) {
  struct {
    std::string record;
    std::wstring type;
    int32_t size;
  } const cases[] = {
      {"PREVIEW BMP 2\r\n\r\n 42 4d\r\n", L"BMP", 2},
      {"preview jpg 1\r\n\r\n ff\r\n", L"JPG", 1},
      {"PREVIEW 2\r\n\r\n 42 4d\r\n", L"", 0},
  };
  for (const auto& c : cases) {
    sharedCriticalSection_t lock;
    qvQVMFile file(lock);
    EXPECT_EQ(readJob(kHeader2 + c.record + kSolid + kIdentity, &file).getModels().size(), 1u)
        << c.record;
    const imageBuffer_t preview = file.getPreview();
    EXPECT_EQ(preview.type, c.type) << c.record;
    EXPECT_EQ(preview.size, c.size) << c.record;
  }
}

TEST(qvmFile, everyReadingErrorHasItsText) {
  // This header takes 24 bytes: marker, length 16, and 13 letters filled up with three zeros. A
  // record after it has its marker at 24 and its first field at 28, which is the position given
  // for the cut group count.
  const std::string header16 = std::string("\x1bhdr\x10\0\0\0QVM VERSION 2\0\0\0", 24);
  const std::string longHeader = "HEADER" + std::string(2100, ' ') + "x ENDHEADER\r\n";
  // The positions follow from the pieces. A cut after the 33-byte header fails at 36, right after
  // its keyword; a matrix after header and solid fails at 96 + 21 = 117. A number out of range is
  // reported at its own first character, so 1e39 in the cut gives 41. Once the reader has run into
  // the end of the stream, the position is -1.
  struct {
    const char* fault;
    std::string bytes;
    std::string error;
  } const cases[] = {
      {"not a header", "SOLID \r\n", "At position 0 HEADER or <033>hdr expected"},
      {"binary, not a header", std::string("\x1bsol", 4),
       "At position 0 HEADER or <033>hdr expected"},
      {"header without end", "HEADER QVM VERSION 2\r\n", "At position -1 ENDHEADER expected"},
      {"header too long", longHeader, "At position 2048 Header is longer than 2047 expected"},
      {"solid without end", kHeader2 + "SOLID \r\n 0 0 0 1 0 0 0 1 0\r\n 0 0",
       "At position 65 ENDSOLID expected"},
      {"matrix cut short", kHeader2 + kSolid + "MATRIX-SOLID-TO-TABLE \r\n 1 0 0 0\r\n",
       "At position 117 illegal 4x4 MATRIX-SOLID-TO-TABLE expected"},
      {"cut cut short", kHeader2 + "ACP 1 2 3\r\n",
       "At position 36 illegal additional-cut-info expected"},
      {"label without point", kHeader2 + kSolid + "LABEL 1 x\r\n",
       "At position 101 illegal label-XYZ expected"},
      {"label without end", kHeader2 + kSolid + "LABEL 1 2 3 text\r\n",
       "At position 101 illegal label-XYZ expected"},
      {"icon byte not a number", kHeader2 + "ICON 1 2 ff zz\r\n",
       "At position -1 numeric byte value expected"},
      {"preview count too big", kHeader2 + "PREVIEW JPG 10000001\r\n\r\n",
       "Preview image buffer is too large."},
      {"string length not 4xN", std::string("\x1bhdr\x06\0\0\0abcdef", 14),
       "At position 4 illegal length=6 too big or is NOT 4xN expected"},
      {"string length 65536", std::string("\x1bhdr\0\0\x01\0", 8),
       "At position 4 illegal length=65536 too big or is NOT 4xN expected"},
      {"string length cut", std::string("\x1bhdr\x01", 5),
       "At position 4 length of record expected"},
      {"string bytes cut", std::string("\x1bhdr\x08\0\0\0QVM", 11),
       "At position 8 8 bytes expected"},
      {"preview size cut", header16 + std::string("\x1bpvw\x1bjpg\x01\0", 10),
       "At position 32 preview-image-size expected"},
      // The test for the optional file name already ran into the end.
      {"icon rows cut", header16 + std::string("\x1bico\x01\0", 6),
       "At position -1 icon-rows expected"},
      {"icon columns cut", header16 + std::string("\x1bico\x01\0\0\0\x02", 9),
       "At position 32 icon-clms expected"},
      {"group count cut", header16 + std::string("\x1bgrp\x01", 5),
       "At position 28 list-of-mtx-numbers-in-group expected"},
      {"number beyond a float", kHeader2 + "ACP 1 2 1e39 0 0 0 0 0 0\r\n",
       "At position 41 number within the range of a float expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(c.bytes), c.error) << c.fault;
}

// Where a job file keeps numbers: the last coordinate of a solid (right before its end), the
// move of a placement, and a cut.
enum class numberPlace_t { vertex, placement, cut };

// Names the place for the trace texts, so a failure in the nested loops tells which combination it
// was.
const char* placeName(numberPlace_t place) {
  return place == numberPlace_t::vertex      ? "vertex"
         : place == numberPlace_t::placement ? "placement"
                                             : "cut";
}

// A tetrahedron whose apex has the number as z, its identity placement (or one moving by the
// number along x), then a cut through the number.
std::string textJobWith(numberPlace_t place, const std::string& number) {
  // Just the chosen place gets the number; the other two keep harmless values. In the vertex case
  // the apex is in three of the four triangles, and the last of these puts the number directly
  // before the end of the solid.
  const std::string z = place == numberPlace_t::vertex ? number : "1";
  const std::string x = place == numberPlace_t::placement ? number : "0";
  const std::string cutX = place == numberPlace_t::cut ? number : "2";
  return kHeader2 + "SOLID \r\n 0 0 0 0 1 0 1 0 0\r\n 0 0 0 1 0 0 1 1 " + z + "\r\n 0 0 0 1 1 " +
         z + " 0 1 0\r\n 1 0 0 0 1 0 1 1 " + z +
         "\r\n\r\nENDSOLID \r\n\r\nMATRIX-SOLID-TO-TABLE \r\n" +
         " 1 0 0 0\r\n 0 1 0 0\r\n 0 0 1 0\r\n " + x + " 0 0 1\r\nACP 0 0 0 0 0 1 " + cutX +
         " 0 1\r\n";
}

// The same job in the binary form.
std::string binaryJobWith(numberPlace_t place, float number) {
  std::string bytes = std::string("\x1bhdr\x10\0\0\0QVM VERSION 2\0\0\0", 24);
  const auto marker = [&](const char* letters) { bytes += '\x1b' + std::string(letters); };
  // Takes the float's bits and writes the lowest byte first, so the result is little-endian on any
  // host, and infinities and nan pass through unchanged.
  const auto field = [&](float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) bytes += char(bits >> (8 * i));
  };
  const float z = place == numberPlace_t::vertex ? number : 1;
  marker("sol");
  bytes += std::string(80, ' ') + std::string("\x04\0\0\0", 4);
  for (const float f :
       {0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, z,
        0.f, 0.f, 0.f, 1.f, 1.f, z,   0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, z})
    field(f);
  marker("stm");
  // Entries 0, 5, 10 and 15 are the diagonal. Entry 12 is the first of the fourth row, where the
  // file keeps the move along x.
  for (int i = 0; i < 16; ++i)
    field(i == 12 && place == numberPlace_t::placement ? number : (i % 5 == 0 ? 1.f : 0.f));
  marker("acp");
  // Nine floats make three points, so index 6 is the x of the third point, the one holdsNumber()
  // looks at.
  for (int i = 0; i < 9; ++i)
    field(i == 6 && place == numberPlace_t::cut ? number : (i == 5 || i == 8 ? 1.f : 0.f));
  return bytes;
}

// Whether the job read holds the number where the file put it.
bool holdsNumber(const qvModelsContainer& job, numberPlace_t place, double number) {
  // The counts come first, as a job that lost its model or its cut must not be indexed. The
  // comparisons after it are exact.
  if (job.getModels().size() != 1 || job.getCuts().size() != 1) return false;
  const qvModel3D& model = *job.getModels()[0];
  switch (place) {
    case numberPlace_t::vertex:
      // Looks through the corners of all triangles, because the model may have shuffled them and
      // the apex can be anywhere.
      for (size_t j = 0; j < model.getTriangleCount(); ++j)
        for (int i = 0; i < 3; ++i)
          if (model.getTriangle(j).corner(i).z == number) return true;
      return false;
    case numberPlace_t::placement:
      return model.placement().matrix().at(0, 3) == number;
    case numberPlace_t::cut:
      return job.getCuts()[0]->placementPoints()[2].x == number;
  }
  return false;
}

// A number that no float holds would be an endless model: refused as the text nan is, in
// either form, wherever the job keeps it. A number that a float rounds to its largest, or that
// is too small for a float, opens as it is.
TEST(qvmFile, aNumberThatNoFloatHoldsIsRefusedWhereverTheJobKeepsIt) {
  // Sixty digits before the decimal point, in the fixed notation a writer without a range check
  // could produce. It is a finite double of about 1.3e59, but far beyond a float.
  const std::string sixtyDigits = "1288" + std::string(53, '4') + "883.457031";
  // The largest float is about 3.40282347e38, and numbers up to about 3.40282357e38 still round to
  // it. So 3.4028235e38 opens although it is slightly larger, and 3.4028236e38 is refused. At the
  // other end 1e-50 opens, though a float would make it 0.
  struct {
    std::string text;
    bool opens;
  } const texts[] = {
      {"1e39", false},        {"-1e39", false},        {"3.5e38", false}, {"3.4028236e38", false},
      {sixtyDigits, false},   {"nan", false},          {"3.4e38", true},  {"-3.4e38", true},
      {"3.4028235e38", true}, {"-3.4028235e38", true}, {"1e-50", true},
  };
  struct {
    float field;
    bool opens;
  } const fields[] = {
      {std::numeric_limits<float>::infinity(), false},
      {-std::numeric_limits<float>::infinity(), false},
      {std::numeric_limits<float>::quiet_NaN(), false},
      {3.4e38f, true},
      {-std::numeric_limits<float>::max(), true},
      {std::numeric_limits<float>::denorm_min(), true},
  };
  for (const numberPlace_t place :
       {numberPlace_t::vertex, numberPlace_t::placement, numberPlace_t::cut}) {
    for (const auto& c : texts) {
      SCOPED_TRACE(std::string(placeName(place)) + " text " + c.text);
      const std::string bytes = textJobWith(place, c.text);
      if (c.opens) {
        // The text form keeps the number as a double: it must equal what strtod gives, so the
        // range check may not narrow the value to a float.
        EXPECT_TRUE(holdsNumber(readJob(bytes), place, std::strtod(c.text.c_str(), nullptr)));
      } else {
        EXPECT_THROW(readJob(bytes), std::runtime_error);
      }
    }
    for (const auto& c : fields) {
      SCOPED_TRACE(std::string(placeName(place)) + " binary " + std::to_string(c.field));
      const std::string bytes = binaryJobWith(place, c.field);
      if (c.opens) {
        EXPECT_TRUE(holdsNumber(readJob(bytes), place, c.field));
      } else {
        // The position is that of the first field holding the number. The triangles start at 112,
        // and the first apex z is float 17, at 112 + 68 = 180. They end at 256, so the matrix
        // entries start at 260 and entry 12 is at 308. The cut's floats start at 328, and index 6
        // is at 352.
        const int at = place == numberPlace_t::vertex      ? 180
                       : place == numberPlace_t::placement ? 308
                                                           : 352;
        EXPECT_EQ(readError(bytes), "At position " + std::to_string(at) +
                                        " number within the range of a float expected");
        EXPECT_THROW(readJob(bytes), std::runtime_error);
      }
    }
  }
}

// Through read() the caller sees one general text for a stream that has already failed as well as
// for a solid that breaks off. The details stay with readRecords(), as the empty input in between
// shows.
TEST(qvmFile, readerShowsTheCallerOneText) {
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  std::istringstream bad("HEADER");
  bad.setstate(std::ios::failbit);
  for (std::istream* in : {static_cast<std::istream*>(&bad)}) {
    try {
      file.read(*in, 6);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unknown file format.");
    }
  }
  EXPECT_EQ(readError(std::string()), "At position 0 HEADER or <033>hdr expected");
  try {
    readJob(kHeader2 + "SOLID \r\n 0 0 0");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown file format.");
  }
}

// A count in the file is checked against the bytes that are left before it is used as a size. The
// triangle count here is 0x0fffffff, which at 36 bytes each would be more than 9 GB, with a single
// triangle following. The two icon sizes need a wide product: in 32 bits 0xffffffff times itself
// wraps round to 1 and would pass.
TEST(qvmFile, lyingCountsAreRefusedBeforeAnythingIsAllocated) {
  const std::string header16 = std::string("\x1bhdr\x10\0\0\0QVM VERSION 2\0\0\0", 24);
  const std::string solid = "\x1bsol" + std::string(80, ' ');
  struct {
    const char* fault;
    std::string bytes;
  } const cases[] = {
      {"triangle count",
       header16 + solid + std::string("\xff\xff\xff\x0f", 4) + std::string(36, '\0')},
      {"icon rows times columns",
       header16 + std::string("\x1bico\xff\xff\xff\xff\xff\xff\xff\xff", 12)},
      {"binary preview size", header16 + std::string("\x1bpvw\x1bjpg\x80\x96\x98\x00", 12) + "abc"},
      {"text preview size", kHeader2 + "PREVIEW JPG 9000000\r\n\r\n ff d8\r\n"},
      {"text icon size", kHeader2 + "ICON 100000 100000\r\n 1 2 3\r\n"},
      {"group count", header16 + std::string("\x1bgrp\xff\xff\xff\xff", 8)},
      {"string length past the end", std::string("\x1bhdr\xfc\xff\0\0", 8) + "QVM VERSION 2"},
  };
  for (const auto& c : cases) {
    const std::string error = readError(c.bytes);
    // Only the start of the text is compared. It is enough to tell the reader's own refusal from
    // "no error"; a failed allocation would not be caught by readError() as a runtime_error.
    EXPECT_EQ(error.rfind("At position ", 0), 0u) << c.fault << ": " << error;
    EXPECT_THROW(readJob(c.bytes), std::runtime_error) << c.fault;
  }
}

// The size bytes are 0x00989680, which is 10000000. This is the last accepted size: the error
// table above has 10000001 refused.
TEST(qvmFile, largestPreviewIsAccepted) {
  const std::string header16 = std::string("\x1bhdr\x10\0\0\0QVM VERSION 2\0\0\0", 24);
  const std::string bytes =
      header16 + std::string("\x1bpvw\x1bjpg\x80\x96\x98\x00", 12) + std::string(10000000, 'x');
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  readJob(bytes, &file);
  EXPECT_EQ(file.getPreview().size, 10000000);
}

TEST(qvmFile, truncatedFilesAreRefused) {
  const meshes_t m = twoMeshes();
  for (const int mode : {qvFile::textMode, qvFile::binaryMode}) {
    sharedCriticalSection_t lock;
    qvQVMFile writer(lock);
    const std::string whole = written(writer, threeModelJob(m), mode, threeBytePreview());
    // Inside the first solid's triangles.
    const size_t solid = whole.find(mode == qvFile::textMode ? "SOLID" : "\x1bsol");
    ASSERT_NE(solid, std::string::npos);
    // In the binary form the triangles start 88 bytes after the marker, so 120 bytes end inside
    // the first one, after 32 of its 36 bytes.
    const std::string cut = whole.substr(0, solid + 120);
    EXPECT_THROW(readJob(cut), std::runtime_error) << mode;
  }
}

TEST(qvmFile, abortStopsTheReader) {
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  // The abort is requested before reading starts and must still take effect, so read() may not
  // clear it. It arrives as its own exception type and is not turned into the general format
  // error.
  file.abort();
  EXPECT_THROW(readJob(kHeader2 + kSolid + kIdentity, &file), fileIOaborted_ex);
}

// Covers two moments of failure. The device /dev/full can be opened but refuses the data, so the
// error may not appear until the buffers are flushed; in the read-only folder the file cannot even
// be created.
TEST(qvmFile, saveReportsAnOutputThatCannotBeWritten) {
  const meshes_t m = twoMeshes();
  sharedCriticalSection_t lock;
  qvQVMFile file(lock);
  const auto readOnly = qvtest::makeScratchDir("readonly");
  std::filesystem::permissions(
      readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const std::filesystem::path& path :
       {std::filesystem::path("/dev/full"), readOnly / "a.qvm"}) {
    // The device is specific to some systems, so its case is left out where it does not exist.
    if (path == "/dev/full" && !std::filesystem::exists(path)) continue;
    try {
      file.save(qvtest::widePath(path), threeModelJob(m), qvFile::textMode, threeBytePreview());
      // Root writes into a read-only folder anyway.
      if (path != "/dev/full" && std::filesystem::exists(path)) continue;
      ADD_FAILURE() << path << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unable to write to file") << path;
    }
  }
  // Gives the rights back so that the folder can be used and removed again. The checks above do
  // not end the test on failure, so this line is still reached after one.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// The file does not exist when the writer is created, so the class is chosen from the name, and
// the ending matches in capitals too. The total in the reader's progress is the file's size in
// bytes.
TEST(qvmFile, savedJobOpensThroughTheFactory) {
  const meshes_t m = twoMeshes();
  sharedCriticalSection_t lock;
  const auto path = qvtest::makeScratchDir("factory") / "Job.QVM";
  std::unique_ptr<qvFile> writer = createFileObject(qvtest::widePath(path), lock);
  ASSERT_NE(dynamic_cast<qvQVMFile*>(writer.get()), nullptr);
  writer->save(qvtest::widePath(path), threeModelJob(m), qvFile::textMode, threeBytePreview());
  std::unique_ptr<qvFile> reader = createFileObject(qvtest::widePath(path), lock);
  const qvModelsContainer job = reader->open(qvtest::widePath(path));
  EXPECT_EQ(job.getModels().size(), 3u);
  EXPECT_EQ(reader->getProgress().total, std::filesystem::file_size(path));
}

// Each writer writes only what the reader takes back: a number that is not finite, or a
// coordinate or matrix entry beyond a float, cannot be written, so the job is refused whole.
TEST(qvmFile, aJobWithANumberItsFileCannotHoldIsRefusedBeforeAnythingIsWritten) {
  const meshes_t m = twoMeshes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case takes a good job and spoils one number in it, so a refusal can come only from that
  // number.
  struct badCase_t {
    const char* what;
    std::function<void(qvModelsContainer&)> spoil;
  };
  const badCase_t cases[] = {
      {"a placement",
       [&](qvModelsContainer& job) { job.getModels()[1]->setPlacement(translation(inf, 0, 0)); }},
      {"a cut",
       [&](qvModelsContainer& job) {
         job.addCut(qvPeelingCut3D({0, 0, 0}, {0, 0, 1}, {nan, 0, 1}));
       }},
      {"the wireframe angle", [&](qvModelsContainer& job) { job.setWireframeValue(nan); }},
      {"a placement beyond a float",
       [&](qvModelsContainer& job) { job.getModels()[0]->setPlacement(translation(1e39, 0, 0)); }},
      {"a vertex beyond a float",
       [&](qvModelsContainer& job) {
         job.addModel(
             qvModel3D(tetrahedron({{0, 0, 0}, {-3.5e38, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 0.0));
       }},
      {"a cut beyond a float",
       [&](qvModelsContainer& job) {
         // This is about 1.1e307, still finite as a double, so it tests the float range and not
         // the check for infinity.
         job.addCut(qvPeelingCut3D({0, 0, 0}, {0, 0, 1}, {0, 0x1p1020, 1}));
       }},
  };
  sharedCriticalSection_t lock;
  for (const badCase_t& c : cases) {
    // The job is built anew for each case, so the damage of one does not reach the next.
    qvModelsContainer job = threeModelJob(m);
    c.spoil(job);
    for (const int mode : {qvFile::textMode, qvFile::binaryMode}) {
      // Both versions must refuse each case. That includes the wireframe angle, although version 1
      // has no record for it: the check is on the job, not on the fields written.
      for (const bool current : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (mode == qvFile::textMode ? " text " : " binary ") +
                     (current ? "version 2" : "version 1"));
        qvQVMFile two(lock);
        qvOldQVMFile one(lock);
        std::ostringstream out;
        try {
          (current ? two : one).write(out, job, mode, threeBytePreview());
          ADD_FAILURE() << "written";
        } catch (const unwritableJob_ex& e) {
          EXPECT_STREQ(e.what(),
                       "The job holds numbers that are not finite and cannot be written.");
        }
        // The check has to come before the header is written; otherwise the stream would hold the
        // start of a file when the exception leaves write().
        EXPECT_EQ(out.str(), "");
      }
    }
  }
}

// save() has to check the job before it opens the target, so a refused job leaves no empty or
// partial file behind. The old class is used here, the test before covers both through write().
TEST(qvmFile, aSaveOfAJobItsFileCannotHoldCreatesNoFile) {
  const meshes_t m = twoMeshes();
  qvModelsContainer job = threeModelJob(m);
  job.addCut(qvPeelingCut3D({0, 0, 0}, {0, 0, 1}, {std::numeric_limits<double>::quiet_NaN(), 0, 1}));
  const auto path = qvtest::makeScratchDir("unsaved") / "job.qvm";
  sharedCriticalSection_t lock;
  qvOldQVMFile file(lock);
  EXPECT_THROW(file.save(qvtest::widePath(path), job, qvFile::textMode, imageBuffer_t()),
               unwritableJob_ex);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(qvmFile, theLargestNumbersAFloatHoldsGoThroughEitherForm) {
  // Above the largest float, yet a float rounds it down to that: in the text form it comes back
  // as written, in the binary one as that float.
  const double far = 3.4028235e38;
  const float largest = std::numeric_limits<float>::max();
  ASSERT_GT(far, double(largest));
  // One corner is at the limit and the placement moves by the same amount the other way, so both
  // vertex and matrix are tested with either sign between them.
  std::vector<triangle3d_t> t = tetrahedron({{0, 0, 0}, {far, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  qvModel3D model(std::move(t), 0.0);
  model.setPlacement(translation(-far, 0, 0));
  qvModelsContainer job;
  job.addModel(model);
  for (const int mode : {qvFile::textMode, qvFile::binaryMode}) {
    SCOPED_TRACE(mode);
    // At this size a double has no fraction, so the rounding to 1/1024 changes nothing and the
    // text gives the same double back.
    const double back = mode == qvFile::textMode ? far : double(largest);
    sharedCriticalSection_t lock;
    qvQVMFile file(lock);
    const qvModelsContainer read = readJob(written(file, job, mode));
    ASSERT_EQ(read.getModels().size(), 1u);
    EXPECT_EQ(read.getModels()[0]->placement().matrix().at(0, 3), -back);
    bool farVertex = false;
    // The corner is in three of the four triangles, but their order is not fixed, so it is looked
    // for in all four.
    for (size_t j = 0; j < 4; ++j) {
      const triangle3d_t tri = read.getModels()[0]->geometry()->getTriangle(j);
      farVertex = farVertex || tri.p0.x == back || tri.p1.x == back || tri.p2.x == back;
    }
    EXPECT_TRUE(farVertex);
  }
}

// tests/data/qvm_v2_flattened_model_with_cut.qvm: one model squashed flat (the placement's
// z column is 0, so it has no inverse) and a cut beside it. The save without a preview writes
// version 1, which stores a single model's cuts in its own coordinates: there are none here.
TEST(qvmFile, aFlattenedModelsCutGoesThroughTheSaveWithoutAPreview) {
  sharedCriticalSection_t lock;
  qvQVMFile reader(lock);
  qvModelsContainer document =
      reader.open(qvtest::widePath(qvtest::dataFile("qvm_v2_flattened_model_with_cut.qvm")));
  ASSERT_EQ(document.getModels().size(), 1u);
  ASSERT_EQ(document.getCuts().size(), 1u);
  // The points are copied before the save and serve as the reference for what comes back.
  const std::array<vec3d_t, 3> cut = document.getCuts()[0]->placementPoints();

  const auto path = qvtest::makeScratchDir("flat") / "flat.qvm";
  qvplatform::messageQueue_t owner;
  // The worker gets pointers to the document and the queue, so both must outlive it. They are
  // declared before it and are therefore destroyed after it.
  saveFileThread_t worker(&document, &owner, nullptr);
  ASSERT_TRUE(worker.start(qvtest::widePath(path)));
  // The done message is taken from the queue first and the thread is then waited for, so the file
  // is complete when it is opened below.
  EXPECT_EQ(qvtest::nextMessage(owner), fileDoneMessage);
  worker.wait();

  qvQVMFile again(lock);
  const qvModelsContainer back = again.open(qvtest::widePath(path));
  EXPECT_EQ(again.formatVersionRead(), 1.0);
  ASSERT_EQ(back.getModels().size(), 1u);
  EXPECT_EQ(back.getModels()[0]->placement().matrix().at(2, 2), 0.0);
  ASSERT_EQ(back.getCuts().size(), 1u);
  // The tolerance allows for the rounding in the file: half a step of 1/1024 is about 0.0005.
  for (int i = 0; i < 3; ++i)
    expectPoint(back.getCuts()[0]->placementPoints()[size_t(i)], cut[size_t(i)].x, cut[size_t(i)].y,
                cut[size_t(i)].z, 1e-3);
}

}  // namespace
