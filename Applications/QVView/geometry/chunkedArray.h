#pragma once
// Node storage in blocks that never grow past their reserved room, so a node keeps its address
// while more are appended.

#include <cstddef>
#include <vector>

template <typename Node>
class chunkedArray_t {
 public:
  static constexpr std::size_t kBlockNodes = 1024;

  Node* append(const Node& node) {
    if (blocks_.empty() || blocks_.back().size() == kBlockNodes) addBlock();
    blocks_.back().push_back(node);
    ++count_;
    return &blocks_.back().back();
  }
  void addBlock() {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockNodes + 1);
  }
  Node& operator[](std::size_t n) { return blocks_[n / kBlockNodes][n % kBlockNodes]; }
  const Node& operator[](std::size_t n) const { return blocks_[n / kBlockNodes][n % kBlockNodes]; }
  std::size_t size() const { return count_; }
  std::size_t blockCount() const { return blocks_.size(); }
  void clear() {
    blocks_.clear();
    count_ = 0;
  }

 private:
  std::vector<std::vector<Node>> blocks_;
  std::size_t count_ = 0;
};
