#include "engine/face/FhogFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora::engine {
namespace {

// dlib's filter code works on blocks of eight outputs: each output of a
// block sums its taps in three running sums (taps 0, 3, 6, ...; 1, 4, 7, ...;
// 2, 5, 8, ...; the taps past the last multiple of three go to the first),
// then adds the second and third to the first. The outputs after the last
// whole block sum their taps one after another. Both orders are kept here;
// only how many outputs are computed at once changes.

// One filter pass over a line of outputs. `source(tap)` points at the first
// output's input for that tap; consecutive outputs' inputs follow it.
struct Pass {
  const float* const* taps;  // taps[n]: input of output 0 for filter tap n
  const float* filter;
  long tapCount;
};

// The helpers below that take or give wide vectors are always inlined into
// a function compiled for that width, so no wide vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

template <int Width>
struct VectorOf;
template <>
struct VectorOf<4> {
  using Type = Floats4;
};
template <>
struct VectorOf<8> {
  using Type = Floats8;
};
template <>
struct VectorOf<16> {
  using Type = Floats16;
};

// The three-sum order for `Width` outputs at `offset`, in a vector.
template <int Width>
struct Lanes {
  using Vector = typename VectorOf<Width>::Type;
  static_assert(sizeof(Vector) == Width * sizeof(float));

  __attribute__((always_inline)) static Vector load(const float* at) {
    Vector v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  __attribute__((always_inline)) static void store(float* at, Vector v) { std::memcpy(at, &v, sizeof v); }

  __attribute__((always_inline)) static Vector blockSum(const Pass& pass, long offset) {
    Vector first = {}, second = {}, third = {};
    long n = 0;
    for (; n < pass.tapCount - 2; n += 3) {
      first += load(pass.taps[n] + offset) * pass.filter[n];
      second += load(pass.taps[n + 1] + offset) * pass.filter[n + 1];
      third += load(pass.taps[n + 2] + offset) * pass.filter[n + 2];
    }
    for (; n < pass.tapCount; ++n) first += load(pass.taps[n] + offset) * pass.filter[n];
    first += second + third;
    return first;
  }
};

float blockSumOne(const Pass& pass, long offset) {
  float first = 0, second = 0, third = 0;
  long n = 0;
  for (; n < pass.tapCount - 2; n += 3) {
    first += pass.taps[n][offset] * pass.filter[n];
    second += pass.taps[n + 1][offset] * pass.filter[n + 1];
    third += pass.taps[n + 2][offset] * pass.filter[n + 2];
  }
  for (; n < pass.tapCount; ++n) first += pass.taps[n][offset] * pass.filter[n];
  first += second + third;
  return first;
}

float sequentialSum(const Pass& pass, long offset) {
  float sum = 0;
  for (long n = 0; n < pass.tapCount; ++n) sum += pass.taps[n][offset] * pass.filter[n];
  return sum;
}

// out[0 .. count) = (or +=) the pass's outputs; the first `blocked` of them
// in the three-sum order.
template <int Width>
__attribute__((always_inline)) inline void runLine(const Pass& pass, long blocked, long count, float* out, bool addTo) {
  using L = Lanes<Width>;
  long i = 0;
  for (; i + Width <= blocked; i += Width) {
    typename L::Vector sum = L::blockSum(pass, i);
    if (addTo) sum += L::load(out + i);
    L::store(out + i, sum);
  }
  for (; i < blocked; ++i) out[i] = addTo ? blockSumOne(pass, i) + out[i] : blockSumOne(pass, i);
  for (; i < count; ++i) out[i] = addTo ? out[i] + sequentialSum(pass, i) : sequentialSum(pass, i);
}

__attribute__((target("avx512f"))) void lineAvx512(const Pass& pass, long blocked, long count, float* out, bool addTo) {
  runLine<16>(pass, blocked, count, out, addTo);
}

__attribute__((target("avx"))) void lineAvx(const Pass& pass, long blocked, long count, float* out, bool addTo) {
  runLine<8>(pass, blocked, count, out, addTo);
}

void lineSse2(const Pass& pass, long blocked, long count, float* out, bool addTo) {
  runLine<4>(pass, blocked, count, out, addTo);
}

using Line = void (*)(const Pass&, long, long, float*, bool);

Line widestLine() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return lineAvx512;
  if (__builtin_cpu_supports("avx")) return lineAvx;
  return lineSse2;
}

// How many of `count` outputs starting at `first` dlib computes in blocks of
// eight: its loop runs `for (c = first; c < last - 7; c += 8)`.
long blockedCount(long first, long last) {
  long c = first;
  while (c < last - 7) c += 8;
  return c - first;
}

}  // namespace
}  // namespace velmora::engine

namespace dlib {

template <>
rectangle float_spatially_filter_image_separable(const array2d<float>& in, array2d<float>& out,
                                                 const matrix_exp<matrix<float, 0, 1>>& rowFilter,
                                                 const matrix_exp<matrix<float, 0, 1>>& columnFilter,
                                                 array2d<float>& scratch, bool addTo) {
  using namespace velmora::engine;
  static const Line line = widestLine();
  if (in.size() == 0) {
    out.clear();
    return rectangle();
  }
  const matrix<float, 0, 1>& row = rowFilter.ref();
  const matrix<float, 0, 1>& column = columnFilter.ref();
  out.set_size(in.nr(), in.nc());
  const long firstRow = column.size() / 2;
  const long firstColumn = row.size() / 2;
  const long lastRow = in.nr() - (column.size() - 1) / 2;
  const long lastColumn = in.nc() - (row.size() - 1) / 2;
  const rectangle nonBorder(firstColumn, firstRow, lastColumn - 1, lastRow - 1);
  if (!addTo) zero_border_pixels(out, nonBorder);
  scratch.set_size(in.nr(), in.nc());
  if (lastColumn <= firstColumn) return nonBorder;

  const long count = lastColumn - firstColumn;
  const long blocked = blockedCount(firstColumn, lastColumn);
  std::vector<const float*> taps(std::max(row.size(), column.size()));
  for (long r = 0; r < in.nr(); ++r) {
    for (long n = 0; n < row.size(); ++n) taps[n] = &in[r][n];
    line(Pass{taps.data(), &row(0), row.size()}, blocked, count, &scratch[r][firstColumn], false);
  }
  for (long r = firstRow; r < lastRow; ++r) {
    for (long m = 0; m < column.size(); ++m) taps[m] = &scratch[r - firstRow + m][firstColumn];
    line(Pass{taps.data(), &column(0), column.size()}, blocked, count, &out[r][firstColumn], addTo);
  }
  return nonBorder;
}

}  // namespace dlib
