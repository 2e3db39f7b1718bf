/*
 * Hands each call to the OpenGL function of the same meaning with its arguments unchanged, keeping
 * no state of its own. Matrix stacks, attribute stack, array pointers and the list being compiled
 * all live in the context, so one must be current on the calling thread first. No error is checked
 * here: a bad argument leaves its code pending in the context.
 */
#include "viewGl.h"

#include <GL/gl.h>

// OpenGL 1.4, which libGL exports but gl.h declares only with the extension prototypes.
extern "C" void glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count,
                                  GLsizei drawcount);

namespace qvgl {

// Until end(), OpenGL accepts only per-vertex calls such as vertices, normals, colours and
// materials, besides calls of display lists; a matrix or enable call in between raises an error.
void libGl_t::begin(GLenum mode) { glBegin(mode); }
void libGl_t::end() { glEnd(); }
void libGl_t::vertex3d(double x, double y, double z) { glVertex3d(x, y, z); }
void libGl_t::normal3d(double x, double y, double z) { glNormal3d(x, y, z); }
void libGl_t::color4fv(const float* rgba) { glColor4fv(rgba); }
void libGl_t::materialfv(GLenum face, GLenum name, const float* values) {
  glMaterialfv(face, name, values);
}
void libGl_t::enable(GLenum cap) { glEnable(cap); }
void libGl_t::disable(GLenum cap) { glDisable(cap); }
void libGl_t::frontFace(GLenum mode) { glFrontFace(mode); }
void libGl_t::polygonOffset(float factor, float units) { glPolygonOffset(factor, units); }
void libGl_t::matrixMode(GLenum mode) { glMatrixMode(mode); }
void libGl_t::pushMatrix() { glPushMatrix(); }
void libGl_t::popMatrix() { glPopMatrix(); }
void libGl_t::loadIdentity() { glLoadIdentity(); }
void libGl_t::loadMatrixd(const double* m) { glLoadMatrixd(m); }
// Multiplies on the right of the current matrix, so the transform given last acts on the vertices
// first.
void libGl_t::multMatrixd(const double* m) { glMultMatrixd(m); }
void libGl_t::enableClientState(GLenum array) { glEnableClientState(array); }
void libGl_t::disableClientState(GLenum array) { glDisableClientState(array); }
// OpenGL keeps the pointer, not the data: the array must stay alive and unmoved until the last
// draw that reads it. A stride of 0 means tightly packed.
void libGl_t::vertexPointer(int size, GLenum type, int stride, const void* pointer) {
  glVertexPointer(size, type, stride, pointer);
}
void libGl_t::normalPointer(GLenum type, int stride, const void* pointer) {
  glNormalPointer(type, stride, pointer);
}
void libGl_t::drawArrays(GLenum mode, int first, int count) { glDrawArrays(mode, first, count); }
void libGl_t::multiDrawArrays(GLenum mode, const int* firsts, const int* counts, int drawCount) {
  glMultiDrawArrays(mode, firsts, counts, drawCount);
}
void libGl_t::drawElements(GLenum mode, int count, GLenum type, const void* indices) {
  glDrawElements(mode, count, type, indices);
}
void libGl_t::viewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }
void libGl_t::translated(double x, double y, double z) { glTranslated(x, y, z); }
void libGl_t::scaled(double x, double y, double z) { glScaled(x, y, z); }
void libGl_t::lineWidth(float width) { glLineWidth(width); }
// The point passes through the current matrices; if it is clipped, the raster position becomes
// invalid and later bitmaps draw nothing.
void libGl_t::rasterPos3d(double x, double y, double z) { glRasterPos3d(x, y, z); }
void libGl_t::pushAttrib(unsigned int mask) { glPushAttrib(mask); }
void libGl_t::popAttrib() { glPopAttrib(); }
// Client array calls such as vertexPointer are executed at once, not recorded in the list.
void libGl_t::newList(unsigned int list, GLenum mode) { glNewList(list, mode); }
void libGl_t::endList() { glEndList(); }
void libGl_t::callList(unsigned int list) { glCallList(list); }
void libGl_t::callLists(int count, GLenum type, const void* lists) {
  glCallLists(count, type, lists);
}
void libGl_t::listBase(unsigned int base) { glListBase(base); }

void libGl_t::clearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }
void libGl_t::clear(unsigned int mask) { glClear(mask); }
void libGl_t::flush() { glFlush(); }
void libGl_t::blendFunc(GLenum source, GLenum destination) { glBlendFunc(source, destination); }
void libGl_t::shadeModel(GLenum mode) { glShadeModel(mode); }
void libGl_t::lightModeli(GLenum name, int value) { glLightModeli(name, value); }
void libGl_t::lightfv(GLenum light, GLenum name, const float* values) {
  glLightfv(light, name, values);
}
void libGl_t::materialf(GLenum face, GLenum name, float value) { glMaterialf(face, name, value); }
// Draws at the raster position, then advances it by xMove and yMove. With OpenGL's default unpack
// alignment, a row 10 pixels wide takes 4 bytes.
void libGl_t::bitmap(int width, int height, float xOrigin, float yOrigin, float xMove,
                     float yMove, const uint8_t* bits) {
  glBitmap(width, height, xOrigin, yOrigin, xMove, yMove, bits);
}
void libGl_t::deleteLists(unsigned int list, int range) { glDeleteLists(list, range); }

}  // namespace qvgl
