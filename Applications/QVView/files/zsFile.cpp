/*
 * Writes a sliced job as text records. Header, end mark and ready-made layer text go straight to
 * the stream, while the tool, pen, arc and point records of a layer collect in layerBuffer_ until
 * endLayer() writes them framed by "@" and "#". Queued points must come out before any record that
 * changes their meaning, so tool changes, pen changes and arcs call flushPolyline() first.
 * zsViewer_t reads these records back.
 */
#include "zsFile.h"

#include "textUtilities.h"

#include <charconv>
#include <initializer_list>
#include <new>
#include <string_view>

namespace {

// Output errors only leave their mark in the stream's state: a build reports a file it
// could not open, not each record it could not write.
void emit(std::ostream& out, std::initializer_list<std::string_view> pieces) {
  try {
    for (std::string_view piece : pieces)
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.flush();
  } catch (const std::ios_base::failure&) {
  }
}

void appendInteger(std::string& text, int64_t value) {
  char digits[24];
  // The longest value, the lowest int64, takes 20 characters, so 24 are enough. to_chars adds no
  // terminating zero, hence the append up to r.ptr.
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, r.ptr);
}

}  // namespace

std::unique_ptr<qvZSFile> qvZSFile::create(bool dynamic) {
  // The constructor is private, which rules out make_unique; the nothrow form turns a failed
  // allocation into a null pointer.
  return std::unique_ptr<qvZSFile>(new (std::nothrow) qvZSFile(dynamic));
}

void qvZSFile::appendNumber(int64_t value) { appendInteger(layerBuffer_, value); }

std::string qvZSFile::headerName(const std::wstring& name) {
  std::string narrow = toNarrow(name);
  for (char& c : narrow) {
    if (c == ' ' || c == '\n')
      c = '_';
    else if (static_cast<unsigned char>(c) >= 0x80)
      c = '*';
  }
  return narrow;
}

void qvZSFile::writeHeader(std::ostream& out, const zsHeaderInfo_t& info) {
  const vec3d_t low = info.box.minCorner();
  const vec3d_t high = info.box.maxCorner();
  std::string line = isDynamic() ? "$D " : "$ ";
  // Low and high alternate for each axis, then come layer value and thickness. The reader counts
  // eight numbers before the name, so their count and order are part of the format.
  const double fields[] = {low.x * unitsPerMillimetre,           high.x * unitsPerMillimetre,
                           low.y * unitsPerMillimetre,           high.y * unitsPerMillimetre,
                           low.z * unitsPerMillimetre,           high.z * unitsPerMillimetre,
                           info.layerValue * unitsPerMillimetre, info.thickness * 1000000.0};
  for (double field : fields) {
    appendInteger(line, truncateToInt32(field));
    line += ' ';
  }
  line += headerName(info.name);
  line += '\n';
  emit(out, {line});
}

void qvZSFile::writeHeaderEnd(std::ostream& out) { emit(out, {"$\n"}); }

void qvZSFile::changeTool(std::ostream& out, int32_t tool) {
  if (tool == currentTool_) return;
  // Queued points belong to the old tool and must precede the "T" record.
  flushPolyline(out);
  layerBuffer_ += "T ";
  appendNumber(tool);
  layerBuffer_ += '\n';
  currentTool_ = tool;
}

void qvZSFile::penUpDown(std::ostream& out, int down) {
  if (down != penDown_) flushPolyline(out);
  penDown_ = static_cast<uint8_t>(down);
  // Written even if the pen state is unchanged; a value other than 1 is written as pen up.
  layerBuffer_ += down == 1 ? "P 1\n" : "P 0\n";
}

void qvZSFile::writeArc(std::ostream& out, double radius, double beginAngle, double sweep) {
  flushPolyline(out);
  layerBuffer_ += "\nA ";
  // The 0.5 rounds the radius to the nearest unit, 12.7 to 13; the angles get no such term. No
  // centre is stored: the reader derives it from the current position and the begin angle.
  appendNumber(truncateToInt32(radius * unitsPerMillimetre + 0.5));
  layerBuffer_ += ' ';
  appendNumber(truncateToInt32(beginAngle * angleUnitsPerDegree));
  layerBuffer_ += ' ';
  appendNumber(truncateToInt32(sweep * angleUnitsPerDegree));
  layerBuffer_ += '\n';
}

void qvZSFile::addPoint(std::ostream&, zsPoint_t point) {
  layerBuffer_ += "L ";
  appendNumber(point.x);
  layerBuffer_ += ' ';
  appendNumber(point.y);
  layerBuffer_ += '\n';
}

void qvZSFile::flushPolyline(std::ostream&) {
  if (pendingPoints_.empty()) return;
  layerBuffer_ += "L ";
  for (size_t i = 0; i < pendingPoints_.size(); ++i) {
    // Breaks the line before the 11th, 21st and later tenth steps without a new "L". A reader
    // takes number pairs until something else follows, so the record goes on.
    if (i != 0 && i % 10 == 0) layerBuffer_ += '\n';
    appendNumber(pendingPoints_[i].x);
    layerBuffer_ += ' ';
    appendNumber(pendingPoints_[i].y);
    layerBuffer_ += ' ';
  }
  layerBuffer_ += '\n';
  pendingPoints_.clear();
}

void qvZSFile::endLayer(std::ostream& out) {
  flushPolyline(out);
  std::string frame = "@ ";
  appendInteger(frame, layerValue_);
  frame += '\n';
  // The closing line feeds put the next "@" at the start of a line, which is how the reader
  // recognises a layer.
  emit(out, {frame, layerBuffer_, "#\n\n"});
  layerBuffer_.clear();
}

// Bypasses layerBuffer_: text written in mid-layer lands ahead of the records still waiting there.
void qvZSFile::writeLayerText(std::ostream& out, const std::string& text) { emit(out, {text}); }
