#pragma once
// The filter scan of dlib's HOG face detector, run at the width of the CPU's
// vectors. The detector spends most of its time applying its separable
// filters to the HOG feature planes of each pyramid level
// (float_spatially_filter_image_separable); Debian builds that code for the
// baseline x86-64 (SSE2), four numbers at a time. This declares our own
// definition of that one instantiation, which chooses at run time the
// widest of AVX-512, AVX or SSE2 code the CPU has and computes every value
// with the same products and sums in the same order as dlib's code, so the
// detector's scores, and the faces it finds, are the same to the last bit.
//
// Files that run the face detector include FrontalFaceDetector.h, which puts
// this header before dlib's detector, so that the detector calls this
// definition.
#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>
#include <dlib/image_transforms/spatial_filtering.h>
#include <dlib/matrix.h>

#include <vector>

namespace velmora::engine {

// The vector widths, in floats, this CPU runs the filter scan at: 16
// (AVX-512), 8 (AVX), 4 (SSE2), those it has, widest first.
std::vector<int> fhogFilterWidths();

// The filter scan at one of those widths (the detector uses the first).
dlib::rectangle fhogFilterAtWidth(int width, const dlib::array2d<float>& in, dlib::array2d<float>& out,
                                  const dlib::matrix<float, 0, 1>& rowFilter,
                                  const dlib::matrix<float, 0, 1>& columnFilter, dlib::array2d<float>& scratch,
                                  bool addTo);

}  // namespace velmora::engine

namespace dlib {

template <>
rectangle float_spatially_filter_image_separable(const array2d<float>& in, array2d<float>& out,
                                                 const matrix_exp<matrix<float, 0, 1>>& rowFilter,
                                                 const matrix_exp<matrix<float, 0, 1>>& columnFilter,
                                                 array2d<float>& scratch, bool addTo);

}  // namespace dlib
