/*
 * Reads and writes the view's settings as keyed entries. forEachEntry holds the one list of them:
 * writeValues walks it to write the file, and readValue walks it to find the entry whose key was
 * met, after which the value's type picks the readEntryValue overload. A setting left out of that
 * list is neither saved nor loaded.
 */
#include "qvViewConfig.h"

#include "localeUnits.h"

namespace {

// The spaces let the four stream reads of readEntryValue tell the components apart.
void writeEntryValue(std::ostream& out, const rgbaColor_t& color) {
  out << color.red << ' ' << color.green << ' ' << color.blue << ' ' << color.alpha;
}
template <class T>
void writeEntryValue(std::ostream& out, const T& value) {
  out << value;
}

// A value that does not read keeps what it had (the stream's own rule would make it 0);
// the stream stays failed, which ends the load.
template <class T>
void readNumber(std::istream& in, T& value) {
  T read{};
  if (in >> read) value = read;
}

// Reading stops at the first component that does not read.
void readEntryValue(std::istream& in, rgbaColor_t& color) {
  for (float* component : {&color.red, &color.green, &color.blue, &color.alpha}) {
    readNumber(in, *component);
    if (!in) return;
  }
}
// One word: a currency of two words keeps its first.
void readEntryValue(std::istream& in, std::string& word) { readNumber(in, word); }
// Takes the numbers and switches; for a colour or a string the plain overloads above are the
// better match.
template <class T>
void readEntryValue(std::istream& in, T& value) {
  readNumber(in, value);
}

}  // namespace

// Self is const when writing and not when reading, so one list serves both.
template <class Self, class Visit>
void qvViewConfig_t::forEachEntry(Self& self, Visit&& visit) {
  visit(self.backgroundColor), visit(self.modelColor), visit(self.selectedModelColor),
      visit(self.additionalCutsColor), visit(self.selectedAdditionalCutsColor),
      visit(self.invalidModelColor), visit(self.selectedInvalidModelColor),
      visit(self.wireframeColor), visit(self.badEdgesColor), visit(self.boundingBoxColor),
      visit(self.safeBoxColor), visit(self.chopPlaneColor), visit(self.selectedCutFrameColor),
      visit(self.selectedWireframeColor), visit(self.tableUnits), visit(self.showTable),
      visit(self.showTableBox), visit(self.showBoundingBox), visit(self.showSafeBox),
      visit(self.showGrid), visit(self.showRuler), visit(self.showSolid),
      visit(self.showWireframe), visit(self.stlOpenUnits), visit(self.gridJumpX),
      visit(self.gridJumpY), visit(self.kitCost), visit(self.currency);
}

// Replaces the millimetres of the member's initialiser: in a US locale 0 becomes 1.
qvViewConfig_t::qvViewConfig_t() { tableUnits.value = defaultTableUnits(); }

void qvViewConfig_t::readValue(std::istream& in, std::string key) {
  bool known = false;
  forEachEntry(*this, [&](auto& entry) {
    // The walk cannot stop early, so once a key has matched, the remaining entries are passed
    // over.
    if (known || entry.key != key) return;
    known = true;
    readEntryValue(in, entry.value);
  });
  // Judges the switches as read so far: in a fresh configuration, an unknown key ahead of both
  // lines finds "Show Solid" still on and changes nothing.
  if (!known && !key.empty() && !showSolid.value && !showWireframe.value) showSolid.value = true;
}

void qvViewConfig_t::writeValues(std::ostream& out) const {
  forEachEntry(*this, [&](const auto& entry) {
    writeEntry(out, entry.key, [&](std::ostream& line) { writeEntryValue(line, entry.value); });
  });
}
