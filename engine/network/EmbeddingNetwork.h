#pragma once
// The face-embedding network: a ResNet that turns an aligned 150x150 face chip
// into 128 numbers, with the weights that the face-api package ships
// (face_recognition_model-weights_manifest.json and the .bin it names).
//
// The computation is face-api's FaceRecognitionNet, in float32: the chip less
// the mean colour, divided by 255; a 7x7 stride-2 convolution and a 3x3
// stride-2 max pool; residual blocks of 32, 64, 128 and 256 channels, four of
// them halving the size; the mean over all positions; a 256x128 product.
// The convolutions run through oneDNN on the calling thread, each made ready
// for its input size when the network is loaded (see Convolution.h).
//
// A loaded network is read-only: one instance may be shared by any number of
// threads calling embed() at the same time.
#include "common/Result.h"
#include "engine/network/Convolution.h"
#include "engine/network/FaceChip.h"
#include "engine/network/Layers.h"
#include "engine/network/WeightFile.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace velmora::engine {

// One matrix product of a forward pass: [m x k] windows times [k x n] filters.
struct ProductShape {
  int m = 0;
  int n = 0;
  int k = 0;
};

class EmbeddingNetwork {
 public:
  static constexpr int kEmbeddingSize = 128;
  static constexpr const char* kManifestFileName = "face_recognition_model-weights_manifest.json";

  // Reads modelDir/face_recognition_model-weights_manifest.json and the
  // weights it names; a missing or damaged file gives an error text.
  static Result<EmbeddingNetwork> load(const std::filesystem::path& modelDir);
  // The network over weights already read (their values move into the
  // network); an error text names the first weight that is missing or has
  // the wrong shape.
  static Result<EmbeddingNetwork> fromWeights(WeightFile weights);

  // The chip's embedding. A chip that does not hold kChipSize x kChipSize
  // RGB pixels has no face to describe: it gives 128 zeros.
  Embedding embed(const FaceChip& chip) const;

  // The matrix products of one forward pass, in their order (for measuring
  // the products alone against the whole pass).
  static std::vector<ProductShape> productShapes();

  // oneDNN's name for the implementation of each convolution, in their
  // order.
  std::vector<const char*> implementationNames() const;

 private:
  struct ResidualBlock {
    layers::Convolution first;
    layers::Convolution second;
    bool halvesSize = false;
  };
  struct Workspace;

  EmbeddingNetwork() = default;
  void runBlock(const ResidualBlock& block, Workspace& work) const;

  std::optional<layers::Convolution> stem_;  // set once the weights are read
  std::vector<ResidualBlock> blocks_;
  std::size_t scratchBytes_ = 0;
  std::vector<float> fullyConnected_;  // [256][128], row-major
};

}  // namespace velmora::engine
