#pragma once
// Models, files and waits for the tests of the file workers.

#include "../view/placementShapes.h"
#include "messageTarget.h"
#include "modelsContainer.h"
#include "textEncoding.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace qvtest {

// A box from lo to hi, placed where it stands.
inline qvModel3D cuboid(const vec3d_t& lo, const vec3d_t& hi) {
  qvModel3D m = placefix::prismModel(placefix::rectOutline({lo.x, lo.y, 0}, hi.x - lo.x, hi.y - lo.y),
                                     hi.z - lo.z);
  m.translate({0, 0, lo.z});
  m.updateBounds();
  return m;
}

// A closed box whose faces are n x n grids: 12 n² triangles, for saves and opens that take a
// while.
inline qvModel3D gridCube(int n, double size) {
  std::vector<triangle3d_t> t;
  const double step = size / n;
  auto quad = [&](const vec3d_t& o, const vec3d_t& u, const vec3d_t& v) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const vec3d_t a = o + u * (i * step) + v * (j * step);
        const vec3d_t b = a + u * step, c = a + u * step + v * step, d = a + v * step;
        triangle3d_t t1, t2;
        t1.set(a, b, c);
        t2.set(a, c, d);
        t.push_back(t1);
        t.push_back(t2);
      }
    }
  };
  const vec3d_t x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  quad({0, 0, 0}, y, x);
  quad({0, 0, size}, x, y);
  quad({0, 0, 0}, x, z);
  quad({0, size, 0}, z, x);
  quad({0, 0, 0}, z, y);
  quad({size, 0, 0}, y, z);
  qvModel3D m(std::move(t), 0.0);
  m.updateBounds();
  return m;
}

inline qvModelsContainer containerWith(std::initializer_list<qvModel3D> models, double margin = 0) {
  qvModelsContainer c;
  for (const qvModel3D& m : models) c.addModel(m);
  c.setMarginAll(margin);
  c.updateBounds();
  return c;
}

inline std::wstring wide(const std::filesystem::path& p) { return qvplatform::wideFromUtf8(p.string()); }

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in the folder, hidden ones too.
inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The next message the worker posted, waiting up to ten seconds; 0 when none came.
inline uint32_t nextMessage(qvplatform::messageQueue_t& queue, uintptr_t* wParam = nullptr) {
  qvplatform::windowMessage_t message;
  if (!queue.waitFor(message, 10000)) return 0;
  if (wParam) *wParam = message.wParam;
  return message.message;
}

// Polls the condition until it holds or ten seconds have passed.
template <class condition_t>
bool eventually(condition_t condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The umask is the process's: it is set for one save and put back.
class umaskSet_t {
 public:
  explicit umaskSet_t(mode_t mask) : before(umask(mask)) {}
  ~umaskSet_t() { umask(before); }
  umaskSet_t(const umaskSet_t&) = delete;
  umaskSet_t& operator=(const umaskSet_t&) = delete;

 private:
  mode_t before;
};

// Root writes into any folder whatever its permissions: for root, this process (a child of the
// test's) sees the folder as a read-only bind mount in a mount namespace of its own; others
// are held off by the folder's permissions. False when the mount could not be made.
inline bool seeFolderReadOnly(const std::filesystem::path& dir) {
  if (geteuid() != 0) return true;
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace qvtest
