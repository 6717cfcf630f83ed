/*
 * Implements the feature-map blocks declared in Layers.h. Every block first sizes its caller-owned
 * output with reshape, then fills it from the input map, reading channel vectors through at(y, x).
 * outputSize and leadingPadding give a window's output extent and its top/left padding for Valid
 * or Same.
 */
#include "engine/network/Layers.h"

#include <algorithm>
#include <limits>

namespace velmora::engine::layers {

void FeatureMap::reshape(int newHeight, int newWidth, int newChannels) {
  height = newHeight;
  width = newWidth;
  channels = newChannels;
  // The buffer only grows: a pass reuses it for maps of every size without
  // clearing or reallocating it.
  if (values.size() < size()) values.resize(size());
}

void ConvLayer::foldScale(const std::vector<float>& scale, const std::vector<float>& shift) {
  // Filters are stored with outChannels varying fastest, so i % outChannels is the output channel.
  // For example, with 4 output channels, index 9 belongs to channel 1.
  for (std::size_t i = 0; i < filters.size(); ++i) filters[i] *= scale[i % outChannels];
  // The bias takes the same scale and also absorbs the shift, so bias' = bias * scale + shift.
  for (int c = 0; c < outChannels; ++c) bias[c] = bias[c] * scale[c] + shift[c];
}

int outputSize(int size, int kernel, int stride, Padding padding) {
  // Same gives ceil(size / stride) whatever the kernel is. For example, size 7 with stride 2 gives
  // 4.
  if (padding == Padding::Same) return (size + stride - 1) / stride;
  // Valid counts only the windows that fit whole. For example, size 7, kernel 3, stride 2 gives 3;
  // a size below the kernel gives 0.
  return size < kernel ? 0 : (size - kernel) / stride + 1;
}

int leadingPadding(int size, int kernel, int stride, Padding padding) {
  if (padding == Padding::Valid) return 0;
  const int out = outputSize(size, kernel, stride, padding);
  // Example: size 7, kernel 3, stride 2 gives out 4 and total 3*2+3-7 = 2, so the leading padding
  // is 1. With size 8 the total is 1 and the leading padding is 0, so the odd pixel goes at the
  // bottom/right. The clamp to 0 covers kernels smaller than the stride.
  const int total = std::max(0, (out - 1) * stride + kernel - size);
  return total / 2;
}

void maxPool3x3Stride2(const FeatureMap& in, FeatureMap& out) {
  constexpr int kWindow = 3;
  constexpr int kStride = 2;
  out.reshape(outputSize(in.height, kWindow, kStride, Padding::Valid),
              outputSize(in.width, kWindow, kStride, Padding::Valid), in.channels);
  for (int oy = 0; oy < out.height; ++oy) {
    for (int ox = 0; ox < out.width; ++ox) {
      float* best = out.at(oy, ox);
      // Starting at -infinity lets the first pixel of the window win the comparison.
      std::fill_n(best, out.channels, -std::numeric_limits<float>::infinity());
      for (int wy = 0; wy < kWindow; ++wy) {
        for (int wx = 0; wx < kWindow; ++wx) {
          // Valid sizing keeps every window inside the input: the last window ends at 2*(out-1)+2,
          // which is at most size-1.
          const float* pixel = in.at(oy * kStride + wy, ox * kStride + wx);
          for (int c = 0; c < out.channels; ++c) best[c] = std::max(best[c], pixel[c]);
        }
      }
    }
  }
}

void addPooledShortcutAndRelu(const FeatureMap& in, const FeatureMap& convPath, FeatureMap& out) {
  // Odd sizes drop the last row or column; for example, 7x7 becomes 3x3.
  out.reshape(in.height / 2, in.width / 2, convPath.channels);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const float* topLeft = in.at(2 * y, 2 * x);
      const float* topRight = in.at(2 * y, 2 * x + 1);
      const float* bottomLeft = in.at(2 * y + 1, 2 * x);
      const float* bottomRight = in.at(2 * y + 1, 2 * x + 1);
      // convPath may be smaller than the output; outside it the conv term is 0.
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
  // An empty map returns all zeros instead of dividing by zero.
  if (count == 0.0f) return means;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const float* pixel = in.at(y, x);
      for (int c = 0; c < in.channels; ++c) means[c] += pixel[c] / count;
    }
  }
  return means;
}

}  // namespace velmora::engine::layers
