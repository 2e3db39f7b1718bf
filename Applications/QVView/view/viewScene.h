#pragma once
// The printer's table as the view draws it (slab with a rim, grid with axes, ruler, build-volume
// outline) in display lists, the table and build-volume boxes, the view's camera transform, and
// the placement of new models beside the ones on the table.

#include "box3d.h"
#include "matrix4d.h"
#include "modelsContainer.h"
#include "rgbaColor.h"
#include "vec3d.h"

#include <string>

class viewCamera_t;


struct sceneItemStyle_t {
  rgbaColor_t colour;
  bool shown = true;
};

struct sceneItemList_t {
  rgbaColor_t colour;
  int list = 0;
};

// The first display list of the bitmap glyphs "X", "Y", "Z" and of the outline glyphs '.', '/',
// '0' to '9'; the window sets them when it makes its font lists.
inline int firstAxisGlyphList = 0;
inline int firstOutlineGlyphList = 0;

class viewScene_t {
 public:
  enum itemIndex : int { slabItem = 0, outlineItem, gridItem, rulerItem, buildBoxItem };
  enum styleIndex : int { tableStyle = 0, buildBoxStyle, gridStyle, rulerStyle };
  static constexpr double kSlabTop = -0.168;
  static constexpr double kSlabBottom = -5.0;
  static constexpr double kRim = 5.0;
  static constexpr double kAxisLength = 20.0;
  static constexpr double kAxisLabelAt = 21.0;

  explicit viewScene_t(const vec3d_t& tableSize);

  sceneItemList_t items[5];
  vec3d_t tableSize;
  box3d_t slabBox;
  box3d_t buildVolume;
  transform3d_t cameraTransform;
  sceneItemStyle_t styles[4];
  bool cameraChanged = true;

  // Five list numbers from the counter (slab, build box, outline, grid, ruler) and the colours
  // the lists start with.
  void allocateListIds(int& counter);
  // units 0 is mm, anything else inch; a step of 0 or less leaves out that axis's lines and
  // labels.
  void buildDisplayLists(int units, double stepX, double stepY) const;
  void draw(const viewCamera_t& camera) const;

  bool tableTopFacesEye(const viewCamera_t& camera) const;
  // The camera matrix maps world z exactly onto the viewing direction.
  bool isVerticalView() const;

  void placeBesideModels(const qvModelsContainer& existing, qvVisEntity& toPlace) const;

 private:
  void compileSlab() const;
  void compileOutline() const;
  void compileGrid(double stepX, double stepY) const;
  void compileRuler(double unit, double stepX, double stepY) const;
  void compileBuildBox() const;
};

// The ruler's label for a value on an axis of the given grid step: "%.1f" of value / unit when
// the step has a fraction, else the rounded whole number.
std::string rulerLabel(double value, double step, double unit);
