/*
 * Turns GL calls into a list of records that a test can compare with expected values. Simple calls
 * go through add, which stores the name and the numeric arguments. Array pointers and client state
 * are kept aside instead, and a draw call combines them through resolve and read to copy out the
 * coordinates it would use. State therefore has to be set before the draw, and the arrays must
 * still be alive when the draw is made. Nothing is rendered, and matrices are recorded without
 * being applied.
 */
#pragma once
// A stand-in for OpenGL that records every call and its arguments, for tests of drawing code.

#include "glInterface.h"

#include <cstring>
#include <string>
#include <vector>

namespace qvtest {

// Records are built with positional braces throughout the recorder, so a change in the order of
// these fields has to be matched there.
struct glCall {
  std::string name;          // the GL function name, "glBegin", "glVertex3d"...
  std::vector<double> args;  // numeric arguments; pointed-to matrices and colours expanded
  // For glDrawArrays and glDrawElements: the vertices and normals the arrays held, resolved at
  // the call as GL would read them (3 doubles per vertex or normal).
  std::vector<double> vertices;
  std::vector<double> normals;
  std::string text;  // glCallLists of bytes: the bytes as text
};

class glRecorder : public qvgl::glInterface_t {
 public:
  std::vector<glCall> calls;

  // The calls of one name, in order.
  std::vector<glCall> named(const std::string& name) const {
    // The result holds copies, so it is a snapshot: calls made afterwards do not appear in it.
    std::vector<glCall> out;
    for (const glCall& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const glCall& c : calls) out.push_back(c.name);
    return out;
  }

  void begin(qvgl::GLenum mode) override { add("glBegin", {double(mode)}); }
  void end() override { add("glEnd", {}); }
  void vertex3d(double x, double y, double z) override { add("glVertex3d", {x, y, z}); }
  void normal3d(double x, double y, double z) override { add("glNormal3d", {x, y, z}); }
  void color4fv(const float* c) override { add("glColor4fv", {c[0], c[1], c[2], c[3]}); }
  void materialfv(qvgl::GLenum face, qvgl::GLenum name, const float* v) override {
    // Four floats are read whatever the parameter name is, so v must point to at least four.
    add("glMaterialfv", {double(face), double(name), v[0], v[1], v[2], v[3]});
  }
  void enable(qvgl::GLenum cap) override { add("glEnable", {double(cap)}); }
  void disable(qvgl::GLenum cap) override { add("glDisable", {double(cap)}); }
  void frontFace(qvgl::GLenum mode) override { add("glFrontFace", {double(mode)}); }
  void polygonOffset(float factor, float units) override {
    add("glPolygonOffset", {factor, units});
  }
  void matrixMode(qvgl::GLenum mode) override { add("glMatrixMode", {double(mode)}); }
  void pushMatrix() override { add("glPushMatrix", {}); }
  void popMatrix() override { add("glPopMatrix", {}); }
  void loadIdentity() override { add("glLoadIdentity", {}); }
  // The two pointers select the vector's range constructor, which copies the 16 matrix elements,
  // because pointers cannot be taken as two double values.
  void loadMatrixd(const double* m) override { add("glLoadMatrixd", {m, m + 16}); }
  void multMatrixd(const double* m) override { add("glMultMatrixd", {m, m + 16}); }
  void enableClientState(qvgl::GLenum a) override {
    setClientState(a, true);
    add("glEnableClientState", {double(a)});
  }
  void disableClientState(qvgl::GLenum a) override {
    setClientState(a, false);
    add("glDisableClientState", {double(a)});
  }
  void vertexPointer(int size, qvgl::GLenum type, int stride, const void* p) override {
    // The address is remembered but left out of the recorded arguments, since it would differ from
    // run to run. No element is read until a draw call.
    vertexArray_ = {size, type, stride, p};
    add("glVertexPointer", {double(size), double(type), double(stride)});
  }
  void normalPointer(qvgl::GLenum type, int stride, const void* p) override {
    // glNormalPointer has no size parameter because a normal has three components, so the 3 is
    // supplied here for read.
    normalArray_ = {3, type, stride, p};
    add("glNormalPointer", {double(type), double(stride)});
  }
  void drawArrays(qvgl::GLenum mode, int first, int count) override {
    glCall c{"glDrawArrays", {double(mode), double(first), double(count)}, {}, {}, {}};
    // Coordinates are copied at this moment, so the record stays valid if the caller later changes
    // or frees the arrays. A count of zero still records the call, with empty lists.
    for (int i = first; i < first + count; ++i) resolve(c, i);
    calls.push_back(std::move(c));
  }
  // Recorded as the draws OpenGL defines it to be.
  void multiDrawArrays(qvgl::GLenum mode, const int* firsts, const int* counts,
                       int drawCount) override {
    // Tests find these draws under "glDrawArrays". For example, firsts {0, 4} with counts {4, 3}
    // give two records, and a drawCount of zero gives none.
    for (int i = 0; i < drawCount; ++i) drawArrays(mode, firsts[i], counts[i]);
  }
  void drawElements(qvgl::GLenum mode, int count, qvgl::GLenum type, const void* idx) override {
    glCall c{"glDrawElements", {double(mode), double(count), double(type)}, {}, {}, {}};
    // Shared vertices are repeated in index order: indices {3, 1} yield vertex 3 and then vertex
    // 1.
    for (int i = 0; i < count; ++i) resolve(c, index(type, idx, i));
    calls.push_back(std::move(c));
  }

  void viewport(int x, int y, int w, int h) override {
    add("glViewport", {double(x), double(y), double(w), double(h)});
  }
  void translated(double x, double y, double z) override { add("glTranslated", {x, y, z}); }
  void scaled(double x, double y, double z) override { add("glScaled", {x, y, z}); }
  void lineWidth(float w) override { add("glLineWidth", {w}); }
  void rasterPos3d(double x, double y, double z) override { add("glRasterPos3d", {x, y, z}); }
  void lightModeli(qvgl::GLenum name, int value) override {
    add("glLightModeli", {double(name), double(value)});
  }
  void pushAttrib(unsigned int mask) override { add("glPushAttrib", {double(mask)}); }
  void popAttrib() override { add("glPopAttrib", {}); }
  void newList(unsigned int list, qvgl::GLenum mode) override {
    add("glNewList", {double(list), double(mode)});
  }
  void endList() override { add("glEndList", {}); }
  void callList(unsigned int list) override { add("glCallList", {double(list)}); }
  // The list numbers are expanded as arguments; `text` keeps unsigned bytes as characters.
  void callLists(int count, qvgl::GLenum type, const void* lists) override {
    glCall c{"glCallLists", {double(count), double(type)}, {}, {}, {}};
    for (int i = 0; i < count; ++i) c.args.push_back(index(type, lists, i));
    // The length is passed explicitly, so zero bytes inside the list are kept and no terminator is
    // needed.
    if (type == qvgl::UNSIGNED_BYTE) c.text.assign(static_cast<const char*>(lists), size_t(count));
    calls.push_back(std::move(c));
  }
  void listBase(unsigned int base) override { add("glListBase", {double(base)}); }

  // Client state as the view leaves it while entities draw.
  bool vertexArrayEnabled = true;
  // These two flags are public so that a test can preset them directly, without adding enable or
  // disable calls to the record.
  bool normalArrayEnabled = false;

 private:
  // A null pointer means that no array has been set, and resolve then skips it even when its
  // client state is enabled.
  struct arrayPointer {
    int size = 3;
    qvgl::GLenum type = qvgl::DOUBLE;
    int stride = 0;
    const void* pointer = nullptr;
  };

  void add(const char* name, std::vector<double> args) {
    calls.push_back({name, std::move(args), {}, {}, {}});
  }
  // Other client arrays change nothing here, though the callers still record the call itself.
  void setClientState(qvgl::GLenum a, bool on) {
    if (a == qvgl::VERTEX_ARRAY) vertexArrayEnabled = on;
    if (a == qvgl::NORMAL_ARRAY) normalArrayEnabled = on;
  }
  // A type other than unsigned byte or unsigned short is read as unsigned int, so idx must hold
  // elements of that width.
  static int index(qvgl::GLenum type, const void* idx, int i) {
    if (type == qvgl::UNSIGNED_BYTE) return static_cast<const unsigned char*>(idx)[i];
    if (type == qvgl::UNSIGNED_SHORT) return static_cast<const unsigned short*>(idx)[i];
    return static_cast<int>(static_cast<const unsigned int*>(idx)[i]);
  }
  // Signed shorts are normalized as GL reads them: c / 32767, at least -1.
  static void read(const arrayPointer& a, int i, std::vector<double>& out) {
    // Anything that is neither float nor short is taken to be double.
    const size_t elem = a.type == qvgl::FLOAT   ? sizeof(float)
                        : a.type == qvgl::SHORT ? sizeof(short)
                                                : sizeof(double);
    // A stride of zero means tightly packed elements. Three doubles then take 24 bytes, so element
    // 2 starts at byte 48; a non-zero stride is already in bytes and is used as it stands.
    const size_t stride = a.stride ? size_t(a.stride) : elem * size_t(a.size);
    const auto* base = static_cast<const unsigned char*>(a.pointer) + stride * size_t(i);
    for (int k = 0; k < a.size; ++k) {
      if (a.type == qvgl::SHORT) {
        short c;
        // Copying the bytes avoids a misaligned access, because an arbitrary stride or base
        // address need not suit the component type.
        std::memcpy(&c, base + k * elem, sizeof c);
        // The negative range has one value more than the positive one: -32768 / 32767 would fall
        // just below -1, so it is clamped.
        out.push_back(c < -32767 ? -1.0 : c / 32767.0);
      } else if (a.type == qvgl::FLOAT) {
        float f;
        std::memcpy(&f, base + k * elem, sizeof f);
        out.push_back(f);
      } else {
        double d;
        std::memcpy(&d, base + k * elem, sizeof d);
        out.push_back(d);
      }
    }
  }
  // Vertices and normals are tested independently, so a draw with normals disabled gives an empty
  // normals list even if an old pointer remains.
  void resolve(glCall& c, int i) const {
    if (vertexArrayEnabled && vertexArray_.pointer) read(vertexArray_, i, c.vertices);
    if (normalArrayEnabled && normalArray_.pointer) read(normalArray_, i, c.normals);
  }

  arrayPointer vertexArray_;
  arrayPointer normalArray_;
};

}  // namespace qvtest
