// Loading the 512-number face network: files and graphs it cannot run are
// refused with a reason, and a loaded network gives embeddings of length 1.
#include "engine/network/AlignedFaceNetwork.h"

#include "NodeCheck.h"
#include "TempFolder.h"
#include "TestChips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace velmora::engine {
namespace {

// Loaded on first use and kept for the whole program, so the tests read the model file once; a
// failed load is kept too, and each test reports it.
const Result<AlignedFaceNetwork>& realAlignedNetwork() {
  static const Result<AlignedFaceNetwork> network = AlignedFaceNetwork::load(VELMORA_ALIGNED_MODEL_FILE);
  return network;
}

// The real graph with one change made by `edit`.
OnnxGraph editedGraph(const std::function<void(OnnxGraph&)>& edit) {
  Result<OnnxGraph> graph = OnnxGraph::read(VELMORA_ALIGNED_MODEL_FILE);
  EXPECT_TRUE(graph) << graph.error();
  // After a failed read the test is already marked failed, and the edit is not run, because it
  // indexes nodes and initializers that an empty graph lacks.
  if (!graph) return {};
  edit(graph.value());
  return std::move(graph).value();
}

TEST(AlignedFaceNetwork, FilesThatAreNotTheNetworkGiveAReason) {
  testing::TempFolder folder;
  const std::string model = testing::readFile(VELMORA_ALIGNED_MODEL_FILE);
  ASSERT_FALSE(model.empty());
  // The load error must contain each case's file path and reason phrase; the missing file is never
  // written, and the cut-short one is the first half of the real model.
  const struct {
    const char* name;
    std::filesystem::path file;
    const char* reason;
  } cases[] = {
      {"missing", folder.path() / "absent.onnx", "cannot be read"},
      {"text", folder.write("text.onnx", "this is not a model\n"), "is not an ONNX model"},
      {"cut short", folder.write("half.onnx", model.substr(0, model.size() / 2)), "is not an ONNX model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<AlignedFaceNetwork> loaded = AlignedFaceNetwork::load(c.file);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find(c.file.string()), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find(c.reason), std::string::npos) << loaded.error();
  }
}

TEST(AlignedFaceNetwork, GraphsItCannotRunGiveAReason) {
  const struct {
    const char* name;
    std::function<void(OnnxGraph&)> edit;
    const char* reason;
  } cases[] = {
      {"an operation it does not run", [](OnnxGraph& g) { g.nodes[1].opType = "Sigmoid"; }, "Sigmoid node 1"},
      {"another input size",
       [](OnnxGraph& g) {
         // Only the height changes, from 112 to 96, and the error must name the single input size
         // the network takes.
         g.inputShape = {1, 3, 96, 112};
       },
       "3 x 112 x 112"},
      {"a filter that is missing", [](OnnxGraph& g) { g.initializers.erase(g.nodes[0].inputs[1]); },
       "no float filters"},
      {"a dilated convolution",
       [](OnnxGraph& g) {
         g.nodes[0].intAttributes["dilations"] = {2, 2};
       },
       "shape the engine does not run"},
      {"slopes of the wrong count", [](OnnxGraph& g) { g.initializers[g.nodes[1].inputs[1]].floats.pop_back(); },
       "one slope per channel"},
      {"no output", [](OnnxGraph& g) { g.outputName = "nowhere"; }, "never computes its output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<AlignedFaceNetwork> network = AlignedFaceNetwork::fromGraph(editedGraph(c.edit));
    ASSERT_FALSE(network);
    EXPECT_NE(network.error().find(c.reason), std::string::npos) << network.error();
  }
}

TEST(AlignedFaceNetwork, EmbeddingsHaveLengthOneAndAWrongChipGivesZeros) {
  ASSERT_TRUE(realAlignedNetwork()) << realAlignedNetwork().error();
  const AlignedFaceNetwork& network = realAlignedNetwork().value();
  // A seeded noise chip at the network's own side; the sum of squares of the output must be 1
  // within 1e-5, so the embedding is scaled to unit length.
  const Embedding embedding = network.embed(testing::noiseChip(7, AlignedFaceNetwork::kInputSize));
  ASSERT_EQ(embedding.size(), 512u);
  EXPECT_NEAR(std::inner_product(embedding.begin(), embedding.end(), embedding.begin(), 0.0), 1.0, 1e-5);

  // One byte short of a full 112 chip; the loop below expects the 512 zeros from an empty chip,
  // from this short chip, and from a full chip of the default side kChipSize.
  FaceChip shortChip = testing::uniformChip(10, 20, 30, AlignedFaceNetwork::kInputSize);
  shortChip.rgb.pop_back();
  for (const FaceChip& chip : {FaceChip{}, shortChip, testing::uniformChip(10, 20, 30)}) {
    EXPECT_EQ(network.embed(chip), Embedding(512, 0.0f));
  }
}

}  // namespace
}  // namespace velmora::engine
