/*
 * Splits the OpenGL calls into two abstract interfaces, so that code can draw without linking to
 * the library directly, and joins them in one stateless class. Geometry code needs just the
 * drawing half, while the window can use both halves of the same object. Both halves act on the
 * same context, so state set through one affects what is drawn through the other.
 */
#pragma once
// The GL calls only the window makes (clearing, the fixed state, lights, bitmaps, swapping),
// beside the drawing interface the geometry uses; and the forwarder of both to libGL.

#include "glInterface.h"

#include <cstdint>

namespace qvgl {

// The constants carry OpenGL's own values, since the forwarder passes them on untranslated.
// Without the GL_ prefix they do not collide with the macros of gl.h.
inline constexpr unsigned int CURRENT_BIT = 0x00000001;
inline constexpr unsigned int DEPTH_BUFFER_BIT = 0x00000100;
// Buffer bits combine with |: colour and depth together give 0x4100, which clears both in one
// call.
inline constexpr unsigned int COLOR_BUFFER_BIT = 0x00004000;
inline constexpr GLenum SRC_ALPHA = 0x0302;
// As destination factor beside SRC_ALPHA it gives ordinary transparency: alpha 0.25 mixes 0.25 of
// the new colour with 0.75 of the old.
inline constexpr GLenum ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum DITHER = 0x0BD0;
inline constexpr GLenum FLAT = 0x1D00;
inline constexpr GLenum POLYGON_OFFSET_LINE = 0x2A02;
// Further lights follow consecutively, so light i is LIGHT0 + i.
inline constexpr GLenum LIGHT0 = 0x4000;
inline constexpr GLenum SPECULAR = 0x1202;
inline constexpr GLenum POSITION = 0x1203;
inline constexpr GLenum SHININESS = 0x1601;

// Kept apart from glInterface_t, so that code given just that interface cannot clear the frame or
// change lights.
class windowGl_t {
 public:
  virtual ~windowGl_t() = default;
  virtual void clearColor(float r, float g, float b, float a) = 0;
  virtual void clear(unsigned int mask) = 0;
  // Starts execution of the queued commands but does not wait until they are finished.
  virtual void flush() = 0;
  virtual void blendFunc(GLenum source, GLenum destination) = 0;
  virtual void shadeModel(GLenum mode) = 0;
  virtual void lightModeli(GLenum name, int value) = 0;
  // A POSITION is transformed by the modelview matrix in force at the call, so load that matrix
  // first; changing it later does not move the light.
  virtual void lightfv(GLenum light, GLenum name, const float* values) = 0;
  // The single-value form suits SHININESS, which OpenGL accepts from 0 to 128; colours need
  // materialfv.
  virtual void materialf(GLenum face, GLenum name, float value) = 0;
  // Rows bottom to top, most significant bit first, each padded to 4 bytes.
  virtual void bitmap(int width, int height, float xOrigin, float yOrigin, float xMove,
                      float yMove, const uint8_t* bits) = 0;
  // Deletes list to list + range - 1: with list 5 and range 3 that is 5, 6 and 7. Numbers without
  // a list are ignored.
  virtual void deleteLists(unsigned int list, int range) = 0;
};

// Forwards every call to the context current on this thread.
class libGl_t : public glInterface_t, public windowGl_t {
 public:
  void begin(GLenum mode) override;
  void end() override;
  void vertex3d(double x, double y, double z) override;
  void normal3d(double x, double y, double z) override;
  void color4fv(const float* rgba) override;
  void materialfv(GLenum face, GLenum name, const float* values) override;
  void enable(GLenum cap) override;
  void disable(GLenum cap) override;
  void frontFace(GLenum mode) override;
  void polygonOffset(float factor, float units) override;
  void matrixMode(GLenum mode) override;
  void pushMatrix() override;
  void popMatrix() override;
  void loadIdentity() override;
  void loadMatrixd(const double* m) override;
  void multMatrixd(const double* m) override;
  void enableClientState(GLenum array) override;
  void disableClientState(GLenum array) override;
  void vertexPointer(int size, GLenum type, int stride, const void* pointer) override;
  void normalPointer(GLenum type, int stride, const void* pointer) override;
  void drawArrays(GLenum mode, int first, int count) override;
  void multiDrawArrays(GLenum mode, const int* firsts, const int* counts, int drawCount) override;
  void drawElements(GLenum mode, int count, GLenum type, const void* indices) override;
  void viewport(int x, int y, int width, int height) override;
  void translated(double x, double y, double z) override;
  void scaled(double x, double y, double z) override;
  void lineWidth(float width) override;
  void rasterPos3d(double x, double y, double z) override;
  void pushAttrib(unsigned int mask) override;
  void popAttrib() override;
  void newList(unsigned int list, GLenum mode) override;
  void endList() override;
  void callList(unsigned int list) override;
  void callLists(int count, GLenum type, const void* lists) override;
  void listBase(unsigned int base) override;

  // From here on the overrides belong to windowGl_t; those above belong to glInterface_t.
  void clearColor(float r, float g, float b, float a) override;
  void clear(unsigned int mask) override;
  void flush() override;
  void blendFunc(GLenum source, GLenum destination) override;
  void shadeModel(GLenum mode) override;
  void lightModeli(GLenum name, int value) override;
  void lightfv(GLenum light, GLenum name, const float* values) override;
  void materialf(GLenum face, GLenum name, float value) override;
  void bitmap(int width, int height, float xOrigin, float yOrigin, float xMove, float yMove,
              const uint8_t* bits) override;
  void deleteLists(unsigned int list, int range) override;
};

}  // namespace qvgl
