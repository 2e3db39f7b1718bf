#pragma once
// A colour of four floats from 0 to 1, as the view hands them to OpenGL.

struct rgbaColor_t {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;

  bool operator==(const rgbaColor_t&) const = default;
};
