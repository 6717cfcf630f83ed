/*
 * Reads an ONNX model file into plain OnnxGraph values. read checks the file size, parses the
 * protobuf, converts each initializer with tensorOf, and picks the one input that is not a weight,
 * together with its shape. It then takes the single output's name and copies every node in file
 * order with nodeOf. Each check that fails returns a Failure that names the file.
 */
#include "engine/network/OnnxGraph.h"

#include <cstring>
#include <fstream>
#include <limits>

#include <onnx/onnx_pb.h>

namespace velmora::engine {
namespace {

// The ONNX model files the engine reads are a few megabytes; anything far
// larger is not one of them.
constexpr std::uintmax_t kLargestModelFile = 512ull << 20;

// Used when a tensor's stored values do not match the count its dims give.
Failure wrongSize(const onnx::TensorProto& proto) {
  return Failure{"weight \"" + proto.name() + "\" has the wrong size"};
}

// A tensor's values, from its raw bytes (little-endian, as x86-64 holds them)
// or its typed list; false when they are not `count` values.
template <typename Value, typename Repeated>
bool valuesOf(const onnx::TensorProto& proto, const Repeated& typed, std::int64_t count, std::vector<Value>& out) {
  // Raw bytes take precedence over the typed list and must be exactly count * sizeof(Value) long.
  // For example, 6 floats need 24 bytes.
  if (proto.has_raw_data()) {
    const std::string& raw = proto.raw_data();
    if (raw.size() != static_cast<std::size_t>(count) * sizeof(Value)) return false;
    out.resize(static_cast<std::size_t>(count));
    std::memcpy(out.data(), raw.data(), raw.size());
  } else {
    // The typed list is copied whatever its length; the return below rejects a wrong count.
    out.assign(typed.begin(), typed.end());
  }
  return out.size() == static_cast<std::size_t>(count);
}

Result<OnnxTensor> tensorOf(const onnx::TensorProto& proto) {
  OnnxTensor tensor;
  tensor.dims.assign(proto.dims().begin(), proto.dims().end());
  std::int64_t count = 1;
  for (const std::int64_t dim : tensor.dims) {
    // Each dimension is at most 2^31-1, and the running product is checked after every step. So
    // one multiply stays below 2^62 and cannot overflow int64. Empty dims give a count of 1, and
    // any zero dimension gives 0.
    if (dim < 0 || dim > std::numeric_limits<std::int32_t>::max()) return Failure{"a weight has a bad dimension"};
    count *= dim;
    if (count > std::numeric_limits<std::int32_t>::max()) return Failure{"a weight is too large"};
  }
  // Only FLOAT and INT64 are converted; any other type fails and names the tensor.
  switch (proto.data_type()) {
    case onnx::TensorProto::FLOAT:
      if (!valuesOf(proto, proto.float_data(), count, tensor.floats)) return wrongSize(proto);
      return tensor;
    case onnx::TensorProto::INT64:
      if (!valuesOf(proto, proto.int64_data(), count, tensor.ints)) return wrongSize(proto);
      return tensor;
    default:
      return Failure{"weight \"" + proto.name() + "\" is stored in a type the engine does not read"};
  }
}

OnnxNode nodeOf(const onnx::NodeProto& proto) {
  OnnxNode node;
  node.opType = proto.op_type();
  node.inputs.assign(proto.input().begin(), proto.input().end());
  node.outputs.assign(proto.output().begin(), proto.output().end());
  for (const onnx::AttributeProto& attribute : proto.attribute()) {
    // A single INT is stored as a list of one. INTS lists are stored whole, and attributes of any
    // other type are dropped.
    if (attribute.type() == onnx::AttributeProto::INT) {
      node.intAttributes[attribute.name()] = {attribute.i()};
    } else if (attribute.type() == onnx::AttributeProto::INTS) {
      node.intAttributes[attribute.name()].assign(attribute.ints().begin(), attribute.ints().end());
    }
  }
  return node;
}

std::vector<std::int64_t> shapeOf(const onnx::ValueInfoProto& value) {
  std::vector<std::int64_t> shape;
  for (const auto& dim : value.type().tensor_type().shape().dim())
    shape.push_back(dim.has_dim_value() ? dim.dim_value() : 0);
  return shape;
}

}  // namespace

std::vector<std::int64_t> OnnxNode::ints(const std::string& name, std::vector<std::int64_t> otherwise) const {
  const auto found = intAttributes.find(name);
  // Returns a copy of the stored list, or the caller's fallback moved out.
  return found == intAttributes.end() ? std::move(otherwise) : found->second;
}

Result<OnnxGraph> OnnxGraph::read(const std::filesystem::path& file) {
  const std::string named = "the face network " + file.string();
  std::error_code error;
  // The size is checked before opening, so a file above 512 << 20 bytes (512 MiB) is refused
  // without parsing.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return Failure{named + " cannot be read: " + error.message()};
  if (size > kLargestModelFile) return Failure{named + " is too large to be a face network"};
  std::ifstream in(file, std::ios::binary);
  onnx::ModelProto model;
  // An unopenable stream and a failed parse give the same message.
  if (!in || !model.ParseFromIstream(&in)) return Failure{named + " is not an ONNX model (damaged or cut short)"};
  const onnx::GraphProto& proto = model.graph();

  OnnxGraph graph;
  for (const onnx::TensorProto& initializer : proto.initializer()) {
    Result<OnnxTensor> tensor = tensorOf(initializer);
    if (!tensor) return Failure{named + ": " + tensor.error()};
    // Map assignment means that a later initializer with a repeated name replaces the earlier one.
    graph.initializers[initializer.name()] = std::move(tensor).value();
  }
  for (const onnx::ValueInfoProto& input : proto.input()) {
    // Inputs that share a name with an initializer are weights, not the graph's input.
    if (graph.initializers.count(input.name())) continue;  // older files list weights as inputs too
    if (!graph.inputName.empty()) return Failure{named + " has more than one input"};
    graph.inputName = input.name();
    graph.inputShape = shapeOf(input);
  }
  // The graph needs one non-weight input and exactly one output.
  if (graph.inputName.empty() || proto.output_size() != 1)
    return Failure{named + " does not have one input and one output"};
  graph.outputName = proto.output(0).name();
  for (const onnx::NodeProto& node : proto.node()) graph.nodes.push_back(nodeOf(node));
  return graph;
}

}  // namespace velmora::engine
