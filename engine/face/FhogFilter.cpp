#include "engine/face/FhogFilter.h"

#include <immintrin.h>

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

// One filter pass over a line of outputs: the input of output i for filter
// tap n is taps[n][i].
struct Pass {
  const float* const* taps;  // taps[n]: input of output 0 for filter tap n
  const float* filter;
  long tapCount;
};

// Each instruction set's line, in a namespace compiled for that set (GCC and
// Clang each have their own way of saying so).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512 {
constexpr int kWidth = 16;
typedef float Vector __attribute__((vector_size(kWidth * sizeof(float))));
inline __mmask16 firstLanes(long lanes) { return static_cast<__mmask16>((1u << lanes) - 1); }
inline Vector partLoad(const float* at, long lanes) {
  return reinterpret_cast<Vector>(_mm512_maskz_loadu_ps(firstLanes(lanes), at));
}
inline void partStore(float* at, Vector v, long lanes) {
  _mm512_mask_storeu_ps(at, firstLanes(lanes), reinterpret_cast<__m512>(v));
}
#include "engine/face/FhogFilterLine.inc"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace avx {
constexpr int kWidth = 8;
typedef float Vector __attribute__((vector_size(kWidth * sizeof(float))));
inline __m256i firstLanes(long lanes) {
  static const int kMasks[2 * kWidth] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMasks + kWidth - lanes));
}
inline Vector partLoad(const float* at, long lanes) {
  return reinterpret_cast<Vector>(_mm256_maskload_ps(at, firstLanes(lanes)));
}
inline void partStore(float* at, Vector v, long lanes) {
  _mm256_maskstore_ps(at, firstLanes(lanes), reinterpret_cast<__m256>(v));
}
#include "engine/face/FhogFilterLine.inc"
}  // namespace avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace sse2 {
constexpr int kWidth = 4;
typedef float Vector __attribute__((vector_size(kWidth * sizeof(float))));
inline Vector partLoad(const float* at, long lanes) {
  Vector v = {};
  for (long k = 0; k < lanes; ++k) v[k] = at[k];
  return v;
}
inline void partStore(float* at, Vector v, long lanes) {
  for (long k = 0; k < lanes; ++k) at[k] = v[k];
}
#include "engine/face/FhogFilterLine.inc"
}  // namespace sse2

using Line = void (*)(const Pass&, long, long, float*, bool);

Line lineOfWidth(int width) {
  switch (width) {
    case 16:
      return avx512::line;
    case 8:
      return avx::line;
    default:
      return sse2::line;
  }
}

// How many of `count` outputs starting at `first` dlib computes in blocks of
// eight: its loop runs `for (c = first; c < last - 7; c += 8)`.
long blockedCount(long first, long last) {
  long c = first;
  while (c < last - 7) c += 8;
  return c - first;
}

}  // namespace

std::vector<int> fhogFilterWidths() {
  __builtin_cpu_init();
  std::vector<int> widths;
  if (__builtin_cpu_supports("avx512f")) widths.push_back(16);
  if (__builtin_cpu_supports("avx")) widths.push_back(8);
  widths.push_back(4);
  return widths;
}

dlib::rectangle fhogFilterAtWidth(int width, const dlib::array2d<float>& in, dlib::array2d<float>& out,
                                  const dlib::matrix<float, 0, 1>& row, const dlib::matrix<float, 0, 1>& column,
                                  dlib::array2d<float>& scratch, bool addTo) {
  const Line line = lineOfWidth(width);
  if (in.size() == 0) {
    out.clear();
    return dlib::rectangle();
  }
  out.set_size(in.nr(), in.nc());
  const long firstRow = column.size() / 2;
  const long firstColumn = row.size() / 2;
  const long lastRow = in.nr() - (column.size() - 1) / 2;
  const long lastColumn = in.nc() - (row.size() - 1) / 2;
  const dlib::rectangle nonBorder(firstColumn, firstRow, lastColumn - 1, lastRow - 1);
  if (!addTo) dlib::zero_border_pixels(out, nonBorder);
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

}  // namespace velmora::engine

namespace dlib {

template <>
rectangle float_spatially_filter_image_separable(const array2d<float>& in, array2d<float>& out,
                                                 const matrix_exp<matrix<float, 0, 1>>& rowFilter,
                                                 const matrix_exp<matrix<float, 0, 1>>& columnFilter,
                                                 array2d<float>& scratch, bool addTo) {
  static const int widest = velmora::engine::fhogFilterWidths().front();
  return velmora::engine::fhogFilterAtWidth(widest, in, out, rowFilter.ref(), columnFilter.ref(), scratch, addTo);
}

}  // namespace dlib
