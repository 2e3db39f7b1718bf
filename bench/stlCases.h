#pragma once
// The two binary STL files of about a million facets that the open of a large model is timed on:
// a closed sphere whose facets come in file order, and a soup of separate triangles. Written
// facet by facet, holding nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>

class qvModelsContainer;

// A closed sphere of radius 50 mm, ring after ring as an exporter writes it: 998,998 facets.
bool writeSphereStl(const std::filesystem::path& path);
inline constexpr uint32_t kSphereStlFacets = (2 * 500 - 2) * 1001;
// A million small triangles at random places in a 100 mm cube, none sharing a corner.
bool writeSoupStl(const std::filesystem::path& path);
inline constexpr uint32_t kSoupStlFacets = 1000000;

// Opens the file into the document as the workbench does: the open worker on its own thread
// reads it, builds and repairs the model with its drawing data, and places it on the table.
// Returns the faces of the model opened, 0 when the open failed.
size_t openAsWorkbench(const std::filesystem::path& path, qvModelsContainer& document);
