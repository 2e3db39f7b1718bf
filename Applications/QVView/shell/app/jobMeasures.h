#pragma once
// What a build of a set of models takes: its layers and its roll of media.

#include <cstdint>

#include "box3d.h"

// floor(top / thickness) + 1; an empty box is one layer, as is a thickness that is no number;
// a count an unsigned does not hold is its largest value.
unsigned jobLayerCount(const box3d_t& models, double thickness);
// The roll a build uses, in the unit of a printer's roll left: the models' Y centre + 5 mm and
// the printer's default Y offset and extra feed, in mm, times the layers, over 1730.
int64_t jobMaterialUse(const box3d_t& models, double thickness);
