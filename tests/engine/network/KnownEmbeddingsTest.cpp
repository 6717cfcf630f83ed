// The network's embeddings of the test portraits against a table of the
// values the engine gave with its first, plain implementation of the network
// (known-embeddings.txt): any faster way of computing the same network must
// agree with it within 1e-4 in every component.
//
// The table was written by this program with VELMORA_WRITE_KNOWN_EMBEDDINGS
// set to a file name; it then writes the table instead of comparing.
#include "engine/network/Convolution.h"
#include "engine/network/EmbeddingNetwork.h"

#include "RealNetwork.h"
#include "TestChips.h"
#ifdef VELMORA_WITH_ALIGNED_CHIPS
#include "AlignedChips.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {
namespace {

using testing::realNetwork;

constexpr double kTolerance = 1e-4;

struct NamedChip {
  std::string name;
  FaceChip chip;
};

// The six sample photographs' centre squares and largest faces, and two
// chips without a face.
std::vector<NamedChip> testPortraits() {
  const std::filesystem::path samples = VELMORA_FACE_SAMPLES_DIR;
  std::vector<NamedChip> chips;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "sample" + std::to_string(i);
    chips.push_back({name + "-centre", testing::centreSquareChip(samples / (name + ".jpg"))});
#ifdef VELMORA_WITH_ALIGNED_CHIPS
    const Result<std::vector<FaceChip>> faces = testing::alignedChips(samples / (name + ".jpg"), 1);
    if (faces && !faces->empty()) chips.push_back({name + "-face", faces->front()});
#endif
  }
  chips.push_back({"grey", testing::uniformChip(128, 128, 128)});
  chips.push_back({"noise", testing::noiseChip(42)});
  return chips;
}

using Table = std::map<std::string, std::vector<double>>;

Table readTable(const std::filesystem::path& file) {
  Table table;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double value;
    if (!(fields >> name) || name.starts_with('#')) continue;
    while (fields >> value) table[name].push_back(value);
  }
  return table;
}

void writeTable(const std::filesystem::path& file, const EmbeddingNetwork& network,
                const std::vector<NamedChip>& chips) {
  std::ofstream out(file);
  out << "# chip name, then its 128 embedding values\n";
  for (const NamedChip& chip : chips) {
    out << chip.name;
    char number[32];
    for (const float value : network.embed(chip.chip)) {
      std::snprintf(number, sizeof number, " %.9g", value);
      out << number;
    }
    out << '\n';
  }
}

TEST(KnownEmbeddings, TestPortraitsGiveTheTabledValues) {
  ASSERT_TRUE(realNetwork()) << realNetwork().error();
  const EmbeddingNetwork& network = realNetwork().value();
  const std::vector<NamedChip> chips = testPortraits();
  if (const char* target = std::getenv("VELMORA_WRITE_KNOWN_EMBEDDINGS")) {
    writeTable(target, network, chips);
    GTEST_SKIP() << "wrote the table to " << target;
  }

  const Table table = readTable(std::filesystem::path(VELMORA_TEST_SOURCE_DIR) / "known-embeddings.txt");
  ASSERT_FALSE(table.empty()) << "known-embeddings.txt is missing";
  double largest = 0;
  for (const NamedChip& chip : chips) {
    ASSERT_TRUE(table.contains(chip.name)) << chip.name << " is not in the table";
    const std::vector<double>& known = table.at(chip.name);
    const Embedding ours = network.embed(chip.chip);
    ASSERT_EQ(known.size(), ours.size()) << chip.name;
    for (std::size_t k = 0; k < ours.size(); ++k) {
      largest = std::max(largest, std::abs(ours[k] - known[k]));
      EXPECT_NEAR(ours[k], known[k], kTolerance) << chip.name << ", component " << k;
    }
  }
  std::printf("%zu chips, largest difference %.3g, kernels %s (%s)\n", chips.size(), largest, layers::kernelSetName(),
              network.implementationNames().front());
  // Where the kernels are held to an instruction set (ONEDNN_MAX_CPU_ISA),
  // they are the ones that ran.
  if (const char* forced = std::getenv("ONEDNN_MAX_CPU_ISA")) {
    const std::string_view used = layers::kernelSetName();
    EXPECT_TRUE(std::equal(std::string_view(forced).begin(), std::string_view(forced).end(), used.begin(), used.end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        << "asked for " << forced << ", ran " << used;
  }
}

}  // namespace
}  // namespace velmora::engine
