/*
 * Loads a dlib shape_predictor file into flat per-cascade arrays and uses them to place landmarks
 * on a face box. load() deserializes the mean shape, forests, anchors and offsets, and checks that
 * they fit together. It then copies each tree's splits and leaf rows into contiguous vectors held
 * by one Cascade. operator() starts from the mean shape and runs each cascade in order: it samples
 * the feature pixels around the current shape, walks every tree with findLeaves, then adds the
 * chosen leaf rows with addLeaves. The final shape is mapped from box coordinates into the
 * picture.
 */
#include "engine/face/LandmarkModel.h"

#include <fstream>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

namespace velmora::engine {
namespace {

// How many trees ahead the leaf rows are fetched while one is added.
constexpr int kFetchAhead = 4;
// fetch issues one prefetch for each 64 bytes of a leaf row.
constexpr std::size_t kCacheLine = 64;

// n & (n - 1) clears the lowest set bit, so only one set bit leaves zero: 8 & 7 = 0, but 12 & 11 =
// 8.
bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

Result<LandmarkModel> LandmarkModel::load(const std::filesystem::path& file) {
  const std::string name = "the face landmark model " + file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure{"cannot open " + name};
  // The file's own layout (dlib's shape_predictor, version 1).
  int version = 0;
  LandmarkModel model;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  std::vector<std::vector<unsigned long>> anchors;
  std::vector<std::vector<dlib::vector<float, 2>>> offsets;
  try {
    dlib::deserialize(version, in);
    if (version != 1) return Failure{"cannot read " + name + ": unknown version " + std::to_string(version)};
    dlib::deserialize(model.meanShape_, in);
    dlib::deserialize(forests, in);
    dlib::deserialize(anchors, in);
    dlib::deserialize(offsets, in);
  } catch (const std::exception& e) {
    return Failure{"cannot read " + name + ": " + e.what()};
  }
  const std::size_t shapeSize = model.meanShape_.size();
  // The shape holds x,y pairs, so it must be non-empty and even, and each cascade needs one
  // forest, one anchor list and one offset list.
  if (shapeSize == 0 || shapeSize % 2 != 0 || forests.size() != anchors.size() || forests.size() != offsets.size()) {
    return Failure{"cannot read " + name + ": its parts do not fit together"};
  }

  for (std::size_t c = 0; c < forests.size(); ++c) {
    Cascade cascade;
    cascade.anchors = std::move(anchors[c]);
    cascade.offsets = std::move(offsets[c]);
    if (cascade.anchors.size() != cascade.offsets.size()) return Failure{"cannot read " + name + ": bad pixel table"};
    cascade.treeCount = static_cast<int>(forests[c].size());
    for (const dlib::impl::regression_tree& tree : forests[c]) {
      const std::size_t leafCount = tree.leaf_values.size();
      // A complete tree with 15 splits has 16 leaves. Every tree of a cascade must share
      // splitsPerTree, because findLeaves and addLeaves find tree t's data at t * splits and t *
      // leafCount.
      if (!isPowerOfTwo(leafCount) || tree.splits.size() + 1 != leafCount ||
          (cascade.splitsPerTree != 0 && tree.splits.size() != static_cast<std::size_t>(cascade.splitsPerTree))) {
        return Failure{"cannot read " + name + ": a tree is not complete"};
      }
      cascade.splitsPerTree = static_cast<int>(tree.splits.size());
      for (const auto& split : tree.splits) {
        // Checking both indices here lets findLeaves read pixels without bounds checks; the pixel
        // values are sampled one per offset.
        if (split.idx1 >= cascade.offsets.size() || split.idx2 >= cascade.offsets.size()) {
          return Failure{"cannot read " + name + ": a split names a pixel it does not have"};
        }
        cascade.firstPixel.push_back(static_cast<std::uint32_t>(split.idx1));
        cascade.secondPixel.push_back(static_cast<std::uint32_t>(split.idx2));
        cascade.threshold.push_back(split.thresh);
      }
      for (const auto& leaf : tree.leaf_values) {
        if (static_cast<std::size_t>(leaf.size()) != shapeSize) return Failure{"cannot read " + name + ": bad leaf"};
        cascade.leaves.insert(cascade.leaves.end(), leaf.begin(), leaf.end());
      }
    }
    for (const unsigned long anchor : cascade.anchors) {
      // Anchors name shape points, and there are shapeSize / 2 of them.
      if (anchor >= shapeSize / 2) return Failure{"cannot read " + name + ": bad anchor point"};
    }
    model.cascades_.push_back(std::move(cascade));
  }
  return model;
}

void LandmarkModel::findLeaves(const Cascade& cascade, const std::vector<float>& pixels,
                               std::vector<std::uint32_t>& leaves) {
  const std::size_t splits = cascade.splitsPerTree;
  leaves.resize(cascade.treeCount);
  for (int t = 0; t < cascade.treeCount; ++t) {
    // Splits are stored tree after tree, so tree t's root sits at t * splits.
    const std::size_t base = t * splits;
    // The walk of dlib's regression_tree: left child 2i+1 when the pixel
    // difference is above the threshold, right child 2i+2 otherwise.
    std::size_t node = 0;
    while (node < splits) {
      const std::size_t at = base + node;
      const bool left = pixels[cascade.firstPixel[at]] - pixels[cascade.secondPixel[at]] > cascade.threshold[at];
      node = 2 * node + (left ? 1 : 2);
    }
    // Leaves are the node indices from splits onward: with 3 splits, nodes 3 to 6 are leaves 0 to
    // 3, so node 5 gives leaf 2.
    leaves[t] = static_cast<std::uint32_t>(node - splits);
  }
}

void LandmarkModel::addLeaves(const Cascade& cascade, const std::vector<std::uint32_t>& leaves,
                              dlib::matrix<float, 0, 1>& shape) const {
  const std::size_t size = meanShape_.size();
  const std::size_t leafCount = cascade.splitsPerTree + 1;
  // Each leaf row holds size floats: with 16 leaves and 136 values, tree 2's leaf 5 starts at (2 *
  // 16 + 5) * 136 = 5032.
  auto rowOf = [&](int tree) { return cascade.leaves.data() + (tree * leafCount + leaves[tree]) * size; };
  auto fetch = [&](int tree) {
    const char* row = reinterpret_cast<const char*>(rowOf(tree));
    for (std::size_t byte = 0; byte < size * sizeof(float); byte += kCacheLine) __builtin_prefetch(row + byte);
  };
  // Primes the first kFetchAhead rows, or all of them when the cascade has fewer trees.
  for (int t = 0; t < std::min(kFetchAhead, cascade.treeCount); ++t) fetch(t);
  float* values = &shape(0);
  for (int t = 0; t < cascade.treeCount; ++t) {
    // Keeps the prefetch kFetchAhead trees ahead while the rows are still added in tree order.
    if (t + kFetchAhead < cascade.treeCount) fetch(t + kFetchAhead);
    const float* row = rowOf(t);
    for (std::size_t i = 0; i < size; ++i) values[i] += row[i];
  }
}

dlib::full_object_detection LandmarkModel::operator()(const Picture& picture, const dlib::rectangle& box) const {
  // The shape carries over between cascades, so each cascade samples its pixels around the shape
  // the previous ones produced.
  dlib::matrix<float, 0, 1> shape = meanShape_;
  std::vector<float> pixels;
  std::vector<std::uint32_t> leaves;
  for (const Cascade& cascade : cascades_) {
    dlib::impl::extract_feature_pixel_values(picture, box, shape, meanShape_, cascade.anchors, cascade.offsets, pixels);
    findLeaves(cascade, pixels, leaves);
    addLeaves(cascade, leaves, shape);
  }
  const dlib::point_transform_affine toPicture = dlib::impl::unnormalizing_tform(box);
  std::vector<dlib::point> parts(pointCount());
  // Each point is read from the shape in box-normalized coordinates and mapped to picture pixels.
  for (unsigned long i = 0; i < parts.size(); ++i) parts[i] = toPicture(dlib::impl::location(shape, i));
  return dlib::full_object_detection(box, parts);
}

}  // namespace velmora::engine
