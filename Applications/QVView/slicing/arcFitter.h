#pragma once
// Replaces runs of short segments that lie on a circle by single circular arcs.

#include <cstddef>
#include <span>
#include <vector>

#include "twoDsegm.h"
#include "vec2d.h"

// The sums of a least-squares circle over points (x, y) with z = x² + y².
struct circleFitSums_t {
  std::size_t n = 0;
  double x = 0, y = 0, z = 0, xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;

  // Inline: the fitter adds up to a hundred points for each starting point it tests.
  void add(double px, double py) {
    const double pz = px * px + py * py;
    ++n;
    x += px;
    y += py;
    z += pz;
    xx += px * px;
    yy += py * py;
    zz += pz * pz;
    xy += px * py;
    xz += px * pz;
    yz += py * pz;
  }
};

class circleFit_t {
 public:
  // Below this the system of the fit counts as singular.
  static constexpr double determinantLimit = 1e-7;

  circleFit_t() { reset(); }
  void reset();

  // The algebraic least-squares circle through three or more points; false when they
  // give no circle (collinear, repeated or too few).
  bool fit(std::span<const vec2d_t> points);
  // The same from the sums of the points taken about base, without making the circle;
  // false, nothing changed, when they give none.
  bool solve(const circleFitSums_t& sums, const vec2d_t& base);

  // How far |p - centre| may differ from radius.
  double tolerance = 0.1;
  double radius = 0;
  vec2d_t centre;
  twoDsegm_t circle;
};

class arcFitter_t {
 public:
  static constexpr double shortLength = 10.0;
  // A run needs more short segments than this.
  static constexpr std::size_t minRunSegments = 4;
  static constexpr double minRadius = 0.75;
  static constexpr double maxRadius = 500.0;
  static constexpr double radiusTolerance = 0.001;
  static constexpr double maxTolerance = 0.05;
  static constexpr double minArcLength = 5.0;
  static constexpr double minSweep = 1.0;
  static constexpr double fullCircleSweep = 359.9;

  // Whether fitRuns rules out starting points from running sums (see surelyNoWindow) where
  // the rest of the run is long, and how many it has ruled out so.
  bool ruleOutQuickly = true;
  std::size_t startsRuledOut = 0;
  static constexpr std::size_t quickFromPoints = 32;
  // Windows of at most this many points are tested from their own sums even then.
  static constexpr std::size_t exactFromLength = 64;

  // Appends the path's segments to out, every run of short lines that lies on a circle
  // replaced by one arc.
  void fitRuns(const std::vector<twoDsegm_t>& path, std::vector<twoDsegm_t>& out);

  // Looks for a circle through points k, k+1, ... of the first count points; on success
  // end is one past the last point that still lies on it.
  bool findWindow(std::size_t k, std::size_t count, std::span<const vec2d_t> points,
                  std::size_t& end, circleFit_t& fit);

  // True only when findWindow(k, count, points, ...) would surely find no window for the
  // points fitRuns last gathered: the fits of long windows are worked out from running sums
  // over the whole run and rounding bounded, instead of summing the rest of the run for each
  // k; windows of up to exactFromLength points are tested as findWindow tests them.
  bool surelyNoWindow(std::size_t k, std::size_t count) const;
  // Fills runSums_ for points_.
  void takeRunSums();

  // The arc of the fitted circle from point first to point end - 1; false when it would
  // be too short or sweep too little.
  bool makeArc(twoDsegm_t& arc, const circleFit_t& fit, std::span<const vec2d_t> points,
               std::size_t first, std::size_t end);

 private:
  enum class windowTest_t { singular, fails, holds };
  // findWindow's test of the window of points k .. a - 1 from its sums about base: fit
  // holds the circle solved (tolerance set) unless singular. The walk along the points looks
  // no further than limit.
  static windowTest_t testWindow(const circleFitSums_t& sums, const vec2d_t& base, std::size_t k,
                                 std::size_t a, std::size_t count, std::span<const vec2d_t> points,
                                 circleFit_t& fit, std::size_t limit);
  // One past the last of points k, k+1, ... that lies on the circle with the middle before
  // the next, going no further than limit.
  static std::size_t walkOnCircle(const circleFit_t& fit, std::size_t k, std::size_t count,
                                  std::span<const vec2d_t> points, std::size_t limit);

  circleFit_t fit_;
  std::vector<vec2d_t> points_;
  // The sums of a window's first points for each window length tried, shortest first.
  std::vector<std::size_t> lengths_;
  std::vector<circleFitSums_t> sums_;
  // Running sums of the run's points about its first: runSums_[i] holds points 0 .. i-1.
  struct runSums_t {
    long double x = 0, y = 0, z = 0, xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
  };
  std::vector<runSums_t> runSums_;
  // The length of the run's path from its first point to each point.
  std::vector<long double> runLengths_;
};
