// How well the engine tells people apart on a labelled set of photographs:
// every pair of pairs.csv (file_x, file_y, Decision Yes/No) is scored as the
// engine's match does, and the program prints the share of pairs judged
// right at 80 (same person: score >= 80), the different-person pairs
// accepted at 80 and at 90, the same-person pairs refused at 80 and 90,
// and the best single threshold on the set, for each network asked for.
//
//   engine_face_accuracy_bench SET_DIR [network...] [--mirror] [--dump FILE]
//
// SET_DIR holds pairs.csv and images/. Networks: "current" (the 512-number
// network, the default) and "earlier" (the 128-number one). --mirror adds
// the embedding of the mirrored chip to the current network's (to measure
// whether it helps). --dump writes "decision cosine-or-distance score" per
// pair, for calibrating the score.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/face/FaceAlignment.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/NetworkEmbedder.h"
#include "engine/face/PictureDecoder.h"

using namespace velmora::engine;

namespace {

struct Pair {
  std::string first;
  std::string second;
  bool same = false;
};

std::vector<Pair> readPairs(const std::string& file) {
  std::vector<Pair> pairs;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream fields(line);
    Pair pair;
    std::string decision;
    std::getline(fields, pair.first, ',');
    std::getline(fields, pair.second, ',');
    std::getline(fields, decision, ',');
    pair.same = decision == "Yes";
    if (!pair.first.empty()) pairs.push_back(pair);
  }
  return pairs;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An embedding per picture, or nothing where no face was found.
using Embeddings = std::map<std::string, std::optional<Embedding>>;

FaceChip mirrored(const FaceChip& chip) {
  FaceChip flipped = chip;
  const std::size_t row = static_cast<std::size_t>(chip.size) * 3;
  for (int y = 0; y < chip.size; ++y) {
    for (int x = 0; x < chip.size; ++x) {
      std::copy_n(&chip.rgb[y * row + x * 3], 3, &flipped.rgb[y * row + (chip.size - 1 - x) * 3]);
    }
  }
  return flipped;
}

// Embeds a chip and, when asked, the mirrored chip too, summed.
Embedding embedChip(const Embedder& network, const FaceChip& chip, bool mirror) {
  Embedding embedding = network.embed(chip);
  if (!mirror) return embedding;
  const Embedding flipped = network.embed(mirrored(chip));
  double squares = 0;
  for (std::size_t i = 0; i < embedding.size(); ++i) {
    embedding[i] += flipped[i];
    squares += static_cast<double>(embedding[i]) * embedding[i];
  }
  for (float& value : embedding) value = static_cast<float>(value / std::sqrt(squares));
  return embedding;
}

Embeddings embedAll(const std::string& imageDir, const std::vector<Pair>& pairs, const FaceFinder& finder,
                    const Embedder& network, bool mirror, int& missing) {
  Embeddings embeddings;
  PictureDecoder decoder;
  for (const Pair& pair : pairs) {
    for (const std::string& name : {pair.first, pair.second}) {
      if (embeddings.count(name)) continue;
      const std::vector<std::uint8_t> bytes = readFile(imageDir + "/" + name);
      const auto decoded = decoder.decode(bytes);
      std::optional<FoundFace> face = decoded ? finder.largestFace(decoded->picture) : std::nullopt;
      if (!face) {
        ++missing;
        embeddings[name] = std::nullopt;
        continue;
      }
      embeddings[name] = embedChip(network, network.chipOf(decoded->picture, face->landmarks), mirror);
    }
  }
  return embeddings;
}

struct Scored {
  bool same;
  double measure;  // cosine, or distance for the 128-number network
  double score;
};

void report(const char* name, const std::vector<Scored>& scored) {
  auto countIf = [&](auto predicate) { return std::count_if(scored.begin(), scored.end(), predicate); };
  const long same = countIf([](const Scored& s) { return s.same; });
  const long different = static_cast<long>(scored.size()) - same;
  auto rightAt = [&](double threshold) {
    return countIf([&](const Scored& s) { return (s.score >= threshold) == s.same; });
  };
  auto acceptedAt = [&](double threshold) {
    return countIf([&](const Scored& s) { return !s.same && s.score >= threshold; });
  };
  auto refusedAt = [&](double threshold) {
    return countIf([&](const Scored& s) { return s.same && s.score < threshold; });
  };
  double bestThreshold = 0;
  long bestRight = -1;
  for (double threshold = 0; threshold <= 100.0; threshold += 0.1) {
    const long right = rightAt(threshold);
    if (right > bestRight) {
      bestRight = right;
      bestThreshold = threshold;
    }
  }
  const double pairs = static_cast<double>(scored.size());
  std::printf("%s: %zu pairs (%ld same, %ld different)\n", name, scored.size(), same, different);
  std::printf("  right at 80: %.1f %%   best threshold %.1f: %.1f %%\n", 100.0 * rightAt(80) / pairs, bestThreshold,
              100.0 * bestRight / pairs);
  std::printf("  different people accepted: at 80 %ld of %ld (%.2f %%), at 90 %ld (%.2f %%)\n", acceptedAt(80),
              different, 100.0 * acceptedAt(80) / different, acceptedAt(90), 100.0 * acceptedAt(90) / different);
  std::printf("  same person refused: at 80 %ld of %ld (%.2f %%), at 90 %ld (%.2f %%)\n", refusedAt(80), same,
              100.0 * refusedAt(80) / same, refusedAt(90), 100.0 * refusedAt(90) / same);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_face_accuracy_bench SET_DIR [current|earlier ...] [--mirror] [--dump FILE]\n");
    return 2;
  }
  const std::string setDir = argv[1];
  std::vector<std::string> networks;
  bool mirror = false;
  std::string dumpFile;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mirror") mirror = true;
    else if (argument == "--dump" && i + 1 < argc) dumpFile = argv[++i];
    else networks.push_back(argument);
  }
  if (networks.empty()) networks.push_back("current");

  auto finder = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!finder) {
    std::fprintf(stderr, "%s\n", finder.error().c_str());
    return 1;
  }
  const std::vector<Pair> pairs = readPairs(setDir + "/pairs.csv");
  if (pairs.empty()) {
    std::fprintf(stderr, "no pairs in %s/pairs.csv\n", setDir.c_str());
    return 1;
  }
  for (const std::string& which : networks) {
    std::unique_ptr<Embedder> network;
    if (which == "earlier") {
      auto loaded = EmbeddingNetwork::load(VELMORA_FACE_MODEL_DIR);
      if (!loaded) return std::fprintf(stderr, "%s\n", loaded.error().c_str()), 1;
      network = std::make_unique<ResnetEmbedder>(std::move(loaded).value());
    } else {
      auto loaded = AlignedFaceNetwork::load(VELMORA_ALIGNED_MODEL_FILE);
      if (!loaded) return std::fprintf(stderr, "%s\n", loaded.error().c_str()), 1;
      network = std::make_unique<AlignedEmbedder>(std::move(loaded).value());
    }
    int missing = 0;
    const bool mirrored = mirror && which != "earlier";
    const Embeddings embeddings = embedAll(setDir + "/images", pairs, finder.value(), *network, mirrored, missing);
    std::vector<Scored> scored;
    for (const Pair& pair : pairs) {
      const auto& a = embeddings.at(pair.first);
      const auto& b = embeddings.at(pair.second);
      if (!a || !b) {
        scored.push_back({pair.same, 0, 0});  // no face: judged "not the same person", as the batch does
        continue;
      }
      const float distance = embeddingDistance(*a, *b);
      const double measure = which == "earlier" ? distance : 1.0 - static_cast<double>(distance) * distance / 2.0;
      scored.push_back({pair.same, measure, network->scoreOf(distance)});
    }
    const std::string title =
        which + (mirrored ? " (with mirrored chip)" : "") + ", " + std::to_string(missing) + " pictures without a face";
    report(title.c_str(), scored);
    if (!dumpFile.empty()) {
      std::ofstream dump(dumpFile + "." + which);
      for (const Scored& s : scored) dump << (s.same ? 1 : 0) << ' ' << s.measure << ' ' << s.score << '\n';
    }
  }
  return 0;
}
