// The matrix products of one embedding (the network's own shapes, in its
// order) through each matrix library Debian offers that picks its kernels at
// run time for the CPU it finds, one thread each, side by side in one run:
// OpenBLAS, BLIS and oneDNN, each loaded with dlopen so that their
// like-named symbols do not meet, and Eigen as the engine built it before
// (no -march, so SSE2 only) for comparison.
//
//   engine_blas_choice_bench [rounds]   (25 by default)
//
// Prints, per library, the median time of one network's products and the
// rate in GFLOP/s; a library that is not installed is named and skipped.
// Unset OPENBLAS_CORETYPE for this command where the machine sets it, or
// OpenBLAS runs the kernels it names.
#include "engine/network/EmbeddingNetwork.h"

#include <dlfcn.h>

#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using velmora::engine::EmbeddingNetwork;
using velmora::engine::ProductShape;

namespace {

// One product C[m x n] = A[m x k] * B[k x n], all row-major, with its data.
struct Product {
  ProductShape shape;
  std::vector<float> a, b, c;
};

using Sgemm = std::function<void(Product&)>;

std::vector<Product> productsOf(const std::vector<ProductShape>& shapes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<Product> products;
  for (const ProductShape& shape : shapes) {
    Product product{shape, std::vector<float>(std::size_t(shape.m) * shape.k),
                    std::vector<float>(std::size_t(shape.k) * shape.n),
                    std::vector<float>(std::size_t(shape.m) * shape.n)};
    for (float& x : product.a) x = value(random);
    for (float& x : product.b) x = value(random);
    products.push_back(std::move(product));
  }
  return products;
}

double runAll(std::vector<Product>& products, const Sgemm& sgemm) {
  const auto start = std::chrono::steady_clock::now();
  for (Product& product : products) sgemm(product);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// cblas_sgemm's signature, with the enums as the ints they are.
using CblasSgemm = void (*)(int, int, int, int, int, int, float, const float*, int, const float*, int, float, float*,
                            int);
constexpr int kRowMajor = 101, kNoTrans = 111;

Sgemm cblasOf(CblasSgemm sgemm) {
  return [sgemm](Product& p) {
    const ProductShape& s = p.shape;
    sgemm(kRowMajor, kNoTrans, kNoTrans, s.m, s.n, s.k, 1.0f, p.a.data(), s.k, p.b.data(), s.n, 0.0f, p.c.data(), s.n);
  };
}

void* symbolOf(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

struct Candidate {
  std::string name;
  Sgemm sgemm;
};

std::vector<Candidate> candidates() {
  std::vector<Candidate> found;
  // Eigen as the engine used it: the same mapped row-major product.
  using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  found.push_back({"Eigen (SSE2 build)", [](Product& p) {
                     const ProductShape& s = p.shape;
                     Eigen::Map<const Matrix> a(p.a.data(), s.m, s.k);
                     Eigen::Map<const Matrix> b(p.b.data(), s.k, s.n);
                     Eigen::Map<Matrix>(p.c.data(), s.m, s.n).noalias() = a * b;
                   }});

  void* openblas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (auto setThreads = reinterpret_cast<void (*)(int)>(symbolOf(openblas, "openblas_set_num_threads"))) {
    setThreads(1);
    auto coreName = reinterpret_cast<char* (*)()>(symbolOf(openblas, "openblas_get_corename"));
    const std::string name = std::string("OpenBLAS (") + (coreName ? coreName() : "?") + " kernels)";
    found.push_back({name, cblasOf(reinterpret_cast<CblasSgemm>(symbolOf(openblas, "cblas_sgemm")))});
  } else {
    std::printf("OpenBLAS: not installed (libopenblas-dev)\n");
  }

  // Deep binding: BLIS's own BLAS layer, not the engine's OpenBLAS that is
  // already loaded under the same names.
  void* blis = dlopen("libblis.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (auto sgemm = reinterpret_cast<CblasSgemm>(symbolOf(blis, "cblas_sgemm"))) {
    if (auto setThreads = reinterpret_cast<void (*)(long)>(symbolOf(blis, "bli_thread_set_num_threads"))) setThreads(1);
    auto archId = reinterpret_cast<int (*)()>(symbolOf(blis, "bli_arch_query_id"));
    auto archName = reinterpret_cast<const char* (*)(int)>(symbolOf(blis, "bli_arch_string"));
    found.push_back(
        {std::string("BLIS (") + (archId && archName ? archName(archId()) : "?") + " kernels)", cblasOf(sgemm)});
  } else {
    std::printf("BLIS: not installed (libblis-dev)\n");
  }

  void* dnnl = dlopen("libdnnl.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  using DnnlSgemm =
      int (*)(char, char, long, long, long, float, const float*, long, const float*, long, float, float*, long);
  if (auto sgemm = reinterpret_cast<DnnlSgemm>(symbolOf(dnnl, "dnnl_sgemm"))) {
    found.push_back({"oneDNN", [sgemm](Product& p) {
                       const ProductShape& s = p.shape;
                       sgemm('N', 'N', s.m, s.n, s.k, 1.0f, p.a.data(), s.k, p.b.data(), s.n, 0.0f, p.c.data(), s.n);
                     }});
  } else {
    std::printf("oneDNN: not installed (libdnnl-dev)\n");
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
  // oneDNN and the OpenMP builds read their thread count when they start.
  setenv("OMP_NUM_THREADS", "1", 1);
  setenv("BLIS_NUM_THREADS", "1", 1);

  const std::vector<ProductShape> shapes = EmbeddingNetwork::productShapes();
  double flops = 0;
  for (const ProductShape& s : shapes) flops += 2.0 * s.m * s.n * s.k;
  std::printf("%zu products per embedding, %.3f GFLOP; one thread, median of %d rounds\n", shapes.size(), flops / 1e9,
              rounds);
  std::vector<Product> products = productsOf(shapes);
  const std::vector<Candidate> libraries = candidates();
  // The libraries take turns within each round, so that a change in the
  // machine's load affects them alike.
  std::vector<std::vector<double>> times(libraries.size());
  for (int r = -2; r < rounds; ++r) {  // two warm-up rounds
    for (std::size_t i = 0; i < libraries.size(); ++i) {
      const double ms = runAll(products, libraries[i].sgemm);
      if (r >= 0) times[i].push_back(ms);
    }
  }
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const double ms = median(times[i]);
    std::printf("  %-32s %7.2f ms  %6.1f GFLOP/s\n", libraries[i].name.c_str(), ms, flops / ms / 1e6);
  }
  return 0;
}
