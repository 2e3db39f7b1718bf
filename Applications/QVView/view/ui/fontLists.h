#pragma once
// The glyph display lists of the table's labels: "X", "Y", "Z" as bitmaps for the axis labels,
// '.', '/', '0' to '9' as filled outlines one unit (the em) high for the ruler, each list
// moving on by its glyph's advance as text output does.

#include "viewGl.h"

#include <QString>

// A font Debian installs with its fonts-dejavu-core package (the outlines are of the same sizes).
inline const QString kGlyphFontFamily = QStringLiteral("DejaVu Sans");
inline constexpr int kAxisGlyphPixels = 9;      // bold
inline constexpr int kOutlineGlyphPixels = 20;  // normal weight

// Takes 3 then 12 list numbers from the counter, compiles them through the current GL interface
// and stores the first numbers in firstAxisGlyphList and firstOutlineGlyphList.
void createFontLists(int& nextList, qvgl::glInterface_t& gl, qvgl::windowGl_t& window);
