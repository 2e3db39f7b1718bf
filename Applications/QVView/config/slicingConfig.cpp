/*
 * Turns a slicing configuration into keyed text entries and back, compares two configurations and
 * decides whether a build can start. Reading and writing walk the settings through forEachSetting,
 * and the value's type picks the writeSetting or readSetting overload, so the pair for a type must
 * agree item by item. A bad value while reading shows only in the stream's fail state. Apart from
 * list counts no range is checked there: buildProblem does that before a build. stripMargin is
 * derived, so it must be recomputed after a strip or the distance to it changes.
 */
#include "slicingConfig.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

// These scalar overloads must stand ahead of the generic lambdas below: a call with a double or a
// bool finds only overloads already declared at that point.
void writeSetting(std::ostream& out, double value) { out << value; }
void writeSetting(std::ostream& out, int32_t value) { out << value; }
void writeSetting(std::ostream& out, bool value) { out << value; }

void readSetting(std::istream& in, double& value) { in >> value; }
void readSetting(std::istream& in, int32_t& value) { in >> value; }
void readSetting(std::istream& in, bool& value) { in >> value; }

// A count outside 0..maxListCount fails the stream, as a count that is no number does.
bool readListCount(std::istream& in, std::size_t& count) {
  int32_t read = 0;
  if (!(in >> read)) return false;
  // Checked before a caller resizes its list, so a huge count allocates nothing: 10000 passes,
  // 10001 and -1 fail. The caller's count stays untouched on failure.
  if (read < 0 || read > qvSlicingConfig_t::maxListCount) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  count = static_cast<std::size_t>(read);
  return true;
}

// The blank goes before each item, so nothing trails: the default list gives "1 OrvantaVC 0.168".
void writeSetting(std::ostream& out, const std::vector<qvMachineMaterial>& materials) {
  out << materials.size();
  for (const qvMachineMaterial& material : materials) {
    out << ' ';
    writeConfigName(out, material.name);
    out << ' ' << material.thickness;
  }
}

void readSetting(std::istream& in, std::vector<qvMachineMaterial>& materials) {
  // Clearing first makes resize build every element afresh, so no value of the old list survives.
  // A bad count leaves the list empty, and buildProblem then refuses every index.
  materials.clear();
  std::size_t count = 0;
  if (!readListCount(in, count)) return;
  materials.resize(count);
  for (qvMachineMaterial& material : materials) {
    readConfigName(in, material.name);
    in >> material.thickness;
    // The list already has its full length here: elements after the failing one keep their default
    // name and thickness.
    if (!in) return;
  }
}

template <class Tool>
void writeTools(std::ostream& out, const std::vector<Tool>& tools) {
  // Each tool ends its own items with a blank, so only the count needs one here, and the next
  // list's count can follow directly. Two empty lists give "0 0 ".
  out << tools.size() << ' ';
  for (const Tool& tool : tools) tool.write(out);
}

template <class Tool>
bool readTools(std::istream& in, std::vector<Tool>& tools) {
  std::size_t count = 0;
  if (!readListCount(in, count)) return false;
  tools.resize(count);
  for (Tool& tool : tools) {
    tool.read(in);
    if (!in) return false;
  }
  return true;
}

void writeSetting(std::ostream& out, const toolsList_t& tools) {
  writeTools(out, tools.physicalTools);
  writeTools(out, tools.logicalTools);
}

void readSetting(std::istream& in, toolsList_t& tools) {
  tools.physicalTools.clear();
  tools.logicalTools.clear();
  // The logical tools follow the physical ones in the same text, so they are read only when that
  // list came in whole. Otherwise they stay empty, which buildProblem refuses.
  if (readTools(in, tools.physicalTools)) readTools(in, tools.logicalTools);
}

// The values carry no keys, so this order is the format itself: a field added or moved in the
// middle shifts every later value of files already written. Tolerances is deduced const for
// writing and mutable for reading, which keeps both on one order.
template <class Tolerances, class Visit>
void forEachTolerance(Tolerances& t, Visit&& visit) {
  visit(t.areaTolerance), visit(t.ordererTolerance), visit(t.spiralAreaTolerance),
      visit(t.spiralOrdererTolerance), visit(t.fixData), visit(t.zFoldEdgeDistance),
      visit(t.zFoldGlueStripWidth), visit(t.shortLength), visit(t.quadTolerance),
      visit(t.stripInterval), visit(t.spiralWidth), visit(t.glueStripJump),
      visit(t.peelingCutsExpansion), visit(t.fullPrimerEvery), visit(t.stripPrimerEvery),
      visit(t.useUpDownDivision), visit(t.useDarkAllDivision), visit(t.upDownIgnoreDistance),
      visit(t.darkAllIgnoreDistance), visit(t.useTaalatTaninim);
}

void writeSetting(std::ostream& out, const slicingTolerances_t& tolerances) {
  // Empty only before the first field, so the defaults begin "0.01 0.02 0.1" with no blank at
  // either end.
  const char* separator = "";
  forEachTolerance(tolerances, [&](const auto& field) {
    out << separator;
    writeSetting(out, field);
    separator = " ";
  });
}

void readSetting(std::istream& in, slicingTolerances_t& tolerances) {
  // Once one field fails, the stream stays failed and the fields after it keep the values they
  // had.
  forEachTolerance(tolerances, [&](auto& field) { readSetting(in, field); });
}

}  // namespace

// Self is deduced const for writeValues and mutable for readValue. The comma operator fixes the
// order from left to right. A setting added here needs its own comparison in operator== too, which
// does not use this walk.
template <class Self, class Visit>
void qvSlicingConfig_t::forEachSetting(Self& self, Visit&& visit) {
  visit(self.materials), visit(self.tools), visit(self.tolerances), visit(self.distanceToStrip),
      visit(self.stripLower), visit(self.stripMiddle), visit(self.stripUpper),
      visit(self.zFoldRatio), visit(self.zFoldMin), visit(self.zFoldMax),
      visit(self.cachedLayers), visit(self.additionalCutsFirst), visit(self.pseudoDraft),
      visit(self.newAgAlgorithm);
}

qvSlicingConfig_t::qvSlicingConfig_t() { recomputeStripMargin(); }

void qvSlicingConfig_t::recomputeStripMargin() {
  // With the defaults this is max(17, 15, 10) + 5 = 22.
  stripMargin = std::max({stripUpper.value, stripMiddle.value, stripLower.value}) + distanceToStrip.value;
}

void qvSlicingConfig_t::readValue(std::istream& in, std::string key) {
  bool known = false;
  forEachSetting(*this, [&](auto& setting) {
    // The walk cannot be stopped early, so the flag turns the remaining visits into no-ops once
    // the key has matched.
    if (known || setting.key != key) return;
    known = true;
    readSetting(in, setting.value);
  });
  // A strip key alone leaves the margin as it was: after "Strip Upper" is read as 20 it is still
  // 22, and the next unknown key makes it 25.
  if (!known) recomputeStripMargin();
}

void qvSlicingConfig_t::writeValues(std::ostream& out) const {
  forEachSetting(*this, [&](const auto& setting) {
    writeEntry(out, setting.key, [&](std::ostream& line) { writeSetting(line, setting.value); });
  });
}

namespace {

// Exact comparison without a tolerance; a NaN radius makes a tool differ even from its own copy.
bool slicingConfigSameTool(const qvMachineTool& a, const qvMachineTool& b) { return a.name == b.name && a.radius == b.radius; }

}  // namespace

bool qvSlicingConfig_t::operator==(const qvSlicingConfig_t& other) const {
  // The form with both ends also compares lengths, so a longer list is never equal to its own
  // beginning. Order counts as well.
  const auto sameMaterials = std::equal(
      materials.value.begin(), materials.value.end(), other.materials.value.begin(), other.materials.value.end(),
      [](const qvMachineMaterial& a, const qvMachineMaterial& b) { return a.name == b.name && a.thickness == b.thickness; });
  const auto samePhysical = std::equal(
      tools.value.physicalTools.begin(), tools.value.physicalTools.end(), other.tools.value.physicalTools.begin(),
      other.tools.value.physicalTools.end(),
      [](const qvPhysicalTool& a, const qvPhysicalTool& b) { return slicingConfigSameTool(a, b) && a.number == b.number; });
  const auto sameLogical = std::equal(
      tools.value.logicalTools.begin(), tools.value.logicalTools.end(), other.tools.value.logicalTools.begin(),
      other.tools.value.logicalTools.end(),
      [](const qvLogicalTool& a, const qvLogicalTool& b) { return slicingConfigSameTool(a, b) && a.physicalTool == b.physicalTool; });
  // stripMargin takes no part, since it follows from the strips and the distance compared here.
  return sameMaterials && samePhysical && sameLogical && tolerances.value == other.tolerances.value &&
         distanceToStrip.value == other.distanceToStrip.value && stripLower.value == other.stripLower.value &&
         stripMiddle.value == other.stripMiddle.value && stripUpper.value == other.stripUpper.value &&
         zFoldRatio.value == other.zFoldRatio.value && zFoldMin.value == other.zFoldMin.value &&
         zFoldMax.value == other.zFoldMax.value && cachedLayers.value == other.cachedLayers.value &&
         additionalCutsFirst.value == other.additionalCutsFirst.value && pseudoDraft.value == other.pseudoDraft.value &&
         newAgAlgorithm.value == other.newAgAlgorithm.value;
}

std::wstring qvSlicingConfig_t::buildProblem(int materialIndex) const {
  const auto& list = materials.value;
  if (materialIndex < 0 || static_cast<std::size_t>(materialIndex) >= list.size())
    return badConfigurationText;
  const double thickness = list[static_cast<std::size_t>(materialIndex)].thickness;
  // NaN passes every comparison below as "not outside", so it has to be caught by isfinite. Zero
  // and negative values get the general text rather than the range message.
  if (!std::isfinite(thickness) || thickness <= 0.0) return badConfigurationText;
  // A job from another computer could otherwise hold its slicing server for hours.
  if (thickness < thinnestLayer || thickness > thickestLayer) {
    std::wostringstream text;
    // Keeps the decimal point a "." whatever the program's global locale is.
    text.imbue(std::locale::classic());
    text << L"The material's layer thickness of " << thickness << L" mm lies outside the " << thinnestLayer
         << L" to " << thickestLayer << L" mm that a printer builds.";
    return text.str();
  }
  if (tools.value.logicalTools.empty()) return badConfigurationText;
  if (tolerances.value.stripPrimerEvery < 1) return badConfigurationText;
  return {};
}
