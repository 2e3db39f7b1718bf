#pragma once
// Shows one layer of a ZS slice file at a time: reads the file, indexes its layers, turns the
// records of the chosen layer into line and arc segments per tool and draws them.

#include "vec2d.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class zsViewer_t {
 public:
  static constexpr int toolCount = 12;
  // Degrees × 2^20 to radians.
  static constexpr double angleUnitToRadians = 3.14159265358979323846 / (180.0 * 1048576.0);
  static constexpr double arcChordStep = 0.02;  // radians

  struct toolSetting_t {
    double halfWidth = 0;  // millimetres; 0 draws thin lines
    uint8_t shown = 1;
  };

  class baseSegment_t {
   public:
    virtual ~baseSegment_t() = default;
    virtual std::unique_ptr<baseSegment_t> clone() const = 0;
  };

  class lineSegment_t : public baseSegment_t {
   public:
    lineSegment_t(const vec2d_t& from, const vec2d_t& to) : from(from), to(to) {}
    std::unique_ptr<baseSegment_t> clone() const override;
    vec2d_t from;
    vec2d_t to;
  };

  class arcSegment_t : public baseSegment_t {
   public:
    arcSegment_t(const vec2d_t& centre, double radius, double beginAngle, double sweep)
        : centre(centre), radius(radius), beginAngle(beginAngle), sweep(sweep) {}
    std::unique_ptr<baseSegment_t> clone() const override;
    vec2d_t centre;
    double radius;
    double beginAngle;  // radians
    double sweep;       // radians, positive counter-clockwise
  };

  struct toolGroup_t {
    int32_t tool = 0;
    std::vector<std::unique_ptr<baseSegment_t>> segments;
  };

  zsViewer_t();

  // The default half width of the tool: 0.25, 0.4, 1.3 and 2.3 mm for tools 0, 4, 5 and 6,
  // 0 for the others.
  static double defaultHalfWidth(int tool);
  // Colour of the tool (RGBA), or null for a tool that is not drawn.
  static const float* toolColour(int tool);

  // Reads the file and shows its second layer; a file that cannot be read leaves the viewer
  // empty and gives false.
  bool load(const std::wstring& path);
  // The layer's groups replace the current ones; numbers outside 1 … layerCount() are ignored.
  void parseLayer(int32_t layer);
  // Draws the current layer through the current GL interface. dotGlyphList: the display list
  // of the outline glyph "."; the lists of "/" and "0" to "9" follow it.
  void draw(unsigned int dotGlyphList) const;

  void restoreDefaultHalfWidths();

  int32_t layerCount() const { return int32_t(layerOffsets.size()); }
  const std::wstring& path() const { return path_; }
  const std::wstring& modelName() const { return modelName_; }

  std::array<toolSetting_t, toolCount> settings;
  int32_t currentLayer = 0;
  std::vector<size_t> layerOffsets;  // of every "@" that begins a line
  std::vector<toolGroup_t> groups;
  double fontScale = 1.0;
  uint8_t numbered = 0;

 private:
  void reset();
  void readHeader();

  std::wstring path_;
  std::wstring modelName_;
  std::string text_;  // the whole file and a terminating zero byte
};
