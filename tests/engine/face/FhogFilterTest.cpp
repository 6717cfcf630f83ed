// The detector's filter scan (FhogFilter.h), at every vector width this CPU
// has, against dlib's own code for the same filters: every output equal to
// the last bit, on planes whose widths put outputs in whole blocks of eight,
// in a part-block and after the last block, with and without adding to the
// output.
#include "engine/face/FhogFilter.h"

#include <cstring>
#include <random>

#include <dlib/image_transforms/assign_image.h>
#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

struct FilterCase {
  long rows;
  long columns;
  long rowTaps;
  long columnTaps;
  bool addTo;
};

dlib::array2d<float> randomPlane(long rows, long columns, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  dlib::array2d<float> plane(rows, columns);
  for (long r = 0; r < rows; ++r) {
    for (long c = 0; c < columns; ++c) plane[r][c] = value(random);
  }
  return plane;
}

dlib::matrix<float, 0, 1> randomFilter(long taps, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  dlib::matrix<float, 0, 1> filter(taps);
  for (long n = 0; n < taps; ++n) filter(n) = value(random);
  return filter;
}

bool sameBits(const dlib::array2d<float>& a, const dlib::array2d<float>& b) {
  if (a.nr() != b.nr() || a.nc() != b.nc()) return false;
  for (long r = 0; r < a.nr(); ++r) {
    if (std::memcmp(&a[r][0], &b[r][0], sizeof(float) * a.nc()) != 0) return false;
  }
  return true;
}

TEST(FhogFilter, GivesDlibsValuesBitForBit) {
  const FilterCase cases[] = {
      {60, 80, 10, 10, false}, {60, 80, 10, 10, true},  // the detector's own filter size
      {20, 27, 10, 10, false},                          // one block and a tail
      {31, 41, 7, 5, true},    {17, 90, 3, 1, false},   // blocks of eight past the widest vector
      {9, 12, 10, 10, false},  {5, 6, 10, 10, true},    // no whole block; narrower than the filter
      {12, 40, 1, 2, false},
  };
  std::mt19937 random(11);
  for (const FilterCase& c : cases) {
    const dlib::array2d<float> plane = randomPlane(c.rows, c.columns, random);
    const dlib::matrix<float, 0, 1> row = randomFilter(c.rowTaps, random);
    const dlib::matrix<float, 0, 1> column = randomFilter(c.columnTaps, random);
    const dlib::array2d<float> before = randomPlane(c.rows, c.columns, random);
    dlib::array2d<float> dlibs, scratch;
    dlib::assign_image(dlibs, before);
    // A filter of another expression type runs dlib's own template.
    const dlib::rectangle dlibArea = dlib::float_spatially_filter_image_separable(
        plane, dlibs, dlib::matrix_cast<float>(row), dlib::matrix_cast<float>(column), scratch, c.addTo);
    for (const int width : fhogFilterWidths()) {
      dlib::array2d<float> ours;
      dlib::assign_image(ours, before);
      EXPECT_EQ(fhogFilterAtWidth(width, plane, ours, row, column, scratch, c.addTo), dlibArea);
      EXPECT_TRUE(sameBits(ours, dlibs)) << "width " << width << ": " << c.rows << " x " << c.columns << ", taps "
                                         << c.rowTaps << " x " << c.columnTaps << (c.addTo ? ", added" : "");
    }
  }
}

}  // namespace
}  // namespace velmora::engine
