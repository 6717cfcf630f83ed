#include "engine/network/Layers.h"

#include <cblas.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace velmora::engine::layers {
namespace {

// Padding before the first row (or column): 'same' pads so that the output
// has ceil(size / stride) positions, with the smaller half on top / left.
int leadingPadding(int size, int kernel, int stride, Padding padding) {
  if (padding == Padding::Valid) return 0;
  const int out = outputSize(size, kernel, stride, padding);
  const int total = std::max(0, (out - 1) * stride + kernel - size);
  return total / 2;
}

// True when the layer's only window is the whole input: the input, as it is
// laid out, is then already the one row of unrolled windows.
bool windowIsWholeInput(const FeatureMap& in, const ConvLayer& layer) {
  return layer.padding == Padding::Valid && in.height == layer.kernel && in.width == layer.kernel;
}

// Each output position's input window as one row of (kernel*kernel*channels)
// values, in the filters' [ky][kx][channel] order; zeros outside the input.
// A window row inside the input is one run of kernel*channels values.
void unrollWindows(const FeatureMap& in, const ConvLayer& layer, int outHeight, int outWidth,
                   std::vector<float>& patches) {
  const int k = layer.kernel;
  const std::size_t channels = in.channels;
  const std::size_t runLength = k * channels;
  const int padTop = leadingPadding(in.height, k, layer.stride, layer.padding);
  const int padLeft = leadingPadding(in.width, k, layer.stride, layer.padding);
  patches.resize(runLength * k * outHeight * outWidth);

  float* cell = patches.data();
  for (int oy = 0; oy < outHeight; ++oy) {
    for (int ox = 0; ox < outWidth; ++ox) {
      const int firstX = ox * layer.stride - padLeft;
      const bool rowInside = firstX >= 0 && firstX + k <= in.width;
      for (int ky = 0; ky < k; ++ky, cell += runLength) {
        const int iy = oy * layer.stride - padTop + ky;
        if (iy < 0 || iy >= in.height) {
          std::fill_n(cell, runLength, 0.0f);
        } else if (rowInside) {
          std::copy_n(in.at(iy, firstX), runLength, cell);
        } else {
          for (int kx = 0; kx < k; ++kx) {
            const int ix = firstX + kx;
            float* target = cell + kx * channels;
            if (ix < 0 || ix >= in.width) {
              std::fill_n(target, channels, 0.0f);
            } else {
              std::copy_n(in.at(iy, ix), channels, target);
            }
          }
        }
      }
    }
  }
}

// values[p][c] = step(values[p][c] + bias[c] (+ shortcut[p][c])).
void finishOutput(FeatureMap& out, const std::vector<float>& bias, OutputStep step) {
  const std::size_t channels = out.channels;
  const std::size_t positions = out.values.size() / channels;
  float* value = out.values.data();
  const float* shortcut = step.shortcut ? step.shortcut->values.data() : nullptr;
  const float floor = step.relu ? 0.0f : -std::numeric_limits<float>::infinity();
  for (std::size_t p = 0; p < positions; ++p, value += channels) {
    if (shortcut) {
      for (std::size_t c = 0; c < channels; ++c) value[c] = std::max(value[c] + bias[c] + shortcut[c], floor);
      shortcut += channels;
    } else {
      for (std::size_t c = 0; c < channels; ++c) value[c] = std::max(value[c] + bias[c], floor);
    }
  }
}

}  // namespace

void FeatureMap::reshape(int newHeight, int newWidth, int newChannels) {
  height = newHeight;
  width = newWidth;
  channels = newChannels;
  values.resize(static_cast<std::size_t>(height) * width * channels);
}

void ConvLayer::foldScale(const std::vector<float>& scale, const std::vector<float>& shift) {
  for (std::size_t i = 0; i < filters.size(); ++i) filters[i] *= scale[i % outChannels];
  for (int c = 0; c < outChannels; ++c) bias[c] = bias[c] * scale[c] + shift[c];
}

void matrixProduct(int m, int n, int k, const float* a, const float* b, float* out) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, k, b, n, 0.0f, out, n);
}

int outputSize(int size, int kernel, int stride, Padding padding) {
  if (padding == Padding::Same) return (size + stride - 1) / stride;
  return size < kernel ? 0 : (size - kernel) / stride + 1;
}

void convolve(const FeatureMap& in, const ConvLayer& layer, OutputStep step, FeatureMap& out,
              std::vector<float>& patches) {
  const int outHeight = outputSize(in.height, layer.kernel, layer.stride, layer.padding);
  const int outWidth = outputSize(in.width, layer.kernel, layer.stride, layer.padding);
  out.reshape(outHeight, outWidth, layer.outChannels);
  if (out.values.empty()) return;

  const float* windows = in.values.data();
  if (!windowIsWholeInput(in, layer)) {
    unrollWindows(in, layer, outHeight, outWidth, patches);
    windows = patches.data();
  }
  const int positions = outHeight * outWidth;
  const int depth = layer.kernel * layer.kernel * layer.inChannels;
  matrixProduct(positions, layer.outChannels, depth, windows, layer.filters.data(), out.values.data());
  finishOutput(out, layer.bias, step);
}

void maxPool3x3Stride2(const FeatureMap& in, FeatureMap& out) {
  constexpr int kWindow = 3;
  constexpr int kStride = 2;
  out.reshape(outputSize(in.height, kWindow, kStride, Padding::Valid),
              outputSize(in.width, kWindow, kStride, Padding::Valid), in.channels);
  for (int oy = 0; oy < out.height; ++oy) {
    for (int ox = 0; ox < out.width; ++ox) {
      float* best = out.at(oy, ox);
      std::fill_n(best, out.channels, -std::numeric_limits<float>::infinity());
      for (int wy = 0; wy < kWindow; ++wy) {
        for (int wx = 0; wx < kWindow; ++wx) {
          const float* pixel = in.at(oy * kStride + wy, ox * kStride + wx);
          for (int c = 0; c < out.channels; ++c) best[c] = std::max(best[c], pixel[c]);
        }
      }
    }
  }
}

void addPooledShortcutAndRelu(const FeatureMap& in, const FeatureMap& convPath, FeatureMap& out) {
  out.reshape(in.height / 2, in.width / 2, convPath.channels);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const float* topLeft = in.at(2 * y, 2 * x);
      const float* topRight = in.at(2 * y, 2 * x + 1);
      const float* bottomLeft = in.at(2 * y + 1, 2 * x);
      const float* bottomRight = in.at(2 * y + 1, 2 * x + 1);
      const bool insideConvPath = y < convPath.height && x < convPath.width;
      const float* conv = insideConvPath ? convPath.at(y, x) : nullptr;
      float* target = out.at(y, x);
      for (int c = 0; c < out.channels; ++c) {
        const float pooled =
            c < in.channels ? (topLeft[c] + topRight[c] + bottomLeft[c] + bottomRight[c]) / 4.0f : 0.0f;
        const float convValue = conv ? conv[c] : 0.0f;
        target[c] = std::max(pooled + convValue, 0.0f);
      }
    }
  }
}

std::vector<float> channelMeans(const FeatureMap& in) {
  std::vector<float> means(in.channels, 0.0f);
  const float count = static_cast<float>(in.height) * static_cast<float>(in.width);
  if (count == 0.0f) return means;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const float* pixel = in.at(y, x);
      for (int c = 0; c < in.channels; ++c) means[c] += pixel[c] / count;
    }
  }
  return means;
}

void useOneBlasThreadPerCall() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

const char* blasKernelName() { return openblas_get_corename(); }

}  // namespace velmora::engine::layers
