#pragma once
// The computation graph of an ONNX model file, in plain values: its nodes in
// the file's order (ONNX keeps them topologically sorted), their integer
// attributes, and the float weights (initializers) by name. The file is read
// with the protobuf schema of Debian's ONNX package; nothing of protobuf
// leaks past this reader.
//
// A missing file, one that is not an ONNX model, or a weight stored in a type
// other than float32 / int64 gives a failure naming the file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/Result.h"

namespace velmora::engine {

struct OnnxNode {
  std::string opType;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::map<std::string, std::vector<std::int64_t>> intAttributes;  // a single int is a list of one

  // The attribute's values, or `otherwise` when the node does not have it.
  std::vector<std::int64_t> ints(const std::string& name, std::vector<std::int64_t> otherwise) const;
};

struct OnnxTensor {
  std::vector<std::int64_t> dims;
  std::vector<float> floats;       // for float32 tensors
  std::vector<std::int64_t> ints;  // for int64 tensors
};

struct OnnxGraph {
  std::string inputName;
  std::vector<std::int64_t> inputShape;  // 0 where the file leaves a dimension open
  std::string outputName;
  std::vector<OnnxNode> nodes;
  std::map<std::string, OnnxTensor> initializers;

  static Result<OnnxGraph> read(const std::filesystem::path& file);
};

}  // namespace velmora::engine
