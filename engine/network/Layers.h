#pragma once
// The building blocks of the face-embedding network, on feature maps held
// height x width x channels, row-major (channels vary fastest). Each block
// writes into an output map that the caller owns, so that one forward pass
// reuses a few buffers instead of allocating for every layer.
//
// A convolution layer's weights are held here; Convolution.h makes one ready
// to run.
#include <cstddef>
#include <vector>

namespace velmora::engine::layers {

struct FeatureMap {
  int height = 0;
  int width = 0;
  int channels = 0;
  std::vector<float> values;

  // Sets the size; `values` holds at least size() numbers, the first size()
  // of them the map's (what they hold before they are written is unset).
  void reshape(int newHeight, int newWidth, int newChannels);
  std::size_t size() const { return static_cast<std::size_t>(height) * width * channels; }
  float* at(int y, int x) { return values.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
  const float* at(int y, int x) const { return values.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
};

enum class Padding { Valid, Same };

// A square convolution with bias. A per-channel scale that follows the
// convolution (x * scale + shift) is folded into the filters and the bias
// when the layer is made (foldScale), so it costs nothing when it runs.
struct ConvLayer {
  int kernel = 0;
  int inChannels = 0;
  int outChannels = 0;
  int stride = 1;
  Padding padding = Padding::Same;
  // [kernel][kernel][inChannels][outChannels]: a (kernel*kernel*inChannels)
  // x outChannels row-major matrix.
  std::vector<float> filters;
  std::vector<float> bias;

  // (conv(x) + bias) * scale + shift becomes conv'(x) + bias'.
  void foldScale(const std::vector<float>& scale, const std::vector<float>& shift);
};

// Output side length of a window of `kernel` moved by `stride` over `size`.
int outputSize(int size, int kernel, int stride, Padding padding);
// The padding before the first row (or column): 'same' pads so that the
// output has ceil(size / stride) positions, with the smaller half on top /
// left.
int leadingPadding(int size, int kernel, int stride, Padding padding);

// 3x3 windows, stride 2, no padding.
void maxPool3x3Stride2(const FeatureMap& in, FeatureMap& out);

// The sum of a down-sampling block: out = relu(shortcut + convPath), where
// the shortcut is the 2x2 stride-2 average of `in`, with zero channels
// appended up to convPath's channel count, and convPath is zero-extended at
// the bottom and right up to the shortcut's height and width.
void addPooledShortcutAndRelu(const FeatureMap& in, const FeatureMap& convPath, FeatureMap& out);

// The mean of each channel over all positions.
std::vector<float> channelMeans(const FeatureMap& in);

}  // namespace velmora::engine::layers
