#pragma once
// The picture sets the face finder's second look is tested and measured on,
// shared by its tests and the face benchmark:
//  - faces of the face-api demo photographs, turned away from the camera or
//    frontal, cut as ID-style crops (150 x 150, grey) at several tightnesses;
//  - faceless pictures: blank, noise, text, parts of the photographs away
//    from any face, and single parts of a face (an eye, a mouth, a nose).
#include <string>
#include <vector>

#include "engine/face/Picture.h"

namespace velmora::engine::testing {

// A face of demo photograph sample<sample>.jpg: its centre and width in the
// photograph's pixels.
struct PhotoFace {
  const char* name;
  int sample;
  long centreX, centreY, width;
  bool nearProfile = false;  // turned so far that the frontal detector is not expected to see it
};

// Faces looking aside, down, or with the head tilted.
const std::vector<PhotoFace>& turnedFaces();
// Faces looking at the camera.
const std::vector<PhotoFace>& frontalFaces();

// The crop widths (times the face's width) of the ID-style pictures.
inline constexpr double kTightnesses[] = {1.3, 1.5, 1.8};

// An ID-style picture: the square `tightness` times the face's width around
// its centre, scaled to 150 x 150 and made grey; mirrored on request.
Picture idPhoto(const PhotoFace& face, double tightness = 1.5, bool mirrored = false);

struct NamedPicture {
  std::string name;
  Picture picture;
};
std::vector<NamedPicture> facelessPictures();

}  // namespace velmora::engine::testing
