#pragma once
// The one mouse state the view writes on every mouse event and the mouse functions read.

#include <cstdint>

inline constexpr int32_t MF_LEFT = 1;
inline constexpr int32_t MF_MIDDLE = 2;
inline constexpr int32_t MF_RIGHT = 4;
inline constexpr int32_t MF_CTRL = 8;
inline constexpr int32_t MF_SHIFT = 0x10;
inline constexpr int32_t MF_ALT = 0x20;

struct mouseInput_t {
  int32_t flags = 0;       // buttons and keys down at the current event
  int32_t pressFlags = 0;  // the flags at the last press or release passed on
  int32_t x = 0;           // window pixels
  int32_t y = 0;           // window pixels, counted up from the bottom of the client area
};

// Plain global without locking: only the view's window thread touches it.
inline mouseInput_t theMouseInput{};
