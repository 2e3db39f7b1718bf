#pragma once
// Stands in for the slicing configuration (materials, tools and named values) until the slicing
// library provides it: the container holds one by value and copies it with itself.

class qvSlicingConfig_t {
 public:
  qvSlicingConfig_t() = default;
  qvSlicingConfig_t(const qvSlicingConfig_t&) = default;
  qvSlicingConfig_t& operator=(const qvSlicingConfig_t&) = default;
  ~qvSlicingConfig_t() = default;
};
