#define GL_GLEXT_PROTOTYPES 1
#include "viewRenderThreads.h"

#include "coveringTriangles.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kLights = 8;  // what OpenGL 1.x guarantees; Mesa has no more

struct lightState_t {
  bool on = false;
  float ambient[4], diffuse[4], specular[4], position[4], spotDirection[4];
  float spotExponent, spotCutoff, constant, linear, quadratic;
};

struct materialState_t {
  float ambient[4], diffuse[4], specular[4], emission[4], shininess;
};

}  // namespace

// What the strips' picture depends on, read from the window's context where the model would
// draw them. Positions of lights are kept in eye coordinates, as OpenGL keeps them.
struct viewDrawState_t {
  int viewport[4];
  int rect[4];  // x, y, width, height in the window: what the model can cover
  double projection[16];
  double modelview[16];
  float clearColour[4];
  GLint frontFace, cullMode, shadeModel, colourMaterialFace, colourMaterialParameter;
  bool cull, lighting, normalize, rescaleNormal, offsetFill, colourMaterial, dither;
  float offsetFactor, offsetUnits;
  float lightModelAmbient[4];
  GLint twoSide, localViewer, colourControl;
  float colour[4];
  lightState_t lights[kLights];
  materialState_t front, back;
};

namespace {

bool isOn(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

// The merge writes each render's depth through the window's depth test and keeps what it does
// not cover by their depth at the far plane: that holds only for this usual state. Anything
// else draws as usual.
bool mergeable() {
  static constexpr GLenum kOff[] = {
      GL_BLEND, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FOG, GL_COLOR_LOGIC_OP,
      GL_TEXTURE_1D, GL_TEXTURE_2D, GL_POLYGON_STIPPLE, GL_POLYGON_SMOOTH, GL_COLOR_ARRAY,
      GL_SAMPLE_ALPHA_TO_COVERAGE, GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2,
      GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5};
  for (const GLenum cap : kOff) {
    if (isOn(cap)) return false;
  }
  if (!isOn(GL_DEPTH_TEST) || !isOn(GL_VERTEX_ARRAY) || !isOn(GL_NORMAL_ARRAY)) return false;
  GLint value = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  if (value != GL_LESS) return false;
  GLboolean mask[4] = {};
  glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
  if (mask[0] != GL_TRUE) return false;
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (mask[0] != GL_TRUE || mask[1] != GL_TRUE || mask[2] != GL_TRUE || mask[3] != GL_TRUE)
    return false;
  GLint modes[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  if (modes[0] != GL_FILL || modes[1] != GL_FILL) return false;
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  if (value != 0) return false;
  float range[2] = {};
  glGetFloatv(GL_DEPTH_RANGE, range);
  if (range[0] != 0 || range[1] != 1) return false;
  // The renders keep the same depth and colour sizes, so that they resolve the same ties.
  GLint bits[5] = {};
  glGetIntegerv(GL_DEPTH_BITS, &bits[0]);
  glGetIntegerv(GL_RED_BITS, &bits[1]);
  glGetIntegerv(GL_GREEN_BITS, &bits[2]);
  glGetIntegerv(GL_BLUE_BITS, &bits[3]);
  glGetIntegerv(GL_SAMPLES, &bits[4]);
  return bits[0] == 24 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8 && bits[4] == 0;
}

void readState(viewDrawState_t& s) {
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, s.projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, s.modelview);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
  glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
  glGetIntegerv(GL_CULL_FACE_MODE, &s.cullMode);
  glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
  glGetIntegerv(GL_COLOR_MATERIAL_FACE, &s.colourMaterialFace);
  glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &s.colourMaterialParameter);
  s.cull = isOn(GL_CULL_FACE);
  s.lighting = isOn(GL_LIGHTING);
  s.normalize = isOn(GL_NORMALIZE);
  s.rescaleNormal = isOn(GL_RESCALE_NORMAL);
  s.offsetFill = isOn(GL_POLYGON_OFFSET_FILL);
  s.colourMaterial = isOn(GL_COLOR_MATERIAL);
  s.dither = isOn(GL_DITHER);
  glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.offsetFactor);
  glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.offsetUnits);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, s.lightModelAmbient);
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &s.twoSide);
  glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &s.localViewer);
  glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &s.colourControl);
  glGetFloatv(GL_CURRENT_COLOR, s.colour);
  for (int i = 0; i < kLights; ++i) {
    lightState_t& l = s.lights[i];
    const GLenum light = GL_LIGHT0 + GLenum(i);
    l.on = isOn(light);
    if (!l.on) continue;
    glGetLightfv(light, GL_AMBIENT, l.ambient);
    glGetLightfv(light, GL_DIFFUSE, l.diffuse);
    glGetLightfv(light, GL_SPECULAR, l.specular);
    glGetLightfv(light, GL_POSITION, l.position);
    glGetLightfv(light, GL_SPOT_DIRECTION, l.spotDirection);
    glGetLightfv(light, GL_SPOT_EXPONENT, &l.spotExponent);
    glGetLightfv(light, GL_SPOT_CUTOFF, &l.spotCutoff);
    glGetLightfv(light, GL_CONSTANT_ATTENUATION, &l.constant);
    glGetLightfv(light, GL_LINEAR_ATTENUATION, &l.linear);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &l.quadratic);
  }
  for (const auto& [face, m] : {std::pair{GLenum(GL_FRONT), &s.front}, {GL_BACK, &s.back}}) {
    glGetMaterialfv(face, GL_AMBIENT, m->ambient);
    glGetMaterialfv(face, GL_DIFFUSE, m->diffuse);
    glGetMaterialfv(face, GL_SPECULAR, m->specular);
    glGetMaterialfv(face, GL_EMISSION, m->emission);
    glGetMaterialfv(face, GL_SHININESS, &m->shininess);
  }
}

// The pixels from (x0, y0) to (x1, y1) in window coordinates with a pixel to spare around, as
// x, y, width, height within the rectangle given in the same form.
void pixelsAround(double x0, double y0, double x1, double y1, const int within[4], int out[4]) {
  // Clamped first: a point near the eye's plane lies far beyond any int.
  const auto inside = [](double v, int from, int size) {
    return std::clamp(v, double(from) - 2, double(from) + size + 2);
  };
  const int left = std::max(within[0], int(std::floor(inside(x0, within[0], within[2]))) - 1);
  const int bottom = std::max(within[1], int(std::floor(inside(y0, within[1], within[3]))) - 1);
  const int right =
      std::min(within[0] + within[2], int(std::ceil(inside(x1, within[0], within[2]))) + 1);
  const int top =
      std::min(within[1] + within[3], int(std::ceil(inside(y1, within[1], within[3]))) + 1);
  out[0] = left;
  out[1] = bottom;
  out[2] = std::max(right - left, 0);
  out[3] = std::max(top - bottom, 0);
}

// The pixels the box can cover, with a pixel to spare around: the renders clear and the merge
// writes only those. The whole viewport when a corner lies behind the eye.
void coverRect(viewDrawState_t& s, const double* low, const double* high) {
  const int* vp = s.viewport;
  double x0 = vp[0] + vp[2], y0 = vp[1] + vp[3], x1 = vp[0], y1 = vp[1];
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {(corner & 1) != 0 ? high[0] : low[0], (corner & 2) != 0 ? high[1] : low[1],
                         (corner & 4) != 0 ? high[2] : low[2]};
    double eye[4];
    for (int r = 0; r < 4; ++r)
      eye[r] = s.modelview[r] * p[0] + s.modelview[4 + r] * p[1] + s.modelview[8 + r] * p[2] +
               s.modelview[12 + r];
    double clip[4];
    for (int r = 0; r < 4; ++r)
      clip[r] = s.projection[r] * eye[0] + s.projection[4 + r] * eye[1] +
                s.projection[8 + r] * eye[2] + s.projection[12 + r] * eye[3];
    if (!(clip[3] > 0)) {
      std::copy(vp, vp + 4, s.rect);
      return;
    }
    const double x = vp[0] + (clip[0] / clip[3] + 1) * 0.5 * vp[2];
    const double y = vp[1] + (clip[1] / clip[3] + 1) * 0.5 * vp[3];
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  pixelsAround(x0, y0, x1, y1, vp, s.rect);
}

void setCap(GLenum cap, bool on) {
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

void applyState(const viewDrawState_t& s) {
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glDepthRange(0, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(s.projection);
  glMatrixMode(GL_MODELVIEW);
  // The lights' positions and directions are already in eye coordinates.
  glLoadIdentity();
  for (int i = 0; i < kLights; ++i) {
    const lightState_t& l = s.lights[i];
    const GLenum light = GL_LIGHT0 + GLenum(i);
    setCap(light, l.on);
    if (!l.on) continue;
    glLightfv(light, GL_AMBIENT, l.ambient);
    glLightfv(light, GL_DIFFUSE, l.diffuse);
    glLightfv(light, GL_SPECULAR, l.specular);
    glLightfv(light, GL_POSITION, l.position);
    glLightfv(light, GL_SPOT_DIRECTION, l.spotDirection);
    glLightf(light, GL_SPOT_EXPONENT, l.spotExponent);
    glLightf(light, GL_SPOT_CUTOFF, l.spotCutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, l.constant);
    glLightf(light, GL_LINEAR_ATTENUATION, l.linear);
    glLightf(light, GL_QUADRATIC_ATTENUATION, l.quadratic);
  }
  glLoadMatrixd(s.modelview);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.lightModelAmbient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.twoSide);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.localViewer);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, s.colourControl);
  glDisable(GL_COLOR_MATERIAL);
  for (const auto& [face, m] : {std::pair{GLenum(GL_FRONT), &s.front}, {GL_BACK, &s.back}}) {
    glMaterialfv(face, GL_AMBIENT, m->ambient);
    glMaterialfv(face, GL_DIFFUSE, m->diffuse);
    glMaterialfv(face, GL_SPECULAR, m->specular);
    glMaterialfv(face, GL_EMISSION, m->emission);
    glMaterialf(face, GL_SHININESS, m->shininess);
  }
  glColorMaterial(GLenum(s.colourMaterialFace), GLenum(s.colourMaterialParameter));
  setCap(GL_COLOR_MATERIAL, s.colourMaterial);
  glColor4fv(s.colour);
  setCap(GL_LIGHTING, s.lighting);
  setCap(GL_NORMALIZE, s.normalize);
  setCap(GL_RESCALE_NORMAL, s.rescaleNormal);
  setCap(GL_CULL_FACE, s.cull);
  setCap(GL_POLYGON_OFFSET_FILL, s.offsetFill);
  setCap(GL_DITHER, s.dither);
  glCullFace(GLenum(s.cullMode));
  glFrontFace(GLenum(s.frontFace));
  glShadeModel(GLenum(s.shadeModel));
  glPolygonOffset(s.offsetFactor, s.offsetUnits);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
  glClearDepth(1);
}

// One share of a draw: ranges of the model's strips.
struct share_t {
  const float* positions = nullptr;
  const int16_t* normals = nullptr;
  const int* firsts = nullptr;
  const int* counts = nullptr;
  int drawCount = 0;
  // The window's merge of the last pictures: they are read once it has signalled.
  void* mergedFence = nullptr;
};

windowProjection_t projectionOf(const viewDrawState_t& s) {
  windowProjection_t p;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += s.projection[4 * k + row] * s.modelview[4 * column + k];
      p.modelToClip[4 * column + row] = sum;
    }
  }
  std::copy(s.viewport, s.viewport + 4, p.viewport);
  return p;
}

// The share's triangles that can cover a pixel, as indices drawn by drawIndexed, and their box.
coveredBox_t coveringTriangles(const share_t& share, const viewDrawState_t& state,
                               std::vector<uint32_t>& indices) {
  indices.clear();
  return appendCoveringTriangles(share.positions, share.firsts, share.counts, share.drawCount,
                                 projectionOf(state), indices);
}

// The pixels of what the model can cover that the box's triangles can reach.
void rectOf(const coveredBox_t& box, const viewDrawState_t& state, int rect[4]) {
  const int* r = state.rect;
  if (box.unbounded) {
    std::copy(r, r + 4, rect);
  } else if (box.isEmpty()) {
    rect[0] = r[0], rect[1] = r[1], rect[2] = rect[3] = 0;
  } else {
    pixelsAround(box.low[0], box.low[1], box.high[0], box.high[1], r, rect);
  }
}

// Draws them as the share's strips would draw those triangles.
void drawIndexed(const share_t& share, const std::vector<uint32_t>& indices) {
  if (indices.empty()) return;
  int low = share.firsts[0], high = low;
  for (int i = 0; i < share.drawCount; ++i) {
    low = std::min(low, share.firsts[i]);
    high = std::max(high, share.firsts[i] + share.counts[i] - 1);
  }
  glDrawRangeElements(GL_TRIANGLES, GLuint(low), GLuint(high), GLsizei(indices.size()),
                      GL_UNSIGNED_INT, indices.data());
}

size_t trianglesOf(const int* counts, int drawCount) {
  size_t n = 0;
  for (int i = 0; i < drawCount; ++i) n += size_t(std::max(counts[i] - 2, 0));
  return n;
}

const char* const kMergeVertex =
    "#version 120\n"
    "void main() { gl_Position = gl_Vertex; }\n";
// A render's texel at the far plane is one its share did not cover: the window's frame keeps
// what it has there, as if the share had been drawn into it.
const char* const kMergeFragment =
    "#version 120\n"
    "uniform sampler2D colourTexture;\n"
    "uniform sampler2D depthTexture;\n"
    "uniform vec2 size;\n"
    "void main() {\n"
    "  vec2 at = gl_FragCoord.xy / size;\n"
    "  float depth = texture2D(depthTexture, at).r;\n"
    "  if (depth >= 1.0) discard;\n"
    "  gl_FragColor = texture2D(colourTexture, at);\n"
    "  gl_FragDepth = depth;\n"
    "}\n";

GLuint compiledShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

// A render thread: its context stays current on it from start to stop.
class viewRenderThreads_t::worker_t {
 public:
  worker_t(QOpenGLContext& share) {
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(share.format());
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(share.format());
    context_->setShareContext(&share);
    if (!surface_->isValid() || !context_->create() ||
        !QOpenGLContext::areSharing(context_.get(), &share)) {
      return;
    }
    QThread* const gui = QThread::currentThread();
    thread_.reset(QThread::create([this, gui] { run(gui); }));
    context_->moveToThread(thread_.get());
    thread_->start();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }

  ~worker_t() {
    if (!thread_) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_->wait();
  }

  bool usable() const { return thread_ != nullptr && current_; }

  void post(const viewDrawState_t& state, const share_t& share) {
    {
      const std::lock_guard lock(mutex_);
      state_ = &state;
      share_ = share;
      phase_ = phase_t::working;
    }
    changed_.notify_all();
  }

  // True when the share is drawn; the textures then hold its picture.
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return phase_ != phase_t::working; });
    phase_ = phase_t::idle;
    return drawn_;
  }

  GLuint colourTexture() const { return colour_; }
  GLuint depthTexture() const { return depth_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The part of the window the share drew on.
  const int* rect() const { return rect_; }

 private:
  enum class phase_t { idle, working, done };

  void run(QThread* gui) {
    current_ = context_->makeCurrent(surface_.get());
    {
      const std::lock_guard lock(mutex_);
      started_ = true;
    }
    changed_.notify_all();
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || phase_ == phase_t::working; });
      if (stopping_) break;
      const viewDrawState_t& state = *state_;
      const share_t share = share_;
      lock.unlock();
      const bool drawn = current_ && draw(state, share);
      lock.lock();
      drawn_ = drawn;
      phase_ = phase_t::done;
      lock.unlock();
      changed_.notify_all();
    }
    if (current_) {
      releaseTarget();
      context_->doneCurrent();
    }
    context_->moveToThread(gui);
  }

  void releaseTarget() {
    if (frameBuffer_ != 0) glDeleteFramebuffers(1, &frameBuffer_);
    const GLuint textures[2] = {colour_, depth_};
    if (colour_ != 0) glDeleteTextures(2, textures);
    frameBuffer_ = colour_ = depth_ = 0;
    width_ = height_ = 0;
  }

  bool makeTarget(int width, int height) {
    if (frameBuffer_ != 0 && width == width_ && height == height_) return true;
    releaseTarget();
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    colour_ = textures[0];
    depth_ = textures[1];
    for (const GLuint t : textures) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, depth_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &frameBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      releaseTarget();
      return false;
    }
    width_ = width;
    height_ = height;
    return true;
  }

  bool draw(const viewDrawState_t& state, const share_t& share) {
    // The window may still be reading the last pictures (normally long done).
    if (share.mergedFence != nullptr)
      glClientWaitSync(static_cast<GLsync>(share.mergedFence), 0, GLuint64(1e10));
    // The frame buffer spans the viewport's own window coordinates, so that every triangle
    // falls on the same pixels and depths as in the window.
    if (!makeTarget(state.viewport[0] + state.viewport[2], state.viewport[1] + state.viewport[3]))
      return false;
    rectOf(coveringTriangles(share, state, indices_), state, rect_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    applyState(state);
    // Pixels outside are never merged: what an earlier frame left there stays unread.
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect_[0], rect_[1], rect_[2], rect_[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, share.positions);
    glNormalPointer(GL_SHORT, 0, share.normals);
    drawIndexed(share, indices_);
    // The arrays are the model's, only lent for this draw.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
    return glGetError() == GL_NO_ERROR;
  }

  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QThread> thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool stopping_ = false;
  phase_t phase_ = phase_t::idle;
  const viewDrawState_t* state_ = nullptr;
  share_t share_;
  bool drawn_ = false;
  bool current_ = false;  // the render thread's own
  GLuint frameBuffer_ = 0, colour_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> indices_;  // kept between frames
  int rect_[4] = {};
};

viewRenderThreads_t::viewRenderThreads_t(QOpenGLContext& windowContext, int threads)
    : windowContext_(&windowContext) {
  // The window's merge waits on its own fence before a render thread draws over a picture
  // it may still be reading.
  const QSurfaceFormat format = windowContext.format();
  const bool hasSync = format.version() >= qMakePair(3, 2) ||
                       windowContext.hasExtension(QByteArrayLiteral("GL_ARB_sync"));
  if (!hasSync) return;
  for (int i = 0; i < threads; ++i) {
    auto worker = std::make_unique<worker_t>(windowContext);
    if (!worker->usable()) break;
    workers_.push_back(std::move(worker));
  }
}

viewRenderThreads_t::~viewRenderThreads_t() {
  workers_.clear();
  if (QOpenGLContext::currentContext() != windowContext_) return;
  if (fence_ != nullptr) glDeleteSync(static_cast<GLsync>(fence_));
  if (program_ != 0) glDeleteProgram(program_);
}

int viewRenderThreads_t::threadCount() const { return int(workers_.size()); }

bool viewRenderThreads_t::drawsOnTheProcessor(const char* renderer) {
  if (renderer == nullptr) return false;
  const std::string name(renderer);
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}

int viewRenderThreads_t::defaultThreadCount() {
  return std::clamp(QThread::idealThreadCount() - 1, 0, 3);
}

bool viewRenderThreads_t::makeMergeProgram() {
  if (program_ != 0) return true;
  if (programFailed_) return false;
  programFailed_ = true;
  const GLuint vertex = compiledShader(GL_VERTEX_SHADER, kMergeVertex);
  const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, kMergeFragment);
  if (vertex != 0 && fragment != 0) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
      program_ = program;
      colourLocation_ = glGetUniformLocation(program, "colourTexture");
      depthLocation_ = glGetUniformLocation(program, "depthTexture");
      sizeLocation_ = glGetUniformLocation(program, "size");
      programFailed_ = false;
    } else {
      glDeleteProgram(program);
    }
  }
  if (vertex != 0) glDeleteShader(vertex);
  if (fragment != 0) glDeleteShader(fragment);
  return program_ != 0;
}

bool viewRenderThreads_t::drawStrips(const float* positions, const int16_t* normals,
                                     const int* firsts, const int* counts, int drawCount,
                                     const double* low, const double* high) {
  if (workers_.empty() || QOpenGLContext::currentContext() != windowContext_) return false;
  const size_t triangles = trianglesOf(counts, drawCount);
  if (triangles < kMinimumTriangles || !mergeable() || !makeMergeProgram()) return false;
  viewDrawState_t state;
  readState(state);
  coverRect(state, low, high);
  if (state.rect[2] == 0 || state.rect[3] == 0) return false;

  // Shares of about equal triangle counts (a larger or smaller first share measured slower),
  // in drawing order: the window's thread draws the first, so that ties in depth between
  // shares resolve as in one draw, the earlier winning.
  const size_t parts = workers_.size() + 1;
  std::vector<int> ends(parts, drawCount);
  size_t done = 0;
  size_t part = 0;
  for (int i = 0; i < drawCount && part + 1 < parts; ++i) {
    done += size_t(std::max(counts[i] - 2, 0));
    if (done * parts >= triangles * (part + 1)) ends[part++] = i + 1;
  }
  for (size_t k = 1; k < parts; ++k) {
    const int begin = ends[k - 1];
    workers_[k - 1]->post(state, {positions, normals, firsts + begin, counts + begin,
                                  ends[k] - begin, fence_});
  }
  const share_t own{positions, normals, firsts, counts, ends[0], nullptr};
  coveringTriangles(own, state, indices_);
  drawIndexed(own, indices_);
  // The renderer's threads rasterise this share while the render threads still set up theirs.
  glFlush();
  bool merged = false;
  for (size_t k = 1; k < parts; ++k) {
    worker_t& worker = *workers_[k - 1];
    const int begin = ends[k - 1];
    if (worker.wait() && mergeShare(worker, state)) {
      merged = true;
      ++mergedShares_;
    } else {
      glMultiDrawArrays(GL_TRIANGLE_STRIP, firsts + begin, counts + begin, ends[k] - begin);
    }
  }
  // Every render thread has waited on the last fence.
  if (fence_ != nullptr) glDeleteSync(static_cast<GLsync>(fence_));
  fence_ = nullptr;
  if (merged) {
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // so that the fence signals without waiting for the window's next flush
  }
  return true;
}

bool viewRenderThreads_t::mergeShare(worker_t& worker, const viewDrawState_t& state) {
  const int* viewport = state.viewport;
  if (worker.width() != viewport[0] + viewport[2] || worker.height() != viewport[1] + viewport[3])
    return false;
  const int* r = worker.rect();
  if (r[2] == 0 || r[3] == 0) return true;  // no triangle of the share covers a pixel
  GLint activeTexture = 0, bound0 = 0, bound1 = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound1);
  glBindTexture(GL_TEXTURE_2D, worker.depthTexture());
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound0);
  glBindTexture(GL_TEXTURE_2D, worker.colourTexture());
  // The program places the quad itself: the window's matrices stay untouched, since even a
  // push and pop makes OpenGL recompute what it derives from them, to the last bit differently.
  glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glUseProgram(program_);
  glUniform1i(colourLocation_, 0);
  glUniform1i(depthLocation_, 1);
  glUniform2f(sizeLocation_, float(worker.width()), float(worker.height()));
  const double left = 2.0 * (r[0] - viewport[0]) / viewport[2] - 1;
  const double right = 2.0 * (r[0] + r[2] - viewport[0]) / viewport[2] - 1;
  const double bottom = 2.0 * (r[1] - viewport[1]) / viewport[3] - 1;
  const double top = 2.0 * (r[1] + r[3] - viewport[1]) / viewport[3] - 1;
  glBegin(GL_QUADS);
  glVertex2f(float(left), float(bottom));
  glVertex2f(float(right), float(bottom));
  glVertex2f(float(right), float(top));
  glVertex2f(float(left), float(top));
  glEnd();
  glUseProgram(0);
  glPopAttrib();
  glBindTexture(GL_TEXTURE_2D, GLuint(bound0));
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound1));
  glActiveTexture(GLenum(activeTexture));
  return true;
}
