#pragma once
// The unit a face-embedding network works on: an aligned face, cut out of a
// picture and scaled to a square of the network's own size (kChipSize for the
// 128-number network, 112 for the 512-number one).
#include <cstdint>
#include <vector>

namespace velmora::engine {

inline constexpr int kChipSize = 150;

// Pixels row by row from the top left, three bytes each: red, green, blue.
struct FaceChip {
  std::vector<std::uint8_t> rgb;  // size * size * 3 bytes
  int size = kChipSize;
};

// The numbers a network gives for one face: 128 from the 128-number network
// (faces of one person lie within a Euclidean distance of 0.6), 512 of length
// 1 from the 512-number one (compared by their cosine).
using Embedding = std::vector<float>;

// The Euclidean distance of two embeddings of one network (of equal size).
float embeddingDistance(const Embedding& a, const Embedding& b);

}  // namespace velmora::engine
