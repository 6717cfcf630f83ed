#pragma once
// The 512-number face network: a MobileFaceNet trained with an additive
// angular margin (the package faceplugin-face-recognition-js ships it as
// model/fr_feature.onnx). It takes a face aligned to a fixed five-point
// template at 112 x 112 pixels (see FaceAlignment.h) and gives 512 numbers;
// faces of one person point the same way, so two faces are compared by the
// cosine of their embeddings.
//
// The graph is read from the ONNX file and run on the engine's own oneDNN
// layers. Its operations are convolutions (dense and depthwise), PReLU,
// residual sums and a final flattening; each PReLU and each residual sum is
// done by the convolution that precedes it while its values are in
// registers. A file that holds other operations, or shapes that do not fit
// together, gives a failure naming the first node that does not.
//
// A loaded network is read-only: one instance may be shared by any number of
// threads calling embed() at the same time. Each call computes on the
// calling thread alone.
#include <filesystem>
#include <vector>

#include "common/Result.h"
#include "engine/network/Convolution.h"
#include "engine/network/EmbeddingNetwork.h"
#include "engine/network/FaceChip.h"
#include "engine/network/OnnxGraph.h"

namespace velmora::engine {

class AlignedFaceNetwork {
 public:
  static constexpr int kInputSize = 112;
  static constexpr int kEmbeddingSize = 512;
  static constexpr const char* kModelFileName = "fr_feature.onnx";

  static Result<AlignedFaceNetwork> load(const std::filesystem::path& modelFile);
  static Result<AlignedFaceNetwork> fromGraph(const OnnxGraph& graph);

  // The network's raw output for the chip, before any normalisation: what an
  // ONNX runtime gives for the same input. A chip that is not
  // kInputSize x kInputSize RGB gives zeros.
  std::vector<float> rawOutput(const FaceChip& chip) const;
  // The raw output scaled to length 1, so that the dot product of two
  // embeddings is their cosine.
  Embedding embed(const FaceChip& chip) const;

  // The matrix products of one forward pass, in their order: one per dense
  // convolution, and for a depthwise one the product of each of its channel
  // groups laid end to end (for measuring the products alone against the
  // whole pass).
  std::vector<ProductShape> productShapes() const;
  std::vector<const char*> implementationNames() const;

  // One convolution of the pass, reading one workspace buffer and writing
  // another; when it ends a residual block, the buffer it writes already
  // holds the block's input, which the convolution adds.
  struct Step {
    layers::Convolution convolution;
    int input = 0;
    int output = 0;
    int groups = 1;
  };

 private:
  struct Workspace;

  AlignedFaceNetwork() = default;

  std::vector<Step> steps_;
  int bufferCount_ = 0;
  int resultBuffer_ = 0;
  std::size_t scratchBytes_ = 0;
};

}  // namespace velmora::engine
