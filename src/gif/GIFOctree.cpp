/*
 * Builds a palette by averaging similar pixel colours in a tree that branches eight ways on
 * successive red, green and blue bits. QuantizePalette feeds pixels row by row to Add, which
 * counts each one in a leaf and then calls Reduce until the leaf count is within the limit. Colors
 * finally walks the tree and turns leaves into averages, so a bitmap without pixels gives an empty
 * palette.
 */
#include "gif/GIFOctree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qx {

namespace {

class Octree {
 public:
  Octree(int maxColors, int colorBits) : maxColors_(maxColors), depth_(std::clamp(colorBits, 1, 8)) {
    nodes_.reserve(4096);
    nodes_.push_back(Node{});
  }

  void Add(int r, int g, int b) {
    int node = 0;
    for (int level = 0;; ++level) {
      Node& n = nodes_[std::size_t(node)];
      if (n.leaf) {
        n.count += 1;
        n.r += std::uint64_t(r);
        n.g += std::uint64_t(g);
        n.b += std::uint64_t(b);
        break;
      }
      int shift = 7 - level;
      // One bit of each channel, highest first, picks the child: 200, 100, 50 gives 4 at the root,
      // then 6.
      int child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      if (n.children[child] < 0) {
        int created = int(nodes_.size());
        Node c{};
        c.leaf = level + 1 >= depth_;
        if (c.leaf)
          ++leaves_;
        else
          reducible_[std::size_t(level + 1)].push_back(created);
        // Index nodes_ afresh here and below, because push_back may reallocate and leave n
        // dangling.
        nodes_[std::size_t(node)].children[child] = created;
        nodes_.push_back(c);
      }
      node = nodes_[std::size_t(node)].children[child];
    }
    while (leaves_ > maxColors_ && Reduce()) {
    }
  }

  Palette Colors() const {
    Palette p;
    Collect(0, p);
    return p;
  }

 private:
  struct Node {
    bool leaf = false;
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
    int children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  };

  // Merges the children of the deepest reducible node into it.
  bool Reduce() {
    // Deeper lists are empty at the level found, so the children of the chosen node are all leaves
    // and their sums can be added directly.
    int level = depth_ - 1;
    while (level > 0 && reducible_[std::size_t(level)].empty()) --level;
    int node;
    if (level == 0) {
      if (nodes_[0].leaf) return false;
      node = 0;
    } else {
      node = reducible_[std::size_t(level)].back();
      reducible_[std::size_t(level)].pop_back();
    }
    Node& n = nodes_[std::size_t(node)];
    int merged = 0;
    for (int& c : n.children) {
      if (c < 0) continue;
      Node& child = nodes_[std::size_t(c)];
      n.count += child.count;
      n.r += child.r;
      n.g += child.g;
      n.b += child.b;
      ++merged;
      c = -1;
    }
    n.leaf = true;
    // The node itself becomes a leaf: merging five children removes four leaves, merging one
    // removes none.
    leaves_ -= merged - 1;
    return true;
  }

  void Collect(int node, Palette& p) const {
    const Node& n = nodes_[std::size_t(node)];
    if (n.leaf) {
      if (n.count > 0) p.push_back(RGB(int(n.r / n.count), int(n.g / n.count), int(n.b / n.count)));
      return;
    }
    for (int c : n.children)
      if (c >= 0) Collect(c, p);
  }

  int maxColors_;
  int depth_;
  int leaves_ = 0;
  std::vector<Node> nodes_;
  std::array<std::vector<int>, 9> reducible_;
};

}  // namespace

Palette QuantizePalette(const Bitmap& bitmap, int colors, int colorBits) {
  // A limit of at least 1 is always reachable, since the root can become the only leaf.
  Octree tree(std::max(colors, 1), colorBits);
  std::vector<TColor> row(std::size_t(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, row.data());
    for (TColor c : row) tree.Add(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  return tree.Colors();
}

}  // namespace qx
