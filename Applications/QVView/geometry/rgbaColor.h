#pragma once
// A colour of four floats from 0 to 1, as the view hands them to OpenGL (the view's settings
// and its scene share it).

struct rgbaColor_t {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 1.0f;

  const float* data() const { return &red; }
  bool operator==(const rgbaColor_t&) const = default;
};
static_assert(sizeof(rgbaColor_t) == 4 * sizeof(float));
