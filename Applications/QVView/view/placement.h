#pragma once
// Where new models go on the table: beside the models already there, at the first free place of
// a scan in 2 mm steps, keeping 3 mm footprint offsets apart.

#include "box3d.h"
#include "geoPolygon.h"
#include "modelsContainer.h"
#include "visEntity.h"

// What placement compares of an entity: its box grown by 3 mm in x and y, and its footprint
// pushed out by 3 mm.
struct polygonRecord_t {
  box3d_t box;
  qvGeoPolygon footprint;
};

inline constexpr double kPlacementClearance = 3.0;
inline constexpr double kPlacementStep = 2.0;

// The entity's box with 3 mm added on each side in x and y; an empty box stays empty.
box3d_t marginBox(const qvVisEntity& entity);
// Each vertex where its two edge lines meet after moving out by 3 mm (lines that are parallel
// within 1e-6 meet at the undefined point (1e8, 1e8)).
qvGeoPolygon offsetFootprint(const qvVisEntity& entity);
qvGeoPolygon offsetPolygon(const qvGeoPolygon& polygon);
// A vertex of one inside the other by the crossing count (edges to the right of the vertex
// whose y span holds it, half-open), or two edges crossing.
bool footprintsOverlap(const qvGeoPolygon& a, const qvGeoPolygon& b);

enum class placementScan {
  plain,    // every candidate against every neighbour, footprints compared whole
  indexed,  // the same places, found through a grid of the records and bands of the edges
};

// Moves `toPlace` beside the models of `existing` on a table of the given size.
void placeBesideModels(const vec3d_t& tableSize, const qvModelsContainer& existing,
                       qvVisEntity& toPlace, placementScan scan = placementScan::indexed);

// The scans alone: the offset (x, y) of the first free place for a record starting at the
// origin, or false when there is none. Exposed so that the two scans can be compared.
bool findFreePlace(const std::vector<polygonRecord_t>& records, const polygonRecord_t& placed,
                   double margin, double limitX, double limitY, placementScan scan, double& x,
                   double& y);
