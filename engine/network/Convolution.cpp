#include "engine/network/Convolution.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <oneapi/dnnl/dnnl.hpp>

namespace velmora::engine::layers {
namespace {

using Tag = dnnl::memory::format_tag;
using Type = dnnl::memory::data_type;

const dnnl::engine& cpu() {
  static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

// A feature map of one picture, channels fastest.
dnnl::memory::desc mapDesc(int height, int width, int channels) {
  return {{1, channels, height, width}, Type::f32, Tag::nhwc};
}

dnnl::primitive_attr attributesFor(OutputStep step) {
  dnnl::post_ops steps;
  if (step.addToOutput) steps.append_sum(1.0f);
  if (step.relu) steps.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
  dnnl::primitive_attr attributes;
  attributes.set_post_ops(steps);
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  return attributes;
}

}  // namespace

struct Convolution::Compiled {
  dnnl::convolution_forward::primitive_desc description;
  dnnl::convolution_forward primitive;
  dnnl::memory filters;  // in the layout the kernels read
  dnnl::memory bias;
};

Convolution::Convolution(const ConvLayer& layer, int inHeight, int inWidth, OutputStep step)
    : inHeight_(inHeight),
      inWidth_(inWidth),
      inChannels_(layer.inChannels),
      outHeight_(outputSize(inHeight, layer.kernel, layer.stride, layer.padding)),
      outWidth_(outputSize(inWidth, layer.kernel, layer.stride, layer.padding)),
      outChannels_(layer.outChannels) {
  useOneThreadPerCall();
  const int k = layer.kernel;
  const int padTop = leadingPadding(inHeight, k, layer.stride, layer.padding);
  const int padLeft = leadingPadding(inWidth, k, layer.stride, layer.padding);
  const int padBottom = (outHeight_ - 1) * layer.stride + k - inHeight - padTop;
  const int padRight = (outWidth_ - 1) * layer.stride + k - inWidth - padLeft;

  const dnnl::memory::desc userFilters({layer.outChannels, layer.inChannels, k, k}, Type::f32, Tag::hwio);
  const dnnl::memory::desc anyFilters({layer.outChannels, layer.inChannels, k, k}, Type::f32, Tag::any);
  const dnnl::memory::desc biasDesc({layer.outChannels}, Type::f32, Tag::x);
  const dnnl::convolution_forward::desc convolution(
      dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
      mapDesc(inHeight, inWidth, layer.inChannels), anyFilters, biasDesc,
      mapDesc(outHeight_, outWidth_, layer.outChannels), {layer.stride, layer.stride}, {padTop, padLeft},
      {std::max(0, padBottom), std::max(0, padRight)});
  dnnl::convolution_forward::primitive_desc description(convolution, attributesFor(step), cpu());

  dnnl::memory filters(description.weights_desc(), cpu());
  dnnl::memory given(userFilters, cpu(), const_cast<float*>(layer.filters.data()));
  dnnl::stream stream(cpu());
  dnnl::reorder(given, filters).execute(stream, given, filters);
  stream.wait();
  dnnl::memory bias(biasDesc, cpu());
  std::memcpy(bias.get_data_handle(), layer.bias.data(), layer.bias.size() * sizeof(float));

  compiled_ = std::make_unique<Compiled>(
      Compiled{description, dnnl::convolution_forward(description), std::move(filters), std::move(bias)});
}

Convolution::~Convolution() = default;
Convolution::Convolution(Convolution&&) noexcept = default;
Convolution& Convolution::operator=(Convolution&&) noexcept = default;

std::size_t Convolution::scratchBytes() const { return compiled_->description.scratchpad_desc().get_size(); }

const char* Convolution::implementationName() const { return compiled_->description.impl_info_str(); }

void Convolution::run(const FeatureMap& in, FeatureMap& out, std::vector<std::byte>& scratch) const {
  out.reshape(outHeight_, outWidth_, outChannels_);
  if (scratch.size() < scratchBytes()) scratch.resize(scratchBytes());
  const dnnl::engine& engine = cpu();
  dnnl::stream stream(engine);
  dnnl::memory source(mapDesc(inHeight_, inWidth_, inChannels_), engine, const_cast<float*>(in.values.data()));
  dnnl::memory target(mapDesc(outHeight_, outWidth_, outChannels_), engine, out.values.data());
  dnnl::memory scratchpad(compiled_->description.scratchpad_desc(), engine, scratch.data());
  compiled_->primitive.execute(stream, {{DNNL_ARG_SRC, source},
                                        {DNNL_ARG_WEIGHTS, compiled_->filters},
                                        {DNNL_ARG_BIAS, compiled_->bias},
                                        {DNNL_ARG_DST, target},
                                        {DNNL_ARG_SCRATCHPAD, scratchpad}});
}

void useOneThreadPerCall() { omp_set_num_threads(1); }

const char* kernelSetName() {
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
