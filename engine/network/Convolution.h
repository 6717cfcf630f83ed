#pragma once
// A convolution layer made ready to run by oneDNN for one input size: the
// library chooses, when it is made, the kernels for the CPU it finds
// (AVX-512, AVX2, AVX or SSE4.1 ones, or its portable code below that) and
// lays the filters out the way those kernels read them. The input and output
// stay feature maps as Layers.h holds them (channels fastest), so the other
// steps of the network read and write them directly.
//
// What follows the product (the bias, a shortcut already held in the output,
// the ReLU) is done by the same kernels while the values are in registers; a
// PReLU is applied to the output right after.
//
// A made convolution is read-only: any number of threads may run it at once,
// each with scratch space of its own. Each call computes on the calling
// thread alone (see useOneThreadPerCall).
#include "engine/network/Layers.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velmora::engine::layers {

// What is done to each value of a convolution's output once the bias is in:
// the value the output already holds (a block's shortcut) added, then a
// ReLU, each when asked for.
struct OutputStep {
  bool relu = false;
  bool addToOutput = false;
  // A PReLU (negative values times their channel's slope) after the sum,
  // when given: one slope per output channel.
  std::vector<float> preluSlopes;
};

// A convolution's geometry in the terms of ONNX files: square kernel, the
// same stride both ways, explicit padding on each side, and channel groups
// (groups == channels is a depthwise convolution).
struct ConvolutionShape {
  int kernel = 1;
  int inChannels = 0;
  int outChannels = 0;
  int groups = 1;
  int stride = 1;
  int padTop = 0;
  int padLeft = 0;
  int padBottom = 0;
  int padRight = 0;
};

class Convolution {
 public:
  Convolution(const ConvLayer& layer, int inHeight, int inWidth, OutputStep step);
  // Filters [outChannels][inChannels / groups][kernel][kernel] and one bias
  // per output channel, as ONNX files hold them.
  Convolution(const ConvolutionShape& shape, const std::vector<float>& filtersOihw, const std::vector<float>& bias,
              int inHeight, int inWidth, OutputStep step);
  ~Convolution();
  Convolution(Convolution&&) noexcept;
  Convolution& operator=(Convolution&&) noexcept;

  int kernelSize() const { return kernel_; }
  int inChannels() const { return inChannels_; }
  int outHeight() const { return outHeight_; }
  int outWidth() const { return outWidth_; }
  int outChannels() const { return outChannels_; }
  // The scratch space one run needs.
  std::size_t scratchBytes() const;
  // oneDNN's name of the implementation it chose (for example
  // "brg:avx512_core", "jit:sse41").
  const char* implementationName() const;

  // out = step(conv(in) + bias [+ out]). `in` must have the size the
  // convolution was made for; `out` is reshaped to the output's size (and
  // must already hold the shortcut, of that size, when it is added).
  void run(const FeatureMap& in, FeatureMap& out, std::vector<std::byte>& scratch) const;

 private:
  struct Compiled;
  void compile(const ConvolutionShape& shape, const void* filters, bool filtersAreHwio, const std::vector<float>& bias,
               const OutputStep& step);

  std::unique_ptr<Compiled> compiled_;
  int kernel_ = 0;
  int inHeight_ = 0;
  int inWidth_ = 0;
  int inChannels_ = 0;
  int outHeight_ = 0;
  int outWidth_ = 0;
  int outChannels_ = 0;
};

// oneDNN computes each convolution on the calling thread alone: the engine
// runs requests on threads of its own, and a thread team on top would fight
// them for the same cores. Called by each thread before it runs a
// convolution (cheap: it sets the calling thread's own OpenMP team size).
void useOneThreadPerCall();

// The instruction set oneDNN's kernels use on this CPU (for example
// "avx512_core", "avx2", "sse41"); at most the one named by
// ONEDNN_MAX_CPU_ISA where that is set.
const char* kernelSetName();

}  // namespace velmora::engine::layers
