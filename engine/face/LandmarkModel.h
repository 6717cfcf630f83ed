#pragma once
// The 68-point face landmark model (dlib's shape_predictor file), evaluated
// with its trees laid out for the memory: a face's landmarks take one leaf
// from each of thousands of trees (15 cascades of 500), each leaf a row of
// 136 numbers in a model of some 65 MB, so the time goes to waiting for
// memory, not to arithmetic. Here the leaves of a cascade are looked up first
// (each tree's walk is independent of the others, so the processor overlaps
// them), and the rows are then added in the trees' order while the next ones
// are fetched ahead. The sums are the ones dlib's own evaluation makes, in
// the same order, so the landmarks are the same to the last bit.
//
// Read-only once loaded: any number of threads may use one model at once.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <dlib/image_processing/full_object_detection.h>
#include <dlib/matrix.h>

#include "common/Result.h"
#include "engine/face/Picture.h"

namespace velmora::engine {

class LandmarkModel {
 public:
  // A missing or damaged file gives an error text naming it.
  static Result<LandmarkModel> load(const std::filesystem::path& file);

  unsigned long pointCount() const { return static_cast<unsigned long>(meanShape_.size() / 2); }

  // The landmarks of the face in `box` of `picture`.
  dlib::full_object_detection operator()(const Picture& picture, const dlib::rectangle& box) const;

 private:
  // One cascade: its trees, all of one depth, stored level by level, and
  // the pixels its splits compare, placed relative to the shape's points.
  struct Cascade {
    int treeCount = 0;
    int splitsPerTree = 0;
    std::vector<std::uint32_t> firstPixel;  // [tree][split]
    std::vector<std::uint32_t> secondPixel;
    std::vector<float> threshold;
    std::vector<float> leaves;  // [tree][leaf][shape value]
    std::vector<unsigned long> anchors;
    std::vector<dlib::vector<float, 2>> offsets;
  };

  // The leaf each tree of `cascade` reaches for the pixel values `pixels`.
  static void findLeaves(const Cascade& cascade, const std::vector<float>& pixels, std::vector<std::uint32_t>& leaves);
  void addLeaves(const Cascade& cascade, const std::vector<std::uint32_t>& leaves,
                 dlib::matrix<float, 0, 1>& shape) const;

  dlib::matrix<float, 0, 1> meanShape_;
  std::vector<Cascade> cascades_;
};

}  // namespace velmora::engine
