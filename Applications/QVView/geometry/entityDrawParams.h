#pragma once
// What the view hands to every entity it draws: the colour table and the display switches.

#include <cstddef>

class splitStripDrawer_t;

// Indices into entityDrawParams::colours.
enum entityColourIndex : size_t {
  colourModel = 0,
  colourSelected = 1,  // selected model or footprint
  colourInvalid = 2,
  colourWireframe = 3,
  colourFootprint = 5,
  colourContainerBox = 6,
  colourPeelingCut = 7,
  colourSelectedPeelingCut = 8,
  colourSelectedInvalidModel = 9,
  colourSelectedPeelingCutOutline = 10,
  colourSelectedWireframe = 11,
};

// While entities draw, the view keeps GL_VERTEX_ARRAY enabled and GL_MODELVIEW current.
struct entityDrawParams {
  float colours[16][4] = {};  // RGBA
  bool showFootprints = false;
  bool showContainerBox = false;
  bool showShadedModels = false;
  bool showWireframe = false;
  // Projection · modelview of the frame being drawn (OpenGL's layout), when the caller knows
  // it: a closed model that lies wholly beyond the near plane then skips its back faces.
  bool hasWorldToClip = false;
  double worldToClip[16] = {};
  // Set by the window for its own frames: large models hand their strips to it.
  splitStripDrawer_t* stripDrawer = nullptr;
};
