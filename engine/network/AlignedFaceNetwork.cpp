/*
 * Compiles an ONNX face-embedding graph into a flat list of convolution steps over a few reused
 * feature-map buffers, then runs that list for each face chip. Compiler walks the nodes in order
 * and folds a PReLU or residual Add that directly follows a Conv into that Conv's step. It records
 * the last reader of each map so that a buffer goes back to BufferPlan as soon as no later node
 * needs it. fromGraph keeps the steps, the buffer count, the largest scratch need and the output
 * buffer. rawOutput runs the steps on thread-local buffers, and embed scales the result to unit
 * length.
 */
#include "engine/network/AlignedFaceNetwork.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace velmora::engine {
namespace {

using layers::ConvolutionShape;
using layers::FeatureMap;
using layers::OutputStep;

constexpr std::size_t kInputBytes =
    static_cast<std::size_t>(AlignedFaceNetwork::kInputSize) * AlignedFaceNetwork::kInputSize * 3;

// A feature map of the graph: its size and the workspace buffer it lives in.
struct MapInfo {
  int height = 0;
  int width = 0;
  int channels = 0;
  // An index into the workspace's buffers. Maps whose lifetimes do not overlap can share one
  // index, and a flattened map shares its input's index.
  int buffer = 0;
};

// Hands out workspace buffers and takes them back once a map is read for the
// last time, so a pass needs a handful of buffers, not one per map.
class BufferPlan {
 public:
  // Hands out the most recently freed buffer first; otherwise a new one is opened. count_ ends as
  // the number of buffers a pass needs.
  int take() {
    if (free_.empty()) return count_++;
    const int buffer = free_.back();
    free_.pop_back();
    return buffer;
  }
  void giveBack(int buffer) { free_.push_back(buffer); }
  int count() const { return count_; }

 private:
  std::vector<int> free_;
  int count_ = 0;
};

std::string nodeName(const OnnxNode& node, std::size_t index) {
  return node.opType + " node " + std::to_string(index) + (node.outputs.empty() ? "" : " (" + node.outputs[0] + ")");
}

// The graph turned into convolution steps over buffers.
class Compiler {
 public:
  explicit Compiler(const OnnxGraph& graph) : graph_(graph) {
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
      // Later nodes overwrite earlier entries, so lastUse_ ends with the index of the last node
      // reading each name.
      for (const std::string& input : graph.nodes[i].inputs) lastUse_[input] = i;
    }
    // The graph's output counts as read after the last node, so its buffer is never handed back.
    lastUse_[graph.outputName] = graph.nodes.size();
  }

  // The steps go to `steps`; gives the buffer that holds the output.
  Result<int> compile(std::vector<AlignedFaceNetwork::Step>& steps) {
    const auto& shape = graph_.inputShape;
    if (shape.size() != 4 || shape[1] != 3 || shape[2] != AlignedFaceNetwork::kInputSize ||
        shape[3] != AlignedFaceNetwork::kInputSize) {
      return Failure{"the face network does not take a 3 x 112 x 112 picture"};
    }
    // The input map is the first taken, so it gets buffer 0, which rawOutput fills with the chip.
    maps_[graph_.inputName] = {AlignedFaceNetwork::kInputSize, AlignedFaceNetwork::kInputSize, 3, buffers_.take()};
    for (std::size_t i = 0; i < graph_.nodes.size(); ++i) {
      const OnnxNode& node = graph_.nodes[i];
      // A placeholder; each branch below either assigns it or returns.
      Result<std::size_t> next = Failure{""};
      if (node.opType == "Conv") {
        next = convolution(i, steps);
      } else if (node.opType == "Reshape" || node.opType == "Flatten") {
        next = flatten(i);
      } else {
        return Failure{"the face network uses the operation " + nodeName(node, i) + ", which the engine does not run"};
      }
      if (!next) return Failure{next.error()};
      // The handler gives the last node it consumed, so the loop's ++i steps past a folded PReLU
      // or Add.
      i = next.value();
    }
    const auto result = maps_.find(graph_.outputName);
    if (result == maps_.end()) return Failure{"the face network never computes its output"};
    if (result->second.channels != AlignedFaceNetwork::kEmbeddingSize || result->second.height != 1 ||
        result->second.width != 1) {
      return Failure{"the face network does not give 512 numbers"};
    }
    return result->second.buffer;
  }

  int bufferCount() const { return buffers_.count(); }

 private:
  const OnnxTensor* weight(const std::string& name) const {
    const auto found = graph_.initializers.find(name);
    return found == graph_.initializers.end() ? nullptr : &found->second;
  }
  // Whether a node after `node` reads this map.
  bool readAfter(const std::string& name, std::size_t node) const {
    const auto found = lastUse_.find(name);
    return found != lastUse_.end() && found->second > node;
  }
  const OnnxNode* nodeAt(std::size_t index) const {
    return index < graph_.nodes.size() ? &graph_.nodes[index] : nullptr;
  }
  void release(const std::string& name, std::size_t node) {
    if (readAfter(name, node)) return;
    const auto found = maps_.find(name);
    // released_ keeps a buffer shared by two map names, as a flatten's input and output are, from
    // being given back twice.
    if (found != maps_.end() && !released_.count(found->second.buffer)) {
      released_.insert(found->second.buffer);
      buffers_.giveBack(found->second.buffer);
    }
  }
  int takeBuffer() {
    const int buffer = buffers_.take();
    // A buffer handed out again is live once more and may be released later.
    released_.erase(buffer);
    return buffer;
  }

  // A Conv, with the PReLU or the residual Add that follows it folded in.
  // Gives the index of the last node it consumed.
  Result<std::size_t> convolution(std::size_t index, std::vector<AlignedFaceNetwork::Step>& steps) {
    const OnnxNode& node = graph_.nodes[index];
    const std::string name = nodeName(node, index);
    if (node.inputs.size() < 2 || node.outputs.size() != 1) return Failure{name + " has the wrong inputs"};
    const auto in = maps_.find(node.inputs[0]);
    const OnnxTensor* filters = weight(node.inputs[1]);
    const OnnxTensor* bias = node.inputs.size() > 2 ? weight(node.inputs[2]) : nullptr;
    if (in == maps_.end() || !filters || filters->dims.size() != 4 || filters->floats.empty()) {
      return Failure{name + " has no input map or no float filters"};
    }
    const MapInfo input = in->second;
    // kernel_shape defaults to the filters' spatial size. The check below passes only square
    // kernels, equal strides, four pads and dilation 1.
    const auto kernelShape = node.ints("kernel_shape", {filters->dims[2], filters->dims[3]});
    const auto strides = node.ints("strides", {1, 1});
    const auto pads = node.ints("pads", {0, 0, 0, 0});
    const auto dilations = node.ints("dilations", {1, 1});
    const auto group = node.ints("group", {1});
    ConvolutionShape shape;
    shape.kernel = static_cast<int>(filters->dims[2]);
    shape.outChannels = static_cast<int>(filters->dims[0]);
    shape.inChannels = input.channels;
    shape.groups = static_cast<int>(group.at(0));
    // The filters' second dimension must equal the input channels per group. For example, 64 input
    // channels in 64 groups need filters of shape [out, 1, k, k].
    if (kernelShape.size() != 2 || kernelShape[0] != shape.kernel || kernelShape[1] != shape.kernel ||
        filters->dims[3] != shape.kernel || strides.size() != 2 || strides[0] != strides[1] || pads.size() != 4 ||
        dilations != std::vector<std::int64_t>{1, 1} || shape.groups < 1 || input.channels % shape.groups != 0 ||
        shape.outChannels % shape.groups != 0 || filters->dims[1] != input.channels / shape.groups) {
      return Failure{name + " has a shape the engine does not run"};
    }
    shape.stride = static_cast<int>(strides[0]);
    shape.padTop = static_cast<int>(pads[0]);
    shape.padLeft = static_cast<int>(pads[1]);
    shape.padBottom = static_cast<int>(pads[2]);
    shape.padRight = static_cast<int>(pads[3]);
    std::vector<float> biasValues(static_cast<std::size_t>(shape.outChannels), 0.0f);
    if (bias) {
      if (bias->floats.size() != biasValues.size()) return Failure{name + " has a bias of the wrong size"};
      biasValues = bias->floats;
    }

    OutputStep step;
    std::string produced = node.outputs[0];
    std::size_t last = index;
    int outputBuffer = -1;
    const OnnxNode* next = nodeAt(index + 1);
    // A PReLU is folded only when nothing after it reads the convolution's raw output, because
    // that map is never stored.
    if (next && next->opType == "PRelu" && next->inputs.size() == 2 && next->inputs[0] == produced &&
        !readAfter(produced, index + 1)) {
      const OnnxTensor* slopes = weight(next->inputs[1]);
      if (!slopes || slopes->floats.size() != static_cast<std::size_t>(shape.outChannels)) {
        return Failure{nodeName(*next, index + 1) + " does not have one slope per channel"};
      }
      step.preluSlopes = slopes->floats;
      produced = next->outputs.at(0);
      last = index + 1;
    } else if (next && next->opType == "Add" && next->inputs.size() == 2 && !readAfter(produced, index + 1) &&
               (next->inputs[0] == produced || next->inputs[1] == produced)) {
      // The block's input is added by the convolution, written over that
      // input's buffer, when nothing reads the input afterwards.
      const std::string& shortcut = next->inputs[0] == produced ? next->inputs[1] : next->inputs[0];
      // The shortcut's buffer becomes the step's output, so the Add happens as the convolution
      // writes. This is refused when a later node still reads the shortcut, which would find it
      // overwritten.
      const auto held = maps_.find(shortcut);
      if (held == maps_.end() || readAfter(shortcut, index + 1)) {
        return Failure{nodeName(*next, index + 1) + " adds a map the engine cannot add in place"};
      }
      step.addToOutput = true;
      outputBuffer = held->second.buffer;
      produced = next->outputs.at(0);
      last = index + 1;
    }
    // Only ordinary convolutions (one group) and depthwise ones (one group per input channel)
    // pass.
    if (shape.groups != 1 && shape.groups != input.channels) {
      return Failure{name + " groups its channels in a way the engine does not run"};
    }

    layers::Convolution convolution(shape, filters->floats, biasValues, input.height, input.width, step);
    // The output buffer is taken before the input is released below, so a step never writes into
    // the buffer it reads.
    if (outputBuffer < 0) outputBuffer = takeBuffer();
    MapInfo output{convolution.outHeight(), convolution.outWidth(), convolution.outChannels(), outputBuffer};
    if (step.addToOutput) {
      const MapInfo& shortcut =
          maps_.at(graph_.nodes[last].inputs[0] == node.outputs[0] ? graph_.nodes[last].inputs[1]
                                                                   : graph_.nodes[last].inputs[0]);
      // An in-place Add needs the shortcut to match the convolution's output in height, width and
      // channels.
      if (shortcut.height != output.height || shortcut.width != output.width || shortcut.channels != output.channels) {
        return Failure{nodeName(graph_.nodes[last], last) + " adds maps of different sizes"};
      }
    }
    steps.push_back({std::move(convolution), input.buffer, output.buffer, shape.groups});
    maps_[produced] = output;
    // The input is released after the step's last node. Its buffer returns to the plan only when
    // no node past the folded PReLU or Add reads it.
    release(node.inputs[0], last);
    return last;
  }

  // A Reshape or Flatten to [1, channels] of a 1 x 1 map changes nothing in
  // the buffer: channels are already stored one after the other.
  Result<std::size_t> flatten(std::size_t index) {
    const OnnxNode& node = graph_.nodes[index];
    const auto in = node.inputs.empty() ? maps_.end() : maps_.find(node.inputs[0]);
    // Only a 1 x 1 map can be reshaped here, because its channels already lie one after the other
    // in the buffer.
    if (in == maps_.end() || node.outputs.size() != 1 || in->second.height != 1 || in->second.width != 1) {
      return Failure{nodeName(node, index) + " reshapes a map the engine cannot reshape"};
    }
    // The new name points at the same buffer. The input is not released here, and released_ keeps
    // the shared buffer from being freed twice later.
    maps_[node.outputs[0]] = in->second;
    return index;
  }

  const OnnxGraph& graph_;
  std::map<std::string, std::size_t> lastUse_;
  std::map<std::string, MapInfo> maps_;
  std::set<int> released_;
  BufferPlan buffers_;
};

}  // namespace

struct AlignedFaceNetwork::Workspace {
  std::vector<FeatureMap> buffers;
  std::vector<std::byte> scratch;
};

Result<AlignedFaceNetwork> AlignedFaceNetwork::load(const std::filesystem::path& modelFile) {
  Result<OnnxGraph> graph = OnnxGraph::read(modelFile);
  if (!graph) return Failure{graph.error()};
  Result<AlignedFaceNetwork> network = fromGraph(graph.value());
  if (!network) return Failure{modelFile.string() + ": " + network.error()};
  return network;
}

Result<AlignedFaceNetwork> AlignedFaceNetwork::fromGraph(const OnnxGraph& graph) {
  Compiler compiler(graph);
  AlignedFaceNetwork network;
  const Result<int> result = compiler.compile(network.steps_);
  if (!result) return Failure{result.error()};
  for (const Step& step : network.steps_) {
    // One scratch area serves every step in turn, so it is sized for the largest need.
    network.scratchBytes_ = std::max(network.scratchBytes_, step.convolution.scratchBytes());
  }
  network.bufferCount_ = compiler.bufferCount();
  network.resultBuffer_ = result.value();
  return network;
}

std::vector<float> AlignedFaceNetwork::rawOutput(const FaceChip& chip) const {
  // A chip of the wrong size gives kEmbeddingSize zeros instead of a failure; embed then leaves
  // that vector unscaled.
  if (chip.rgb.size() != kInputBytes || chip.size != kInputSize) return std::vector<float>(kEmbeddingSize, 0.0f);
  layers::useOneThreadPerCall();
  // Each thread keeps its buffers from one pass to the next: a pass then
  // writes into memory it already has instead of fresh pages.
  thread_local Workspace work;
  // Buffers and scratch only grow, so one thread's workspace also fits a network that needs fewer
  // buffers.
  if (work.buffers.size() < static_cast<std::size_t>(bufferCount_)) work.buffers.resize(bufferCount_);
  if (work.scratch.size() < scratchBytes_) work.scratch.resize(scratchBytes_);
  FeatureMap& input = work.buffers[0];
  input.reshape(kInputSize, kInputSize, 3);
  // Maps bytes to about -1 .. 1: 0 gives -0.992, 127 gives 0 and 255 gives 1.0.
  for (std::size_t i = 0; i < kInputBytes; ++i) input.values[i] = (static_cast<float>(chip.rgb[i]) - 127.0f) / 128.0f;
  // Steps run in graph order. A step with an in-place Add writes into the buffer that still holds
  // its shortcut.
  for (const Step& step : steps_)
    step.convolution.run(work.buffers[step.input], work.buffers[step.output], work.scratch);
  const std::vector<float>& result = work.buffers[resultBuffer_].values;
  // The result buffer may be larger from earlier use, so only its first kEmbeddingSize values are
  // taken.
  return {result.begin(), result.begin() + kEmbeddingSize};
}

Embedding AlignedFaceNetwork::embed(const FaceChip& chip) const {
  std::vector<float> values = rawOutput(chip);
  double squares = 0.0;
  // The squares are summed in double so that 512 float products lose less precision.
  for (const float value : values) squares += static_cast<double>(value) * value;
  // An all-zero output stays zero instead of being divided by zero.
  if (squares > 0.0) {
    const float scale = static_cast<float>(1.0 / std::sqrt(squares));
    for (float& value : values) value *= scale;
  }
  return values;
}

std::vector<ProductShape> AlignedFaceNetwork::productShapes() const {
  std::vector<ProductShape> shapes;
  for (const Step& step : steps_) {
    const auto& c = step.convolution;
    const int positions = c.outHeight() * c.outWidth();
    // The multiply-add count per output value. For example, a 3 x 3 depthwise step over 64
    // channels in 64 groups has a window of 9.
    const int window = c.kernelSize() * c.kernelSize() * c.inChannels() / step.groups;
    if (step.groups == 1) {
      shapes.push_back({positions, c.outChannels(), window});
    } else {
      shapes.push_back({positions, step.groups, window});  // one output per group: the groups side by side
    }
  }
  return shapes;
}

std::vector<const char*> AlignedFaceNetwork::implementationNames() const {
  std::vector<const char*> names;
  // One name per step, in the same order as productShapes.
  for (const Step& step : steps_) names.push_back(step.convolution.implementationName());
  return names;
}

}  // namespace velmora::engine
