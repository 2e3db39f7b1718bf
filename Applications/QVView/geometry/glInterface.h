#pragma once
// The OpenGL 1.1 calls the geometry draws with, behind an interface: the program forwards them
// to libGL, tests record them.

#include <cstdint>

namespace qvgl {

using GLenum = unsigned int;

// The values OpenGL gives these names, so that a forwarder passes them through unchanged.
inline constexpr GLenum POINTS = 0x0000;
inline constexpr GLenum LINES = 0x0001;
inline constexpr GLenum LINE_LOOP = 0x0002;
inline constexpr GLenum LINE_STRIP = 0x0003;
inline constexpr GLenum TRIANGLES = 0x0004;
inline constexpr GLenum TRIANGLE_STRIP = 0x0005;
inline constexpr GLenum TRIANGLE_FAN = 0x0006;
inline constexpr GLenum QUADS = 0x0007;
inline constexpr GLenum CW = 0x0900;
inline constexpr GLenum CCW = 0x0901;
inline constexpr GLenum FRONT_AND_BACK = 0x0408;
inline constexpr GLenum CULL_FACE = 0x0B44;
inline constexpr GLenum LIGHTING = 0x0B50;
inline constexpr GLenum LIGHT_MODEL_TWO_SIDE = 0x0B52;
inline constexpr GLenum DEPTH_TEST = 0x0B71;
inline constexpr GLenum NORMALIZE = 0x0BA1;
inline constexpr GLenum BLEND = 0x0BE2;
inline constexpr GLenum DIFFUSE = 0x1201;
inline constexpr GLenum UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum SHORT = 0x1402;
inline constexpr GLenum UNSIGNED_SHORT = 0x1403;
inline constexpr GLenum UNSIGNED_INT = 0x1405;
inline constexpr GLenum FLOAT = 0x1406;
inline constexpr GLenum DOUBLE = 0x140A;
inline constexpr GLenum MODELVIEW = 0x1700;
inline constexpr GLenum PROJECTION = 0x1701;
inline constexpr GLenum COMPILE = 0x1300;
inline constexpr GLenum POLYGON_OFFSET_FILL = 0x8037;
inline constexpr GLenum VERTEX_ARRAY = 0x8074;
inline constexpr GLenum NORMAL_ARRAY = 0x8075;

// Attribute groups of pushAttrib.
inline constexpr unsigned int POLYGON_BIT = 0x00000008;
inline constexpr unsigned int LIGHTING_BIT = 0x00000040;
inline constexpr unsigned int LIST_BIT = 0x00020000;

class glInterface_t {
 public:
  virtual ~glInterface_t() = default;

  virtual void begin(GLenum mode) = 0;
  virtual void end() = 0;
  virtual void vertex3d(double x, double y, double z) = 0;
  virtual void normal3d(double x, double y, double z) = 0;
  virtual void color4fv(const float* rgba) = 0;
  virtual void materialfv(GLenum face, GLenum name, const float* values) = 0;
  virtual void lightModeli(GLenum name, int value) = 0;

  virtual void enable(GLenum cap) = 0;
  virtual void disable(GLenum cap) = 0;
  virtual void frontFace(GLenum mode) = 0;
  virtual void polygonOffset(float factor, float units) = 0;

  virtual void matrixMode(GLenum mode) = 0;
  virtual void pushMatrix() = 0;
  virtual void popMatrix() = 0;
  virtual void loadIdentity() = 0;
  virtual void loadMatrixd(const double* m) = 0;
  virtual void multMatrixd(const double* m) = 0;

  virtual void enableClientState(GLenum array) = 0;
  virtual void disableClientState(GLenum array) = 0;
  virtual void vertexPointer(int size, GLenum type, int stride, const void* pointer) = 0;
  virtual void normalPointer(GLenum type, int stride, const void* pointer) = 0;
  virtual void drawArrays(GLenum mode, int first, int count) = 0;
  // As drawArrays once for each of the drawCount ranges, in one call.
  virtual void multiDrawArrays(GLenum mode, const int* firsts, const int* counts,
                               int drawCount) = 0;
  virtual void drawElements(GLenum mode, int count, GLenum type, const void* indices) = 0;

  virtual void viewport(int x, int y, int width, int height) = 0;
  virtual void translated(double x, double y, double z) = 0;
  virtual void scaled(double x, double y, double z) = 0;
  virtual void lineWidth(float width) = 0;
  virtual void rasterPos3d(double x, double y, double z) = 0;
  virtual void pushAttrib(unsigned int mask) = 0;
  virtual void popAttrib() = 0;

  // Display lists.
  virtual void newList(unsigned int list, GLenum mode) = 0;
  virtual void endList() = 0;
  virtual void callList(unsigned int list) = 0;
  virtual void callLists(int count, GLenum type, const void* lists) = 0;
  virtual void listBase(unsigned int base) = 0;
};

// The interface the geometry draws through on this thread: like a GL context, it is current per
// thread. Without one made current, calls go nowhere, as GL calls without a context do.
glInterface_t& current();
void makeCurrent(glInterface_t* gl);

// Makes an interface current for a scope and restores the previous one.
class scopedCurrent {
 public:
  explicit scopedCurrent(glInterface_t& gl);
  ~scopedCurrent();
  scopedCurrent(const scopedCurrent&) = delete;
  scopedCurrent& operator=(const scopedCurrent&) = delete;

 private:
  glInterface_t* previous_;
};

}  // namespace qvgl
