/*
 * Reads face-api weights, builds a stem convolution and one pair of convolutions per kBlocks
 * entry, each compiled for the side it will see, and sums each convolution's scratch need. embed
 * fills a per-call Workspace: it normalises the chip, runs the stem, the max pool and the blocks,
 * then takes the channel means and multiplies them by the fully connected matrix. The network
 * object is never written after loading. productShapes retraces the same plan without weights.
 */
#include "engine/network/EmbeddingNetwork.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace velmora::engine {
namespace {

using layers::ConvLayer;
using layers::Convolution;
using layers::FeatureMap;
using layers::OutputStep;
using layers::Padding;

// The size of a valid chip: 150 * 150 * 3 = 67500 bytes.
constexpr std::size_t kChipBytes = static_cast<std::size_t>(kChipSize) * kChipSize * 3;
constexpr float kMeanRgb[3] = {122.782f, 117.001f, 104.298f};
constexpr int kStemChannels = 32;
// This must equal the channel count of the last block in kBlocks.
constexpr int kDescriptorInputs = 256;

struct BlockPlan {
  const char* name;
  int channels;
  bool halvesSize;
};

// Each block's weights are looked up by its name. Four blocks halve the size, each also doubling
// the channel count; fromWeights rejects any other change.
constexpr BlockPlan kBlocks[] = {
    {"conv32_1", 32, false},   {"conv32_2", 32, false},         {"conv32_3", 32, false},
    {"conv64_down", 64, true}, {"conv64_1", 64, false},         {"conv64_2", 64, false},
    {"conv64_3", 64, false},   {"conv128_down", 128, true},     {"conv128_1", 128, false},
    {"conv128_2", 128, false}, {"conv256_down", 256, true},     {"conv256_1", 256, false},
    {"conv256_2", 256, false}, {"conv256_down_out", 256, true},
};

// For example, {3,3,32,64} becomes "[3,3,32,64]".
std::string shapeText(const std::vector<int>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "," : "") + std::to_string(shape[i]);
  return text + "]";
}

// A tensor must match the expected shape exactly, dimension order included: filters are
// [k][k][in][out].
Result<std::vector<float>> takeTensor(WeightFile& weights, const std::string& name, const std::vector<int>& shape) {
  WeightTensor* tensor = weights.find(name);
  if (!tensor) return Failure{"the weights have no \"" + name + "\""};
  if (tensor->shape != shape) {
    return Failure{"weight \"" + name + "\" has shape " + shapeText(tensor->shape) + ", expected " + shapeText(shape)};
  }
  return std::move(tensor->values);
}

// A convolution named prefix + "/conv/filters", "/conv/bias" with its scale
// prefix + "/scale/weights", "/scale/biases" folded in.
Result<ConvLayer> takeConvLayer(WeightFile& weights, const std::string& prefix, int kernel, int inChannels,
                                int outChannels, int stride, Padding padding) {
  ConvLayer layer{kernel, inChannels, outChannels, stride, padding, {}, {}};
  std::vector<float> scale, shift;
  const std::pair<std::string, std::vector<float>*> parts[] = {
      {"/conv/bias", &layer.bias},
      {"/scale/weights", &scale},
      {"/scale/biases", &shift},
  };
  auto filters = takeTensor(weights, prefix + "/conv/filters", {kernel, kernel, inChannels, outChannels});
  if (!filters) return Failure{filters.error()};
  layer.filters = std::move(filters).value();
  // The weights are read in the listed order, so the first missing or misshapen part is the one
  // reported.
  for (const auto& [suffix, target] : parts) {
    auto values = takeTensor(weights, prefix + suffix, {outChannels});
    if (!values) return Failure{values.error()};
    *target = std::move(values).value();
  }
  layer.foldScale(scale, shift);
  return layer;
}

// The RGB bytes are interleaved, so i % 3 is the channel. A red byte of 255 gives (255 - 122.782)
// / 255 ≈ 0.5185.
void normalizeChip(const FaceChip& chip, FeatureMap& out) {
  out.reshape(kChipSize, kChipSize, 3);
  for (std::size_t i = 0; i < kChipBytes; ++i) {
    out.values[i] = (static_cast<float>(chip.rgb[i]) - kMeanRgb[i % 3]) / 255.0f;
  }
}

}  // namespace

// The buffers of one forward pass: `current` holds the block input, the others
// take the intermediate maps; all of them keep their capacity between layers.
struct EmbeddingNetwork::Workspace {
  // current holds a block's input and then its output.
  FeatureMap current;
  FeatureMap first;
  FeatureMap second;
  std::vector<std::byte> scratch;
};

Result<EmbeddingNetwork> EmbeddingNetwork::load(const std::filesystem::path& modelDir) {
  auto weights = WeightFile::load(modelDir / kManifestFileName);
  if (!weights) return Failure{weights.error()};
  return fromWeights(std::move(weights).value());
}

Result<EmbeddingNetwork> EmbeddingNetwork::fromWeights(WeightFile weights) {
  EmbeddingNetwork network;
  auto stem = takeConvLayer(weights, "conv32_down", 7, 3, kStemChannels, 2, Padding::Valid);
  if (!stem) return Failure{stem.error()};
  // The stem is 7x7, stride 2, from 3 to 32 channels, with the ReLU fused.
  network.stem_.emplace(stem.value(), kChipSize, kChipSize, OutputStep{.relu = true});
  // The side of the maps the blocks take, after the stem and the max pool.
  int side = layers::outputSize(network.stem_->outHeight(), 3, 2, Padding::Valid);

  int channels = kStemChannels;
  for (const BlockPlan& plan : kBlocks) {
    const std::string name = plan.name;
    const int stride = plan.halvesSize ? 2 : 1;
    const Padding padding = plan.halvesSize ? Padding::Valid : Padding::Same;
    const bool widens = plan.channels != channels;
    // A block that keeps its size adds its input unchanged, so its channel count must stay the
    // same. Only a halving block may change the count, and only by doubling it, as conv64_down
    // does from 32 to 64.
    if (widens && (!plan.halvesSize || plan.channels != 2 * channels)) {
      return Failure{"block \"" + name + "\" cannot change the channel count"};
    }
    auto first = takeConvLayer(weights, name + "/conv1", 3, channels, plan.channels, stride, padding);
    if (!first) return Failure{first.error()};
    auto second = takeConvLayer(weights, name + "/conv2", 3, plan.channels, plan.channels, 1, Padding::Same);
    if (!second) return Failure{second.error()};
    Convolution firstConvolution(first.value(), side, side, {.relu = true});
    const int inner = firstConvolution.outHeight();
    // A block that keeps its size adds its input, which the second
    // convolution's output then already holds, before the ReLU.
    Convolution secondConvolution(second.value(), inner, inner,
                                  plan.halvesSize ? OutputStep{} : OutputStep{.relu = true, .addToOutput = true});
    network.blocks_.push_back({std::move(firstConvolution), std::move(secondConvolution), plan.halvesSize});
    side = plan.halvesSize ? side / 2 : side;
    channels = plan.channels;
  }
  for (const ResidualBlock& block : network.blocks_) {
    // One scratch buffer serves every convolution of a pass, so it is sized to the largest need.
    network.scratchBytes_ = std::max({network.scratchBytes_, block.first.scratchBytes(), block.second.scratchBytes()});
  }
  network.scratchBytes_ = std::max(network.scratchBytes_, network.stem_->scratchBytes());

  auto fullyConnected = takeTensor(weights, "fc", {kDescriptorInputs, EmbeddingNetwork::kEmbeddingSize});
  if (!fullyConnected) return Failure{fullyConnected.error()};
  network.fullyConnected_ = std::move(fullyConnected).value();
  return network;
}

// For a block that keeps its size, the second convolution writes into current, which still holds
// the input, and the fused sum and ReLU leave the output there. A halving block writes to second
// without post-ops; the pooled shortcut and ReLU then go into first, and the swap makes first the
// new current without copying values.
void EmbeddingNetwork::runBlock(const ResidualBlock& block, Workspace& work) const {
  block.first.run(work.current, work.first, work.scratch);
  if (block.halvesSize) {
    block.second.run(work.first, work.second, work.scratch);
    layers::addPooledShortcutAndRelu(work.current, work.second, work.first);
    std::swap(work.current, work.first);
  } else {
    block.second.run(work.first, work.current, work.scratch);
  }
}

Embedding EmbeddingNetwork::embed(const FaceChip& chip) const {
  Embedding embedding(kEmbeddingSize, 0.0f);
  // A chip of the wrong size gives zeros without running any layer.
  if (chip.rgb.size() != kChipBytes || chip.size != kChipSize) return embedding;

  // embed may run on threads other than the one that loaded the network, so it sets the thread
  // count on this thread too.
  layers::useOneThreadPerCall();
  // A fresh Workspace on each call means concurrent calls share no buffer.
  Workspace work;
  work.scratch.resize(scratchBytes_);
  // This order leaves the pooled stem output in current, which is what runBlock expects.
  normalizeChip(chip, work.first);
  stem_->run(work.first, work.second, work.scratch);
  layers::maxPool3x3Stride2(work.second, work.current);
  for (const ResidualBlock& block : blocks_) runBlock(block, work);

  // There are 256 means, one per channel. embedding[j] is the sum over i of means[i] * fc[i][j],
  // and row i holds 128 entries.
  const std::vector<float> means = layers::channelMeans(work.current);
  for (std::size_t i = 0; i < means.size(); ++i) {
    const float* row = fullyConnected_.data() + i * embedding.size();
    for (std::size_t j = 0; j < embedding.size(); ++j) embedding[j] += means[i] * row[j];
  }
  return embedding;
}

std::vector<const char*> EmbeddingNetwork::implementationNames() const {
  // The names come in stem-first order, then first and second for each of the 14 blocks: 29 names
  // in all.
  std::vector<const char*> names{stem_->implementationName()};
  for (const ResidualBlock& block : blocks_) {
    names.push_back(block.first.implementationName());
    names.push_back(block.second.implementationName());
  }
  return names;
}

std::vector<ProductShape> EmbeddingNetwork::productShapes() {
  std::vector<ProductShape> shapes;
  int side = kChipSize;
  auto convolution = [&](int kernel, int inChannels, int outChannels, int stride, Padding padding) {
    side = layers::outputSize(side, kernel, stride, padding);
    // m is the number of output positions, n the number of output channels and k = kernel² * in
    // channels; for the stem, k = 7 * 7 * 3 = 147.
    shapes.push_back({side * side, outChannels, kernel * kernel * inChannels});
  };
  convolution(7, 3, kStemChannels, 2, Padding::Valid);
  // The max pool changes the side but is not a matrix product, so it adds no shape.
  side = layers::outputSize(side, 3, 2, Padding::Valid);  // the max pool
  int channels = kStemChannels;
  for (const BlockPlan& plan : kBlocks) {
    convolution(3, channels, plan.channels, plan.halvesSize ? 2 : 1, plan.halvesSize ? Padding::Valid : Padding::Same);
    convolution(3, plan.channels, plan.channels, 1, Padding::Same);
    channels = plan.channels;
  }
  return shapes;
}

float embeddingDistance(const Embedding& a, const Embedding& b) {
  double sum = 0.0;
  // The loop runs over a's size, and the squares are summed in double. For example, (0, 0) and (3,
  // 4) give sqrt(25) = 5.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double difference = static_cast<double>(a[i]) - b[i];
    sum += difference * difference;
  }
  return static_cast<float>(std::sqrt(sum));
}

}  // namespace velmora::engine
