/*
 * Builds limited-length Huffman code lengths and their canonical codes. tree_lengths merges the
 * two lightest nodes until one remains and reads each leaf's depth as its length; huffman_lengths
 * repeats this on halved frequencies until the deepest leaf fits max_bits; canonical_codes hands
 * out codes from the lengths alone, so a decoder that knows only the lengths rebuilds the same
 * codes.
 */
#include "platform/archive/huffman.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace zq::archive {

namespace {

// Lengths of an unlimited Huffman tree over the used symbols.
std::vector<std::uint8_t> tree_lengths(const std::vector<std::uint32_t>& freq, int* max_depth) {
  const int n = static_cast<int>(freq.size());
  // Node indices: the used symbols' leaves first, then each merged node as it is made; -1 marks
  // the root.
  std::vector<int> parent;
  std::vector<int> leaf_node(freq.size(), -1);
  using Item = std::pair<std::uint64_t, int>;  // weight, node; ties by node for determinism
  // A min-heap, so the two lightest nodes come out first; equal weights fall back to the lower
  // node index.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  for (int s = 0; s < n; ++s) {
    if (freq[s] == 0) continue;
    leaf_node[s] = static_cast<int>(parent.size());
    parent.push_back(-1);
    heap.emplace(freq[s], leaf_node[s]);
  }
  while (heap.size() > 1) {
    const auto [wa, a] = heap.top();
    heap.pop();
    const auto [wb, b] = heap.top();
    heap.pop();
    const int node = static_cast<int>(parent.size());
    parent.push_back(-1);
    parent[a] = node;
    parent[b] = node;
    heap.emplace(wa + wb, node);
  }
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  *max_depth = 0;
  for (int s = 0; s < n; ++s) {
    if (leaf_node[s] < 0) continue;
    int depth = 0;
    // Depth is the count of edges from the leaf up to the root, which is the symbol's code length.
    for (int node = leaf_node[s]; parent[node] >= 0; node = parent[node]) ++depth;
    lengths[s] = static_cast<std::uint8_t>(std::min(depth, 255));
    *max_depth = std::max(*max_depth, depth);
  }
  return lengths;
}

}  // namespace

int used_symbols(const std::vector<std::uint32_t>& freq, int* last_used) {
  int used = 0;
  *last_used = 0;
  for (std::size_t s = 0; s < freq.size(); ++s) {
    if (freq[s] != 0) {
      ++used;
      *last_used = static_cast<int>(s);
    }
  }
  return used;
}

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& freq, int max_bits) {
  int last = 0;
  // With zero or one used symbol no tree exists to give lengths, so every length is 0.
  if (used_symbols(freq, &last) < 2) return std::vector<std::uint8_t>(freq.size(), 0);
  // Halving the frequencies flattens the tree; a few rounds always bring it
  // within the limit, since equal weights give a balanced tree.
  std::vector<std::uint32_t> f = freq;
  for (;;) {
    int depth = 0;
    auto lengths = tree_lengths(f, &depth);
    if (depth <= max_bits) return lengths;
    for (auto& w : f) {
      // Rounding up keeps each used weight at least 1, so no symbol drops out of the tree: 1 stays
      // 1, 5 becomes 3.
      if (w != 0) w = (w + 1) / 2;
    }
  }
}

std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
  int max_len = 0;
  for (auto l : lengths) max_len = std::max<int>(max_len, l);
  std::vector<std::uint32_t> count(static_cast<std::size_t>(max_len) + 2, 0);
  for (auto l : lengths) {
    if (l) ++count[l];
  }
  std::vector<std::uint32_t> next(count.size(), 0);
  std::uint32_t code = 0;
  for (int len = 1; len <= max_len; ++len) {
    // The first code of a length follows the codes of the length before, doubled. Lengths {1,2,2}:
    // length 1 starts at 0, length 2 at (0+1)<<1 = 2, giving codes 0, 10 and 11.
    code = (code + count[static_cast<std::size_t>(len) - 1]) << 1;
    next[static_cast<std::size_t>(len)] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s]) codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
  }
  return codes;
}

}  // namespace zq::archive
