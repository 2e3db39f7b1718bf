#pragma once
// Where newly opened models land on the table, and the inch rule of STL files.

#include "modelsContainer.h"
#include "vec3d.h"

// What an open takes from the program that runs it, so that it runs alike in the workbench,
// a test or the slicing server.
struct openEnvironment_t {
  // "STL Open Units": 0 millimetres, 1 inches, 2 detect.
  int stlOpenUnits = 0;
  vec3d_t tableSize{205.0, 254.0, 135.0};
};

// 0: nothing; 1: every model scaled by 25.4; 2: scaled when the upper corner of the box (the
// zero point for an empty one) looks like inches: big <= 15 and (small < 5 or big < 10).
void applyStlOpenUnits(qvModelsContainer& container, int stlOpenUnits);

// A job keeps its layout and is only moved off the negative axes of its box widened by the
// margin; an STL model is scaled by the inch rule, turned to lie flat and along the table, and
// centred in x at 0 in y and z.
void placeOpenedModels(qvModelsContainer& container, bool isStl, const openEnvironment_t& environment);
