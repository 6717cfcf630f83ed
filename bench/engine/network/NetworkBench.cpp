// For each face network, the 512-number one (AlignedFaceNetwork) and the
// earlier 128-number one (EmbeddingNetwork): prints the median time of
// embed() for one chip on one
// thread beside the median time of the bare matrix products of the same
// shapes through the same library, oneDNN (its sgemm; measured in turn, so
// that a change in the machine's load affects both alike) and their ratio, the throughput of two
// threads sharing one network, and the median time of loading the weights.
//
//   engine_network_bench [embeddings] [current|earlier]   (both networks by default)
#include "engine/network/Convolution.h"
#include "engine/network/AlignedFaceNetwork.h"
#include "engine/network/EmbeddingNetwork.h"

#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using velmora::engine::EmbeddingNetwork;
using velmora::engine::FaceChip;
using velmora::engine::kChipSize;
using velmora::engine::ProductShape;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time on the steady clock in fractional milliseconds, so sub-millisecond embeds and products
// still register.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its copy by value and sorts it; for an even count it returns the upper of the two middle
// values, e.g. four times give index 2, the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Fills size × size × 3 bytes of interleaved RGB from the low byte of each mt19937 draw, so a
// given seed always gives the same chip; a size of 150 gives 67,500 bytes.
FaceChip noiseChip(unsigned seed, int size) {
  std::mt19937 random(seed);
  FaceChip chip;
  chip.size = size;
  chip.rgb.resize(static_cast<std::size_t>(size) * size * 3);
  for (auto& value : chip.rgb) value = static_cast<std::uint8_t>(random() & 0xff);
  return chip;
}

// Random operands for each product of one forward pass, and the products.
class BareProducts {
 public:
  // Operands come from a fixed seed, one A, B and C per shape in the order of the shapes, so run()
  // indexes all four vectors by the same i.
  explicit BareProducts(std::vector<ProductShape> shapes) : shapes_(std::move(shapes)) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const ProductShape& s : shapes_) {
      a_.emplace_back(std::size_t(s.m) * s.k);
      b_.emplace_back(std::size_t(s.k) * s.n);
      c_.emplace_back(std::size_t(s.m) * s.n);
      for (float& x : a_.back()) x = value(random);
      for (float& x : b_.back()) x = value(random);
    }
  }
  void run() {
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
      const ProductShape& s = shapes_[i];
      // Row-major with no transposes, so the leading dimensions are the row lengths k, n and n;
      // beta 0 makes each call overwrite C rather than add to it.
      dnnl_sgemm('N', 'N', s.m, s.n, s.k, 1.0f, a_[i].data(), s.k, b_[i].data(), s.n, 0.0f, c_[i].data(), s.n);
    }
  }

 private:
  std::vector<ProductShape> shapes_;
  std::vector<std::vector<float>> a_, b_, c_;
};

template <typename Network, typename Load>
int report(const char* title, Load load, int chipSize, std::vector<ProductShape> shapes, int embeddings) {
  // Five timed loads; a failing one ends the report with status 1, printing only its error.
  std::vector<double> loads;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    auto loaded = load();
    loads.push_back(millisecondsSince(start));
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().c_str());
      return 1;
    }
  }
  // A sixth load supplies the network that is measured; the five above only feed the load median.
  const Network network = std::move(load()).value();
  // An empty shape list means the network's own product shapes are used, as the 512-number call in
  // main asks.
  if (shapes.empty()) shapes = network.productShapes();

  std::vector<FaceChip> chips;
  for (unsigned seed = 0; seed < 4; ++seed) chips.push_back(noiseChip(seed, chipSize));
  network.embed(chips[0]);  // warm-up

  // One run before timing, like the embed above, so first-call costs stay out of the medians.
  BareProducts products(shapes);
  products.run();  // warm-up
  std::vector<double> times, productTimes;
  float checksum = 0.0f;
  // Each iteration times one embed and then one pass of bare products, alternating, and cycles the
  // four chips: iteration 5 uses chip 1.
  for (int i = 0; i < embeddings; ++i) {
    auto start = Clock::now();
    // Summing the first number of each embedding and printing it at the end makes the result of
    // every embed used.
    checksum += network.embed(chips[i % chips.size()])[0];
    times.push_back(millisecondsSince(start));
    start = Clock::now();
    products.run();
    productTimes.push_back(millisecondsSince(start));
  }

  constexpr int kThreads = 2;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  // Both threads read the same const network and chips by reference, and each does the full count
  // of embeds.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < embeddings; ++i) network.embed(chips[i % chips.size()]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double parallelSeconds = millisecondsSince(start) / 1000.0;

  std::printf("%s\n", title);
  std::printf("model load (median of %zu):        %8.1f ms\n", loads.size(), median(loads));
  std::printf("embed, one thread (median of %d):  %8.2f ms  (min %.2f, max %.2f)\n", embeddings, median(times),
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
  std::printf("bare products of the same shapes:  %8.2f ms  (oneDNN sgemm, %s kernels); embed / products = %.2f\n",
              median(productTimes), velmora::engine::layers::kernelSetName(), median(times) / median(productTimes));
  std::printf("convolutions:");
  for (const char* name : network.implementationNames()) std::printf(" %s", name);
  std::printf("\n");
  std::printf("embed, %d threads sharing one network: %6.1f chips/s\n", kThreads,
              kThreads * embeddings / parallelSeconds);
  std::printf("(checksum %g)\n\n", checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is at least 1, so the median, min and max below always have a value.
  const int embeddings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string which = argc > 2 ? argv[2] : "";
  int status = 0;
  // An empty second argument runs both networks; any word other than current or earlier runs
  // neither and returns 0.
  if (which.empty() || which == "current") {
    status |= report<velmora::engine::AlignedFaceNetwork>(
        "512-number network (fr_feature.onnx, 112 x 112 chip):",
        [] { return velmora::engine::AlignedFaceNetwork::load(VELMORA_ALIGNED_MODEL_FILE); },
        velmora::engine::AlignedFaceNetwork::kInputSize, {}, embeddings);
  }
  if (which.empty() || which == "earlier") {
    status |= report<EmbeddingNetwork>(
        "128-number network (face-api weights, 150 x 150 chip):",
        [] { return EmbeddingNetwork::load(VELMORA_FACE_MODEL_DIR); }, kChipSize, EmbeddingNetwork::productShapes(),
        embeddings);
  }
  // Statuses are OR-ed, so a failure of either network makes the exit status 1.
  return status;
}
