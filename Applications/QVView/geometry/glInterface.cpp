/*
 * Keeps, for each thread, a pointer to the interface that drawing calls go to, and supplies a
 * do-nothing one when the pointer is null. Drawing code asks current() for its target, while
 * makeCurrent and scopedCurrent only change the pointer. Nothing here owns an interface, so one
 * made current has to outlive its use.
 */
#include "glInterface.h"

namespace qvgl {
namespace {

class noContext_t final : public glInterface_t {
 public:
  void begin(GLenum) override {}
  void end() override {}
  void vertex3d(double, double, double) override {}
  void normal3d(double, double, double) override {}
  void color4fv(const float*) override {}
  void materialfv(GLenum, GLenum, const float*) override {}
  void enable(GLenum) override {}
  void disable(GLenum) override {}
  void frontFace(GLenum) override {}
  void polygonOffset(float, float) override {}
  void matrixMode(GLenum) override {}
  void pushMatrix() override {}
  void popMatrix() override {}
  void loadIdentity() override {}
  void loadMatrixd(const double*) override {}
  void multMatrixd(const double*) override {}
  void enableClientState(GLenum) override {}
  void disableClientState(GLenum) override {}
  void vertexPointer(int, GLenum, int, const void*) override {}
  void normalPointer(GLenum, int, const void*) override {}
  void drawArrays(GLenum, int, int) override {}
  void multiDrawArrays(GLenum, const int*, const int*, int) override {}
  void drawElements(GLenum, int, GLenum, const void*) override {}
  void viewport(int, int, int, int) override {}
  void translated(double, double, double) override {}
  void scaled(double, double, double) override {}
  void lineWidth(float) override {}
  void rasterPos3d(double, double, double) override {}
  void lightModeli(GLenum, int) override {}
  void pushAttrib(unsigned int) override {}
  void popAttrib() override {}
  void newList(unsigned int, GLenum) override {}
  void endList() override {}
  void callList(unsigned int) override {}
  void callLists(int, GLenum, const void*) override {}
  void listBase(unsigned int) override {}
};

// One object serves all threads without a lock, because it holds no data.
noContext_t noContext;
// Starts as null on every thread: a new thread does not inherit its creator's interface.
thread_local glInterface_t* currentInterface = nullptr;

}  // namespace

glInterface_t& current() { return currentInterface ? *currentInterface : noContext; }

// Null is allowed and brings back the do-nothing interface.
void makeCurrent(glInterface_t* gl) { currentInterface = gl; }

scopedCurrent::scopedCurrent(glInterface_t& gl) : previous_(currentInterface) {
  currentInterface = &gl;
}

// Scopes have to end on the thread that opened them and in reverse order, or a stale pointer
// becomes current.
scopedCurrent::~scopedCurrent() { currentInterface = previous_; }

}  // namespace qvgl
