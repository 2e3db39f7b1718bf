#pragma once
// The materials and tools of a slicing configuration, and their parts of a value line.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A name as one blank-delimited word of the ANSI code page. Blanks become "_" and an
// empty name becomes "_": either would end the reading of the file at that value.
void writeConfigName(std::ostream& out, const std::wstring& name);
void readConfigName(std::istream& in, std::wstring& name);

struct qvMachineMaterial {
  virtual ~qvMachineMaterial() = default;

  std::wstring name = L"OrvantaVC";
  // The layer thickness of this material, mm.
  double thickness = 0.168;
};

class qvMachineTool {
 public:
  qvMachineTool() = default;
  qvMachineTool(std::wstring name, double radius) : name(std::move(name)), radius(radius) {}
  virtual ~qvMachineTool() = default;

  // Each item followed by a blank.
  virtual void write(std::ostream& out) const;
  virtual void read(std::istream& in);

  std::wstring name;
  double radius = 0.0;  // mm

 protected:
  qvMachineTool(const qvMachineTool&) = default;
  qvMachineTool& operator=(const qvMachineTool&) = default;
};

class qvPhysicalTool : public qvMachineTool {
 public:
  qvPhysicalTool() = default;
  qvPhysicalTool(std::wstring name, int32_t number) : qvMachineTool(std::move(name), 0.0), number(number) {}
  qvPhysicalTool(const qvPhysicalTool&) = default;
  qvPhysicalTool& operator=(const qvPhysicalTool&) = default;

  void write(std::ostream& out) const override;
  void read(std::istream& in) override;

  // The machine's tool number.
  int32_t number = 4;
};

// The tool the path builder plans with, drawn by one physical tool.
class qvLogicalTool : public qvMachineTool {
 public:
  qvLogicalTool() = default;
  qvLogicalTool(std::wstring name, double radius, int32_t physicalTool, double safeDistance)
      : qvMachineTool(std::move(name), radius), physicalTool(physicalTool), safeDistance(safeDistance) {}
  qvLogicalTool(const qvLogicalTool&) = default;
  qvLogicalTool& operator=(const qvLogicalTool&) = default;

  void write(std::ostream& out) const override;
  void read(std::istream& in) override;

  int32_t physicalTool = 4;
  bool allowDoubleAg = false;
  double safeDistance = 0.0;  // mm
  // Kept, written and read; no reader of its meaning yet.
  bool spareFlag = false;
};

struct toolsList_t {
  std::vector<qvPhysicalTool> physicalTools;
  std::vector<qvLogicalTool> logicalTools;
};

// The tools a new configuration starts with.
toolsList_t defaultToolsList();
