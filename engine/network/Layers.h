#pragma once
// The building blocks of the face-embedding network, on feature maps held
// height x width x channels, row-major (channels vary fastest). Each block
// writes into an output map that the caller owns, so that one forward pass
// reuses a few buffers instead of allocating for every layer.
//
// Convolutions are matrix products of the unrolled input windows and the
// filters, computed by the system's BLAS (OpenBLAS), which picks the kernels
// for the CPU it runs on (AVX-512, AVX2, or generic x86-64 ones).
#include <cstddef>
#include <vector>

namespace velmora::engine::layers {

struct FeatureMap {
  int height = 0;
  int width = 0;
  int channels = 0;
  std::vector<float> values;

  void reshape(int newHeight, int newWidth, int newChannels);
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

// What is done to each value of a convolution's output once the bias is in:
// nothing, a ReLU, or a block's shortcut (a map of the output's shape) added
// before the ReLU. It is done in one pass while the product is still in the
// cache.
struct OutputStep {
  bool relu = false;
  const FeatureMap* shortcut = nullptr;
};

// out[m x n] = a[m x k] * b[k x n], all row-major, through the BLAS.
void matrixProduct(int m, int n, int k, const float* a, const float* b, float* out);

// Output side length of a window of `kernel` moved by `stride` over `size`.
int outputSize(int size, int kernel, int stride, Padding padding);

// `patches` is scratch space for the unrolled input windows; a window that
// is the whole input is used where it stands.
void convolve(const FeatureMap& in, const ConvLayer& layer, OutputStep step, FeatureMap& out,
              std::vector<float>& patches);

// 3x3 windows, stride 2, no padding.
void maxPool3x3Stride2(const FeatureMap& in, FeatureMap& out);

// The sum of a down-sampling block: out = relu(shortcut + convPath), where
// the shortcut is the 2x2 stride-2 average of `in`, with zero channels
// appended up to convPath's channel count, and convPath is zero-extended at
// the bottom and right up to the shortcut's height and width.
void addPooledShortcutAndRelu(const FeatureMap& in, const FeatureMap& convPath, FeatureMap& out);

// The mean of each channel over all positions.
std::vector<float> channelMeans(const FeatureMap& in);

// The BLAS computes each product on the calling thread alone: the engine
// runs requests on threads of its own, and a BLAS thread pool on top would
// fight them for the same cores. Safe to call any number of times.
void useOneBlasThreadPerCall();

// The name of the kernel set the BLAS chose for this CPU (for example
// "SkylakeX", "Haswell", "Prescott").
const char* blasKernelName();

}  // namespace velmora::engine::layers
