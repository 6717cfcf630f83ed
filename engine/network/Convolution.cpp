/*
 * Each convolution is built once for one input size and then only run. The constructors work out
 * its padding and call compile, which asks oneDNN for a primitive, reorders the filters into the
 * layout that primitive's kernels read, and keeps both in Compiled. run wraps the caller's feature
 * maps and scratch buffer as oneDNN memory, runs the primitive with the fused sum and ReLU, and
 * then applies any PReLU in a separate loop. All primitives and memory share one CPU engine.
 */
#include "engine/network/Convolution.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <oneapi/dnnl/dnnl.hpp>

namespace velmora::engine::layers {
namespace {

using Tag = dnnl::memory::format_tag;
using Type = dnnl::memory::data_type;

// A function-local static is built once, on first use, even when several threads call at once.
// Every primitive, memory object and stream therefore refers to this one engine.
const dnnl::engine& cpu() {
  static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

// A feature map of one picture, channels fastest.
dnnl::memory::desc mapDesc(int height, int width, int channels) {
  // The dimensions are given as NCHW with a batch of 1, while the nhwc tag lays the values out
  // channels fastest. That matches how FeatureMap holds them, so no copy or reorder is needed.
  return {{1, channels, height, width}, Type::f32, Tag::nhwc};
}

// The post-op order fixes the formula as out = relu(conv + bias + out): the sum of scale 1 comes
// before the ReLU. The user scratchpad mode stops the primitive from holding a buffer of its own,
// which lets threads run it at once, each passing its own scratch.
dnnl::primitive_attr attributesFor(const OutputStep& step) {
  dnnl::post_ops steps;
  if (step.addToOutput) steps.append_sum(1.0f);
  if (step.relu) steps.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
  dnnl::primitive_attr attributes;
  attributes.set_post_ops(steps);
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  return attributes;
}

// Negative values times their channel's slope, over a map held channels
// fastest: the inner loop runs over the channels, which the compiler turns
// into vector code.
__attribute__((target_clones("avx512f", "avx2", "default"))) void applyPrelu(const float* __restrict slope, std::size_t channels, float* __restrict values, std::size_t count) {
  // count is the whole map's value count, so each outer pass covers one pixel's channels. For
  // example, v = -2 with slope 0.25 gives 0 + 0.25 * -2 = -0.5, while v = 3 gives 3 + 0 = 3.
  for (std::size_t start = 0; start < count; start += channels) {
    float* __restrict position = values + start;
    for (std::size_t c = 0; c < channels; ++c) {
      const float v = position[c];
      position[c] = std::max(v, 0.0f) + slope[c] * std::min(v, 0.0f);
    }
  }
}

}  // namespace

// Keeping the oneDNN objects behind a pointer to this struct keeps dnnl.hpp out of the header and
// makes moving a Convolution cheap.
struct Convolution::Compiled {
  dnnl::convolution_forward::primitive_desc description;
  dnnl::convolution_forward primitive;
  dnnl::memory filters;  // in the layout the kernels read
  dnnl::memory bias;
  // The PReLU's slopes, one a channel, applied after the library's kernel:
  // oneDNN 2.6 has no fast kernels for a convolution with a PReLU step and
  // falls back to its reference code, hundreds of times slower.
  std::vector<float> slopes;
};

// ConvLayer filters are laid out HWIO, hence the true flag. The trailing padding is what the last
// window needs past the input: with out 5, stride 2, k 3, in 10 and padTop 0, it is 4 * 2 + 3 - 10
// - 0 = 1. A negative result, where the windows stop before the input's end, is clamped to 0.
Convolution::Convolution(const ConvLayer& layer, int inHeight, int inWidth, OutputStep step)
    : inHeight_(inHeight), inWidth_(inWidth) {
  const int k = layer.kernel;
  ConvolutionShape shape{k, layer.inChannels, layer.outChannels, 1, layer.stride};
  const int outHeight = outputSize(inHeight, k, layer.stride, layer.padding);
  const int outWidth = outputSize(inWidth, k, layer.stride, layer.padding);
  shape.padTop = leadingPadding(inHeight, k, layer.stride, layer.padding);
  shape.padLeft = leadingPadding(inWidth, k, layer.stride, layer.padding);
  shape.padBottom = std::max(0, (outHeight - 1) * layer.stride + k - inHeight - shape.padTop);
  shape.padRight = std::max(0, (outWidth - 1) * layer.stride + k - inWidth - shape.padLeft);
  compile(shape, layer.filters.data(), true, layer.bias, step);
}

// This constructor takes the geometry as given and the filters as OIHW, hence the false flag.
Convolution::Convolution(const ConvolutionShape& shape, const std::vector<float>& filtersOihw,
                         const std::vector<float>& bias, int inHeight, int inWidth, OutputStep step)
    : inHeight_(inHeight), inWidth_(inWidth) {
  compile(shape, filtersOihw.data(), false, bias, step);
}

void Convolution::compile(const ConvolutionShape& shape, const void* filters, bool filtersAreHwio,
                          const std::vector<float>& bias, const OutputStep& step) {
  // compile sets the constructing thread to one OpenMP thread before oneDNN does any work.
  useOneThreadPerCall();
  const int k = shape.kernel;
  kernel_ = k;
  inChannels_ = shape.inChannels;
  outChannels_ = shape.outChannels;
  // The standard output size: an input of 112 with 1 + 1 padding, k 3 and stride 2 gives (112 + 2
  // - 3) / 2 + 1 = 56. Integer division drops any leftover rows.
  outHeight_ = (inHeight_ + shape.padTop + shape.padBottom - k) / shape.stride + 1;
  outWidth_ = (inWidth_ + shape.padLeft + shape.padRight - k) / shape.stride + 1;

  const int g = shape.groups;
  // Grouped filters get five dimensions. A depthwise convolution of 64 channels has g = 64 and
  // gives {64, 1, 1, 3, 3}. goihw over these dimensions is the same memory order as OIHW over all
  // channels.
  const dnnl::memory::dims filterDims = g == 1
                                            ? dnnl::memory::dims{shape.outChannels, shape.inChannels, k, k}
                                            : dnnl::memory::dims{g, shape.outChannels / g, shape.inChannels / g, k, k};
  const Tag userTag = g == 1 ? (filtersAreHwio ? Tag::hwio : Tag::oihw) : Tag::goihw;
  const dnnl::memory::desc userFilters(filterDims, Type::f32, userTag);
  // Tag::any lets the library pick the filter layout for the kernel it chooses; weights_desc()
  // then reports that layout.
  const dnnl::memory::desc anyFilters(filterDims, Type::f32, Tag::any);
  const dnnl::memory::desc biasDesc({shape.outChannels}, Type::f32, Tag::x);
  const dnnl::convolution_forward::desc convolution(
      dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
      mapDesc(inHeight_, inWidth_, shape.inChannels), anyFilters, biasDesc,
      mapDesc(outHeight_, outWidth_, shape.outChannels), {shape.stride, shape.stride}, {shape.padTop, shape.padLeft},
      {shape.padBottom, shape.padRight});
  dnnl::convolution_forward::primitive_desc description(convolution, attributesFor(step), cpu());

  dnnl::memory laidOut(description.weights_desc(), cpu());
  dnnl::memory given(userFilters, cpu(), const_cast<void*>(filters));
  dnnl::stream stream(cpu());
  // The filters are reordered into library-owned memory once. The wait makes the copy complete
  // before the caller's filter vector can go away.
  dnnl::reorder(given, laidOut).execute(stream, given, laidOut);
  stream.wait();
  dnnl::memory biasMemory(biasDesc, cpu());
  // The bias is copied into library-owned memory, so the caller's vector need not outlive the
  // convolution.
  std::memcpy(biasMemory.get_data_handle(), bias.data(), bias.size() * sizeof(float));

  compiled_ = std::make_unique<Compiled>(
      Compiled{description, dnnl::convolution_forward(description), std::move(laidOut), std::move(biasMemory)});
  // An empty slope list means run applies no PReLU.
  compiled_->slopes = step.preluSlopes;
}

Convolution::~Convolution() = default;
Convolution::Convolution(Convolution&&) noexcept = default;
Convolution& Convolution::operator=(Convolution&&) noexcept = default;

std::size_t Convolution::scratchBytes() const { return compiled_->description.scratchpad_desc().get_size(); }

const char* Convolution::implementationName() const { return compiled_->description.impl_info_str(); }

void Convolution::run(const FeatureMap& in, FeatureMap& out, std::vector<std::byte>& scratch) const {
  out.reshape(outHeight_, outWidth_, outChannels_);
  // The scratch buffer only ever grows, so one buffer reused across layers ends up at the largest
  // need.
  if (scratch.size() < scratchBytes()) scratch.resize(scratchBytes());
  const dnnl::engine& engine = cpu();
  // A new stream is made on each call, so concurrent runs share no stream.
  dnnl::stream stream(engine);
  dnnl::memory source(mapDesc(inHeight_, inWidth_, inChannels_), engine, const_cast<float*>(in.values.data()));
  dnnl::memory target(mapDesc(outHeight_, outWidth_, outChannels_), engine, out.values.data());
  dnnl::memory scratchpad(compiled_->description.scratchpad_desc(), engine, scratch.data());
  compiled_->primitive.execute(stream, {{DNNL_ARG_SRC, source},
                                        {DNNL_ARG_WEIGHTS, compiled_->filters},
                                        {DNNL_ARG_BIAS, compiled_->bias},
                                        {DNNL_ARG_DST, target},
                                        {DNNL_ARG_SCRATCHPAD, scratchpad}});
  // The PReLU runs after the fused sum and ReLU, over the whole output. The slope count serves as
  // the channel count.
  if (!compiled_->slopes.empty()) {
    applyPrelu(compiled_->slopes.data(), compiled_->slopes.size(), out.values.data(), out.size());
  }
}

// This affects only the calling thread's later parallel regions, which is why every thread that
// runs convolutions calls it.
void useOneThreadPerCall() { omp_set_num_threads(1); }

const char* kernelSetName() {
  // Instruction sets not listed among the cases give "other".
  switch (dnnl::get_effective_cpu_isa()) {
    case dnnl::cpu_isa::sse41:
      return "sse41";
    case dnnl::cpu_isa::avx:
      return "avx";
    case dnnl::cpu_isa::avx2:
      return "avx2";
    case dnnl::cpu_isa::avx2_vnni:
      return "avx2_vnni";
    case dnnl::cpu_isa::avx512_core:
      return "avx512_core";
    case dnnl::cpu_isa::avx512_core_vnni:
      return "avx512_core_vnni";
    case dnnl::cpu_isa::avx512_core_bf16:
      return "avx512_core_bf16";
    case dnnl::cpu_isa::avx512_core_amx:
      return "avx512_core_amx";
    default:
      return "other";
  }
}

}  // namespace velmora::engine::layers
