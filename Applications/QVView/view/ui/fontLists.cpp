#include "fontLists.h"

#include "viewScene.h"

#include <GL/glu.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <deque>
#include <vector>

namespace {

using callback_t = void (*)();

constexpr float kRulerLabelEdge[4] = {0.2f, 0.2f, 0.2f, 1};

struct tessTarget_t {
  qvgl::glInterface_t* gl;
  std::deque<std::array<double, 3>> extra;  // points the tessellator makes at crossings
};

void tessBegin(GLenum mode, void* data) { static_cast<tessTarget_t*>(data)->gl->begin(mode); }
void tessVertex(void* vertex, void* data) {
  const double* p = static_cast<const double*>(vertex);
  static_cast<tessTarget_t*>(data)->gl->vertex3d(p[0], p[1], p[2]);
}
void tessEnd(void* data) { static_cast<tessTarget_t*>(data)->gl->end(); }
void tessCombine(const double coords[3], void* /*neighbours*/[4], const float /*weights*/[4],
                 void** out, void* data) {
  auto* target = static_cast<tessTarget_t*>(data);
  target->extra.push_back({coords[0], coords[1], coords[2]});
  *out = target->extra.back().data();
}

QFont glyphFont(int pixels, int weight) {
  QFont font(kGlyphFontFamily);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// One bitmap list: the glyph drawn without smoothing into a 1-bit picture.
void compileBitmapGlyph(unsigned list, QChar c, const QFont& font, qvgl::glInterface_t& gl,
                        qvgl::windowGl_t& window) {
  const QFontMetricsF metrics(font);
  const int advance = int(metrics.horizontalAdvance(c) + 0.5);
  const int ascent = int(metrics.ascent() + 0.5);
  const int descent = int(metrics.descent() + 0.5);
  const int width = std::max(advance, 1);
  const int height = std::max(ascent + descent, 1);
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(0);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(0, ascent), QString(c));
  }
  const int rowBytes = ((width + 31) / 32) * 4;
  std::vector<uint8_t> bits(size_t(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(height - 1 - y);  // GL rows run bottom to top
    for (int x = 0; x < width; ++x)
      if (row[x] >= 128) bits[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  gl.newList(list, qvgl::COMPILE);
  window.bitmap(width, height, 0, float(descent), float(advance), 0, bits.data());
  gl.endList();
}

// One outline list: the glyph's filled shape in em units, y up, then a move by its advance.
void compileOutlineGlyph(unsigned list, QChar c, const QFont& font, qvgl::glInterface_t& gl) {
  const double em = font.pixelSize();
  QPainterPath path;
  path.addText(0, 0, font, QString(c));
  const QList<QPolygonF> contours = path.toSubpathPolygons();
  tessTarget_t target{&gl, {}};
  // The tessellator keeps the vertex pointers until the polygon ends: a deque never moves them.
  std::deque<std::array<double, 3>> points;
  gl.newList(list, qvgl::COMPILE);
  GLUtesselator* tess = gluNewTess();
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<callback_t>(tessBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<callback_t>(tessVertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<callback_t>(tessEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<callback_t>(tessCombine));
  gluTessNormal(tess, 0, 0, 1);
  gluTessBeginPolygon(tess, &target);
  for (const QPolygonF& contour : contours) {
    gluTessBeginContour(tess);
    // A closed subpath repeats its first point at the end; the tessellator closes it itself.
    qsizetype count = contour.size();
    if (count > 1 && contour.first() == contour.last()) --count;
    for (qsizetype i = 0; i < count; ++i) {
      points.push_back({contour[i].x() / em, -contour[i].y() / em, 0});
      gluTessVertex(tess, points.back().data(), points.back().data());
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  // A dark edge round the filled shape: the ruler's white labels on the light grey table are
  // otherwise hard to make out at the sizes the table is usually seen at. The fill colour
  // comes back for the next glyph.
  gl.pushAttrib(qvgl::CURRENT_BIT);
  gl.color4fv(kRulerLabelEdge);
  for (const QPolygonF& contour : contours) {
    gl.begin(qvgl::LINE_LOOP);
    for (const QPointF& p : contour) gl.vertex3d(p.x() / em, -p.y() / em, 0);
    gl.end();
  }
  gl.popAttrib();
  gl.translated(QFontMetricsF(font).horizontalAdvance(c) / em, 0, 0);
  gl.endList();
}

}  // namespace

void createFontLists(int& nextList, qvgl::glInterface_t& gl, qvgl::windowGl_t& window) {
  const QFont axisFont = glyphFont(kAxisGlyphPixels, 700);
  firstAxisGlyphList = nextList;
  for (char c : {'X', 'Y', 'Z'})
    compileBitmapGlyph(unsigned(nextList++), QChar(c), axisFont, gl, window);
  const QFont outlineFont = glyphFont(kOutlineGlyphPixels, 400);
  firstOutlineGlyphList = nextList;
  for (char c = '.'; c <= '9'; ++c)
    compileOutlineGlyph(unsigned(nextList++), QChar(c), outlineFont, gl);
}
