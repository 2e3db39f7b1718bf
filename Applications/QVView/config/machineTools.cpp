/*
 * Stores tools as words separated by blanks and supplies a default set. Derived tools handle the
 * base fields first, so each write and its read must keep the same order.
 */
#include "machineTools.h"

#include "textUtilities.h"

// Extraction stops at white space, so "Big Tool" is stored, and read back, as "Big_Tool". An empty
// name becomes "_"; otherwise the next field would be read as the name.
void writeConfigName(std::ostream& out, const std::wstring& name) {
  std::string word = toNarrow(name);
  if (word.empty()) word.push_back('_');
  for (char& c : word)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = '_';
  out << word;
}

// The name keeps its old value when no word can be read.
void readConfigName(std::istream& in, std::wstring& name) {
  std::string word;
  if (in >> word) name = toWide(word);
}

void qvMachineTool::write(std::ostream& out) const {
  writeConfigName(out, name);
  out << ' ' << radius << ' ';
}

void qvMachineTool::read(std::istream& in) {
  readConfigName(in, name);
  in >> radius;
}

void qvPhysicalTool::write(std::ostream& out) const {
  qvMachineTool::write(out);
  out << number << ' ';
}

void qvPhysicalTool::read(std::istream& in) {
  qvMachineTool::read(in);
  in >> number;
}

void qvLogicalTool::write(std::ostream& out) const {
  qvMachineTool::write(out);
  out << physicalTool << ' ' << allowDoubleAg << ' ' << safeDistance << ' ' << spareFlag << ' ';
}

void qvLogicalTool::read(std::istream& in) {
  qvMachineTool::read(in);
  in >> physicalTool >> allowDoubleAg >> safeDistance >> spareFlag;
}

toolsList_t defaultToolsList() {
  toolsList_t tools;
  tools.physicalTools = {{L"Mini", 4}, {L"Midi", 5}, {L"Maxi", 6}};
  // Skin and Midi both carry the 5 listed with Midi above.
  tools.logicalTools = {
      {L"Skin", 1.3, 5, 0.0}, {L"Maxi", 2.3, 6, 0.5}, {L"Midi", 1.3, 5, 0.0}, {L"Mini", 0.4, 4, 0.0}};
  return tools;
}
