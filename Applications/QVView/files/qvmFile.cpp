/*
 * Writes a job of models, cuts, settings and a preview to a QVM stream and reads it back, in a
 * text form and a binary form that share one order of records. Writing groups models by mesh,
 * checks that the numbers can be stored, then puts out header, preview, settings, solids with
 * their matrices, and cuts. Reading follows the same order by testing for one keyword after
 * another, so a record out of its place is not recognised where it stands. Triangles, the current
 * mesh, waiting cuts and the growing job are members: a matrix record turns the current mesh into
 * a placed model and takes up the cuts read before it. The older form differs in where its cuts
 * stand relative to the matrix.
 */
#include "qvmFile.h"

#include "floatRange.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kWriteProgressEvery = 100;
constexpr int kReadProgressEvery = 250;
constexpr std::streamoff kLongestHeader = 2047;
// In bytes; a larger count is refused before the buffer is allocated.
constexpr int64_t kLargestPreview = 10000000;
constexpr size_t kLongestLabel = 2047;
constexpr size_t kPaletteBytes = 256 * 3;
// Nine number fields of four bytes.
constexpr uint64_t kBinaryTriangleBytes = 36;

// Models sharing a mesh and a mirror flag, which the writer writes under one solid.
using modelGroups_t = std::vector<std::vector<const qvModel3D*>>;

// One solid per mesh and mirror flag, the models of each after it; groups in the order of
// their first model, so that a job always writes the same bytes.
modelGroups_t groupModelsByMesh(const qvModelsContainer& job) {
  // The map is ordered by pointer and so varies between runs; it serves for lookup alone, and the
  // order of the file comes from this vector.
  modelGroups_t groups;
  std::map<std::pair<const qvGeometry3D*, bool>, size_t> groupOf;
  for (const qvModel3D* model : job.getModels()) {
    const auto key = std::make_pair(model->geometry(), model->mirrored());
    // For a key already present emplace changes nothing and gives back the old entry, so the index
    // is that of the existing group. Models with meshes M, N, M give the groups {first, third} and
    // {second}.
    const auto [at, added] = groupOf.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(model);
  }
  return groups;
}

// The reader refuses a coordinate or matrix entry that no float holds, in either form (the
// binary one stores floats), and a wireframe angle that is not finite (written as text in both).
void requireWritableNumbers(const qvModelsContainer& job, const modelGroups_t& groups) {
  // Covers one point; the lambda serves both triangle corners and cut points.
  const auto writablePoint = [](const vec3d_t& p) {
    return fitsFloat(p.x) && fitsFloat(p.y) && fitsFloat(p.z);
  };
  bool all = std::isfinite(job.wireframeValue());
  for (const auto& group : groups) {
    // The models of a group share their mesh, so checking the triangles of the first is enough;
    // the placements differ and are checked for every model below.
    const qvModel3D& mesh = *group.front();
    for (size_t j = 0, count = mesh.getTriangleCount(); j < count && all; ++j) {
      const triangle3d_t t = mesh.getTriangle(j);
      all = writablePoint(t.p0) && writablePoint(t.p1) && writablePoint(t.p2);
    }
    for (const qvModel3D* model : group)
      for (const double entry : model->placement().matrix().m) all = all && fitsFloat(entry);
  }
  for (const qvPeelingCut3D* cut : job.listCuts())
    for (const vec3d_t& p : cut->placementPoints()) all = all && writablePoint(p);
  // Finite numbers beyond the range of a float end here too, for example a coordinate of 1e39.
  if (!all) throw unwritableJob_ex();
}

// Keeps one byte of each character, which is enough for the ASCII types "JPG" and "BMP" that
// readPreview looks for.
std::string narrowType(const std::wstring& type) {
  std::string s;
  for (wchar_t c : type) s += char(c);
  return s;
}

// Throws the position error for the item unless count bytes of a picture, written one byte a
// number in the text form, can still follow.
void requirePictureBytes(qvmStreamReader_t& in, uint64_t count, const std::string& item) {
  // A text byte takes at least a digit and a separator; the last one may end the file.
  if (in.isText())
    in.requireRoom(count, 2, item);
  else
    in.requireRoom(count, 1, item);
}

// Switches a stream to hexadecimal for as long as the object lives. The destructor also runs when
// a read throws, so the counts and numbers after a picture are read as decimal again.
class hexNumbers_t {
 public:
  explicit hexNumbers_t(std::istream& in) : in_(in) { in_ >> std::hex; }
  // Sets decimal whatever the base was before, which is the base the rest of the reader relies on.
  ~hexNumbers_t() { in_ >> std::dec; }
  hexNumbers_t(const hexNumbers_t&) = delete;
  hexNumbers_t& operator=(const hexNumbers_t&) = delete;

 private:
  std::istream& in_;
};

}  // namespace

unwritableJob_ex::unwritableJob_ex()
    : std::runtime_error("The job holds numbers that are not finite and cannot be written.") {}

// The current model starts as one without triangles, so that addModel has something to clone when
// a placement comes before any triangle.
qvQVMFile::qvQVMFile(const qvplatform::sharedCriticalSection_t& ownerLock)
    : qvFile(ownerLock),
      currentModel_(std::make_unique<qvModel3D>(std::vector<triangle3d_t>(), 0.0)) {}

qvQVMFile::~qvQVMFile() = default;

// ---- writing ----

void qvQVMFile::write(std::ostream& out, const qvModelsContainer& job, int mode,
                      const imageBuffer_t& preview) {
  const modelGroups_t groups = groupModelsByMesh(job);
  // save has checked already through requireWritable; a caller that uses write directly gets the
  // check here, before the first byte goes out.
  requireWritableNumbers(job, groups);
  {
    // The block ends the writer's life before the stream is flushed and tested below.
    qvmStreamWriter_t writer(out, mode == textMode, true);
    std::ostringstream header;
    // readHeader looks for exactly these two words before the number, so the wording and the
    // reader must change together.
    header << "QVM VERSION " << formatVersion();
    writer.writeHeader(header.str());
    if (!preview.empty())
      writer.writePreview(narrowType(preview.type), preview.bytes.get(), uint32_t(preview.size));
    writeSlicingConfig(writer, job.slicingConfig());
    writeWireframeAngle(writer, job.wireframeValue());

    // Counts a shared mesh once, as it is written once however many models use it.
    uint64_t total = 0;
    for (const auto& group : groups) total += group.front()->getTriangleCount();

    // The models in file order, which can differ from job order: with meshes M, N, M the first and
    // third models come before the second.
    std::vector<const qvModel3D*> written;
    uint64_t trianglesWritten = 0;
    const size_t modelCount = job.getModels().size();
    for (const auto& group : groups) {
      const qvModel3D& mesh = *group.front();
      writer.beginSolid(mesh.mirrored(), std::string());
      const size_t count = mesh.getTriangleCount();
      for (size_t j = 0; j < count; ++j) {
        // Progress counts the triangles before this one: with 1000 in total, the hundredth
        // triangle reports 100 * 99 / 1000 = 9.
        writer.writeTriangle(mesh.getTriangle(j));
        if ((j + 1) % kWriteProgressEvery == 0 && total != 0)
          setProgress(int32_t(100 * trianglesWritten / total));
        ++trianglesWritten;
      }
      writer.endSolid(std::string());
      for (const qvModel3D* model : group) {
        // A single model in a form that is not current gets no matrix here, because writeCuts of
        // the older form must choose whether the matrix goes before or after the cuts.
        if (isCurrentVersion() || modelCount > 1) writer.writeMatrix(model->placement().matrix());
        written.push_back(model);
      }
    }
    setProgress(99);
    writeCuts(writer, job, written);
  }
  // One test after the flush catches a failure of any earlier write that left the stream failed.
  // In save the exception comes before commit, so the old file stays in place.
  out.flush();
  if (!out) throw std::runtime_error("Unable to write to file");
}

// Called by save before the replacement file is created; it repeats the grouping because write
// builds its own.
void qvQVMFile::requireWritable(const qvModelsContainer& job, int) const {
  requireWritableNumbers(job, groupModelsByMesh(job));
}

void qvQVMFile::writeSlicingConfig(qvmStreamWriter_t& out, const qvSlicingConfig_t& config) {
  out.writeKeyword("SLICING-CONFIG ", "slc");
  // The reader drops the byte after the marker, as it drops the blank after the keyword.
  if (!out.isText()) out.writeRaw(" ");
  out.writeRaw(config.text());
  // The reader accepts this marker only as a whole line, so a configuration text that is not empty
  // has to end with a line break.
  out.writeRaw("END-SLICING-CONFIG");
  out.writeRaw(qvm::lineEnd);
}

void qvQVMFile::writeWireframeAngle(qvmStreamWriter_t& out, double angle) {
  out.writeKeyword("WIREFRAME-ANGLE ", "wrf");
  if (out.isText()) {
    char buffer[qvm::numberTextRoom];
    // Text keeps six decimals, the binary form six significant digits: 123.4567 becomes 123.456700
    // here and 123.457 below.
    std::snprintf(buffer, sizeof buffer, "%.6f", angle);
    out.writeRaw(buffer);
    out.endLine();
  } else {
    std::ostringstream value;
    value << angle;
    out.writeRaw(value.str());
  }
}

// Cuts go out after all matrices, in the coordinates the job holds. On reading, no matrix follows
// them, so they stay pending until readJob adds them unchanged. The list of models matters to the
// older form's override.
void qvQVMFile::writeCuts(qvmStreamWriter_t& out, const qvModelsContainer& job,
                          const std::vector<const qvModel3D*>&) {
  for (const qvPeelingCut3D* cut : job.listCuts()) {
    const auto& p = cut->placementPoints();
    out.writeCut(p[0], p[1], p[2]);
  }
}

// Three layouts are possible. One model whose placement can be undone: cuts in model coordinates,
// then the matrix. One model whose placement cannot: the matrix, then the cuts as they are.
// Otherwise the matrices are already written and the cuts follow as they are.
void qvOldQVMFile::writeCuts(qvmStreamWriter_t& out, const qvModelsContainer& job,
                             const std::vector<const qvModel3D*>& models) {
  const std::vector<qvPeelingCut3D*> cuts = job.listCuts();
  std::vector<triangle3d_t> inModel;
  // With no cuts at all the conversion succeeds trivially, and a single model then gets its matrix
  // at the end of this method.
  const bool single = models.size() == 1 &&
                      cutsInModelCoordinates(models.front()->placement().matrix(), cuts, inModel);
  // A placement that cannot take the cuts back: its record first, as several models have.
  if (models.size() == 1 && !single) out.writeMatrix(models.front()->placement().matrix());
  if (!single && out.isText()) {
    // The record stands between the last matrix and the cuts, so that readPlacements finds no cut
    // and stops, and readGroup takes the cuts without a placement. Three models give "GROUP 0 1 2
    // ", numbered in file order.
    std::string group = "GROUP ";
    for (size_t i = 0; i < models.size(); ++i) group += std::to_string(i) + " ";
    out.writeRaw(group);
    out.endLine();
  }
  for (size_t i = 0; i < cuts.size(); ++i) {
    const auto& p = cuts[i]->placementPoints();
    if (single)
      out.writeCut(inModel[i].p0, inModel[i].p1, inModel[i].p2);
    else
      out.writeCut(p[0], p[1], p[2]);
  }
  // Has to follow the cuts: the reader applies a matrix to the cuts that are pending when it
  // arrives.
  if (single) out.writeMatrix(models.front()->placement().matrix());
}

// Converts the cuts into the model's own coordinates and proves each by taking it back through the
// placement. On false, inModel may hold the cuts converted so far and must not be used.
bool qvOldQVMFile::cutsInModelCoordinates(const matrix4d_t& placement,
                                          const std::vector<qvPeelingCut3D*>& cuts,
                                          std::vector<triangle3d_t>& inModel) {
  // The reader takes cuts that stand before a placement by that placement: they are written
  // through the adjugate, which the placement brings back up to a scale that the homogeneous
  // divide removes. A singular placement brings nothing back.
  const matrix4d_t back = placement.adjugate();
  for (const qvPeelingCut3D* cut : cuts) {
    const auto& p = cut->placementPoints();
    triangle3d_t points;
    points.set(p[0], p[1], p[2]);
    // For a placement that scales by 2 the adjugate takes x = 10 to 40 with a divisor of 8, giving
    // 5, which the placement doubles to 10 again.
    points.transform(back);
    const vec3d_t* written[3] = {&points.p0, &points.p1, &points.p2};
    for (int i = 0; i < 3; ++i) {
      const vec3d_t again = placement.transformPoint(*written[i]);
      // The tolerance grows with the size of the point: for (100, 50, 49) it is 1e-6 * 200 =
      // 0.0002.
      const double tolerance =
          1e-6 * (1.0 + std::fabs(p[i].x) + std::fabs(p[i].y) + std::fabs(p[i].z));
      const bool close = std::fabs(again.x - p[i].x) <= tolerance &&
                         std::fabs(again.y - p[i].y) <= tolerance &&
                         std::fabs(again.z - p[i].z) <= tolerance;
      // A comparison with a NaN is false, so a point that came back as no number is rejected here
      // too.
      if (!close) return false;
    }
    inModel.push_back(points);
  }
  return true;
}

// ---- reading ----

qvModelsContainer qvQVMFile::read(std::istream& in, uint64_t length) {
  // Whatever detail a standard exception from the record readers carries, the caller sees this one
  // text.
  try {
    return readRecords(in, length);
  } catch (const std::exception&) {
    throw std::runtime_error("Unknown file format.");
  }
}

qvModelsContainer qvQVMFile::readRecords(std::istream& in, uint64_t length) {
  if (!in.good()) throw std::runtime_error("BAD STREAM GIVEN");
  qvmStreamReader_t reader(in, length);
  // Must come before any record is read, since the readers below branch on isText().
  reader.detectForm();
  return readJob(reader, length);
}

// The header is required; the four records after it may be absent. Models and cuts gather in job_,
// which is not emptied here, so an object serves for one file.
qvModelsContainer qvQVMFile::readJob(qvmStreamReader_t& in, uint64_t length) {
  readHeader(in);
  readPreview(in);
  readSlicingConfig(in);
  readWireframeAngle(in);
  readIcon(in);
  while (readSolid(in, length)) {
  }
  while (readCut(in)) {
  }
  while (readGroup(in)) {
  }
  // Cuts still pending had no matrix after them, so their points are taken as job coordinates
  // without a transform.
  for (const cutPoints_t& p : pendingCuts_) job_.addCut(qvPeelingCut3D(p[0], p[1], p[2]));
  pendingCuts_.clear();
  return job_;
}

void qvQVMFile::readHeader(qvmStreamReader_t& in) {
  std::istream& s = in.stream();
  const std::streamoff start = s.tellg();
  if (!in.testKeyword("HEADER", "hdr")) qvm::throwPositionError(start, "HEADER or <033>hdr");
  std::string text;
  if (in.isText()) {
    // Measured from before the keyword, so the keyword itself counts towards the limit.
    const auto tooLong = [&] {
      if (s.tellg() - start > kLongestHeader)
        qvm::throwPositionError(s.tellg(),
                                "Header is longer than " + std::to_string(kLongestHeader));
    };
    for (;;) {
      // Blanks are copied by hand because reading a word skips them; without them "QVM VERSION"
      // would run together and the version would not be found below.
      while (std::isspace(s.peek())) {
        text += char(s.get());
        tooLong();
      }
      std::string word;
      if (!(s >> word)) qvm::throwPositionError(s.tellg(), "ENDHEADER");
      if (qvm::upperCased(word) == "ENDHEADER") break;
      text += word;
      tooLong();
    }
  } else {
    text = in.readString();
  }
  std::istringstream words(text);
  std::string first;
  std::string second;
  double version = 0;
  // Any other header text is accepted and leaves versionRead_ as it was.
  if (words >> first >> second && first == "QVM" && second == "VERSION" && words >> version)
    versionRead_ = version;
}

void qvQVMFile::readPreview(qvmStreamReader_t& in) {
  if (!in.testKeyword("PREVIEW", "pvw")) return;
  std::istream& s = in.stream();
  std::string type;
  if (in.testKeyword("JPG", "jpg"))
    type = "JPG";
  else if (in.testKeyword("BMP", "bmp"))
    type = "BMP";
  // The count is decimal in the text form, while the picture bytes after it are hexadecimal.
  int64_t count = 0;
  if (in.isText()) {
    const std::streamoff at = s.tellg();
    if (!(s >> std::dec >> count) || count < 0) qvm::throwPositionError(at, "preview-image-size");
  } else {
    count = in.readInt32("preview-image-size");
  }
  if (count > kLargestPreview) throw std::runtime_error("Preview image buffer is too large.");
  // The count comes from the file, so it is held against the bytes that remain before memory is
  // taken for it.
  requirePictureBytes(in, uint64_t(count), "preview-image-size");
  auto bytes = std::make_unique<uint8_t[]>(size_t(count));
  {
    const hexNumbers_t hex(s);
    for (int64_t i = 0; i < count; ++i)
      if (!in.readByte(bytes[size_t(i)])) qvm::throwPositionError(s.tellg(), "numeric byte value");
  }
  // A picture of no known type has still been read through, which brings the stream to the next
  // record; its bytes are then dropped.
  if (!type.empty())
    setPreview(std::move(bytes), int32_t(count), std::wstring(type.begin(), type.end()));
}

void qvQVMFile::readSlicingConfig(qvmStreamReader_t& in) {
  if (!in.testKeyword("SLICING-CONFIG", "slc")) return;
  std::istream& s = in.stream();
  // Drops the single blank after the keyword; in the binary form it may be missing, and then the
  // byte belongs to the configuration.
  if (in.isText() || s.peek() == ' ') s.get();
  std::string collected;
  bool ended = false;
  while (!ended) {
    if (!in.isText()) {
      // The binary form may also end with a four-byte marker. It is tried at the start of each
      // line, and when it does not match the stream goes back; the clear is needed because a read
      // near the end of the file can fail.
      const std::streampos at = s.tellg();
      char marker[4];
      if (s.read(marker, 4) && std::string(marker, 4) ==
                                   "\x1b"
                                   "end")
        break;
      s.clear();
      s.seekg(at);
    }
    std::string line;
    if (!std::getline(s, line)) break;
    // Lines ended by CR LF compare equal to the end marker only without the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    collected += line + "\n";
    ended = line == "END-SLICING-CONFIG";
  }
  // A file cut off inside the configuration holds nothing after it.
  if (!ended && !s) qvm::throwPositionError(s.tellg(), "END-SLICING-CONFIG");
  std::istringstream body(collected);
  slicingConfig_.readFrom(body);
  job_.slicingConfig() = slicingConfig_;
  job_.setHasOwnSlicingConfig(true);
}

void qvQVMFile::readWireframeAngle(qvmStreamReader_t& in) {
  if (!in.testKeyword("WIREFRAME-ANGLE", "wrf")) return;
  std::istream& s = in.stream();
  const std::streamoff at = s.tellg();
  double angle = 0;
  // Decimal text in both forms.
  if (!(s >> angle)) qvm::throwPositionError(at, "WIREFRAME-ANGLE value");
  job_.setWireframeValue(angle);
}

// Steps over an icon so that the solids after it can be found.
void qvQVMFile::readIcon(qvmStreamReader_t& in) {
  if (!in.testKeyword("ICON", "ico")) return;
  std::istream& s = in.stream();
  if (in.testKeyword("FILE-NAME", "fnm")) {
    if (in.isText()) {
      s >> std::ws;
      in.readRestOfLine();
    } else {
      in.readString();
    }
  }
  int64_t rows = 0;
  int64_t columns = 0;
  if (in.isText()) {
    if (!(s >> std::dec >> rows >> columns) || rows < 0 || columns < 0)
      qvm::throwPositionError(s.tellg(), "numeric byte value");
  } else {
    rows = in.readInt32("icon-rows");
    columns = in.readInt32("icon-clms");
  }
  // The icon is not kept: its bytes are read and dropped.
  const uint64_t pixels = uint64_t(rows) * uint64_t(columns);
  requirePictureBytes(in, pixels, "numeric byte value");
  const hexNumbers_t hex(s);
  uint8_t byte = 0;
  if (in.testKeyword("LUT", "lut")) {
    requirePictureBytes(in, kPaletteBytes, "numeric byte value");
    for (size_t i = 0; i < kPaletteBytes && s.good(); ++i) in.readByte(byte);
  }
  for (uint64_t i = 0; i < pixels; ++i)
    if (!in.readByte(byte)) break;
  // One test after both loops covers the palette and the pixels.
  if (s.fail()) qvm::throwPositionError(s.tellg(), "numeric byte value");
}

// Reads one solid with its placements, or a file name record, and returns false when neither comes
// next, which ends the loop in readJob.
bool qvQVMFile::readSolid(qvmStreamReader_t& in, uint64_t length) {
  std::istream& s = in.stream();
  bool mirrored = false;
  if (!in.testKeyword("SOLID", "sol")) {
    if (in.testKeyword("MIRRORSOLID", "msl")) {
      mirrored = true;
    } else {
      if (!in.testKeyword("FILE-NAME", "fnm")) return false;
      if (in.isText()) {
        s >> std::ws;
        in.readRestOfLine();
      } else {
        in.readString();
      }
      // A file name record brings no triangles: the placements after it use the mesh that is
      // already current.
      readPlacements(in, false);
      return true;
    }
  }
  // The solid's name is not kept.
  if (in.isText()) {
    in.readRestOfLine();
  } else {
    char name[qvm::solidNameBytes];
    s.read(name, qvm::solidNameBytes);
  }
  // Only the first triangle read sets the flag, so a solid without triangles leaves the earlier
  // mesh current.
  triangles_.clear();
  newTriangles_ = false;

  // The text form gives no count, so its loop runs until a point cannot be read, normally at
  // ENDSOLID.
  uint64_t declared = UINT64_MAX;
  if (!in.isText()) {
    declared = in.readInt32("number of triangles");
    // Checked before the reserve, so a false count cannot ask for more memory than the rest of the
    // file could fill: 1000 triangles need 36000 bytes.
    in.requireRoom(declared, kBinaryTriangleBytes, "number of triangles");
    triangles_.reserve(size_t(declared));
  }
  for (uint64_t n = 0; n < declared; ++n) {
    if ((n + 1) % kReadProgressEvery == 0) {
      const std::streamoff at = s.tellg();
      if (length != 0 && at >= 0) setProgress(int32_t(100.0 * double(at) / double(length)));
    }
    triangle3d_t t;
    if (!in.readPoint(t.p0) || !in.readPoint(t.p1) || !in.readPoint(t.p2)) break;
    if (triangles_.empty()) newTriangles_ = true;
    triangles_.push_back(t);
  }
  if (in.isText()) {
    // The failed attempt to read a number from ENDSOLID left the stream failed; without the clear
    // the word could not be read.
    s.clear();
    const std::streamoff at = s.tellg();
    std::string word;
    s >> word;
    if (qvm::upperCased(word) != "ENDSOLID") qvm::throwPositionError(at, "ENDSOLID");
    in.readRestOfLine();
  }
  readPlacements(in, mirrored);
  return true;
}

// Each matrix adds another model of the current mesh, so a solid followed by three matrices gives
// three models. The cuts before a matrix belong to that matrix.
void qvQVMFile::readPlacements(qvmStreamReader_t& in, bool mirrored) {
  for (;;) {
    const int count = readLabelsAndCuts(in);
    // Cuts at the very end of the file stay pending for readJob to add without a placement.
    if (!in.stream().good()) return;
    if (readPlacement(in, mirrored)) continue;
    if (count == 0) return;
    // Labels or cuts with more file after them but no matrix stand for a model with a default
    // matrix.
    addModel(matrix4d_t(), mirrored);
  }
}

bool qvQVMFile::readPlacement(qvmStreamReader_t& in, bool mirrored) {
  if (!in.testKeyword("MATRIX-SOLID-TO-TABLE", "stm")) return false;
  const std::streamoff at = in.stream().tellg();
  matrix4d_t m;
  for (double& entry : m.m)
    if (!in.readNumber(entry)) qvm::throwPositionError(at, "illegal 4x4 MATRIX-SOLID-TO-TABLE");
  addModel(m, mirrored);
  return true;
}

bool qvQVMFile::readCut(qvmStreamReader_t& in) {
  if (!in.testKeyword("ACP", "acp")) return false;
  const std::streamoff at = in.stream().tellg();
  cutPoints_t p;
  if (!in.readPoint(p[0]) || !in.readPoint(p[1]) || !in.readPoint(p[2]))
    qvm::throwPositionError(at, "illegal additional-cut-info");
  // Held back because the matrix that applies to the cut, if there is one, comes later in the
  // file.
  pendingCuts_.push_back(p);
  return true;
}

bool qvQVMFile::readLabel(qvmStreamReader_t& in) {
  if (!in.testKeyword("LABEL", "lab")) return false;
  std::istream& s = in.stream();
  const std::streamoff at = s.tellg();
  vec3d_t point;
  if (!in.readPoint(point)) qvm::throwPositionError(at, "illegal label-XYZ");
  if (!in.isText()) {
    in.readString();
    return true;
  }
  // The text runs until two line ends with a third following; it is not kept.
  std::string label;
  int lineEnds = 0;
  for (;;) {
    // For "ab" and three line ends it stops after the second and leaves the third in the stream. A
    // CR does not break the run; any other character restarts the count.
    if (label.size() >= 2 && lineEnds >= 2 && (s.peek() == '\n' || s.peek() == '\r')) break;
    char c;
    if (label.size() >= kLongestLabel || !s.get(c))
      qvm::throwPositionError(at, "illegal label-XYZ");
    label += c;
    if (c == '\n')
      ++lineEnds;
    else if (c != '\r')
      lineEnds = 0;
  }
  return true;
}

int qvQVMFile::readLabelsAndCuts(qvmStreamReader_t& in) {
  int count = 0;
  while (readLabel(in) || readCut(in)) ++count;
  return count;
}

bool qvQVMFile::readGroup(qvmStreamReader_t& in) {
  if (!in.testKeyword("GROUP", "grp")) return false;
  std::istream& s = in.stream();
  // The model numbers are not kept.
  if (in.isText()) {
    long long number = 0;
    while (s >> std::dec >> number) {
    }
    // The loop ends by failing on the next keyword, so the failure is cleared for the readers that
    // follow; at the end of the file it stays.
    if (!s.eof()) s.clear();
  } else {
    const uint64_t count = in.readInt32("list-of-mtx-numbers-in-group");
    // The numbers take a byte each, filled up to a multiple of 4: a count of 5 skips 8 bytes.
    const uint64_t padded = (count + 3) / 4 * 4;
    in.requireRoom(padded, 1, "list-of-mtx-numbers-in-group");
    s.ignore(std::streamsize(padded));
  }
  readLabelsAndCuts(in);
  return true;
}

void qvQVMFile::addModel(const matrix4d_t& placement, bool mirrored) {
  checkAbort();
  // The triangles are moved into a mesh at the first placement after them; later placements find
  // the flag down and clone the same current model.
  if (newTriangles_) {
    currentModel_ = std::make_unique<qvModel3D>(std::move(triangles_), 0.0);
    newTriangles_ = false;
    triangles_.clear();
  }
  checkAbort();
  std::unique_ptr<qvModel3D> model = currentModel_->clone();
  model->setPlacement(placement);
  model->setMirrored(mirrored);
  // Comes after the placement and the mirror flag are set, so that the bounds are taken from the
  // model's final state.
  model->updateBounds();
  job_.addModel(*model);
  checkAbort();
  for (const cutPoints_t& p : pendingCuts_)
    job_.addCut(qvPeelingCut3D(placement.transformPoint(p[0]), placement.transformPoint(p[1]),
                               placement.transformPoint(p[2])));
  // Emptied so that the next matrix does not add the same cuts a second time.
  pendingCuts_.clear();
}
