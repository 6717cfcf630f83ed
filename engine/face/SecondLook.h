#pragma once
// The second look at a picture in which the face detector found no face at
// its own decision value (0). Turned faces (three-quarter views, faces
// looking down) often score a little below it, and so do some faceless
// textures; a candidate is accepted only when it passes three checks chosen
// from measurements (numbers below):
//
//  1. The detector's confidence is at least kDetectionFloor (-0.6).
//  2. The box is large in the picture: its side is at least kLargeShare
//     (0.45) of the picture's shorter side, as in an ID-style crop. In a
//     large scene the detector leaves many weak candidates on clothes,
//     furniture and emblems, and none of those is trusted.
//  3. Looked at again upright: the face chip the 68 landmarks define (face
//     centred, eyes level, 100 pixels wide in a 200-pixel chip) is searched
//     once more, and a box over its centre must score at least
//     kUprightFloor (-0.7). A real face scores there about as it did in
//     the picture, or better once a tilted head is set upright; where the
//     landmarks were fitted to a texture the chip shows no face.
//
// Landmark geometry alone (eyes above nose above mouth, eye distance to box
// width, chin distance) does not tell the two apart: the landmark model
// places a face-shaped set of points in any box. On the measured sets the
// eye distance was 0.30-0.55 of the box width for faces and 0.27-0.56 for
// faceless candidates, the eye-to-chin distance 1.4-2.4 eye distances for
// faces and 1.1-3.1 for faceless ones.
//
// Measurements, as the engine searches (grey, at the working scale and at
// twice it), dlib 19.24, landmark model shape_predictor_68_face_landmarks:
//  - Faces: 22 faces of the six face-api demo photographs, each cropped
//    square at 1.3, 1.5 and 1.8 times the face's width, scaled to 150 x 150,
//    as it is and mirrored (132 pictures). 114 are found at once, all with
//    an upright score of 0.60 or more. The 18 missed are three turned faces
//    in all six crops each: a face looking down (best confidence -0.27 to
//    -0.64, upright -0.35 to -0.60), a three-quarter view (-0.23 to -0.70,
//    upright -0.18 to 0.28) and a near profile (-0.31 to -0.96, upright
//    -0.37 to -1.17).
//  - Faceless: 1200 windows of the same photographs away from every face
//    (100 to 800 pixels, scaled to 150 x 150, 300 x 300 or 640 x 480), 60
//    pictures of text, 60 of noise and 60 of blurred noise (150 x 150 and
//    640 x 480), and 88 crops of one eye, a mouth or a nose. Of their
//    candidates that are large in the picture (170), the most confident
//    scored -0.515 (upright -1.11); of those at -0.6 or more, the best
//    upright score was -0.844; of those with an upright score of -0.7 or
//    more, the most confident scored -0.681 (a dress pattern). An emblem
//    on a uniform scores -0.09 (upright -0.31) but fills only 0.36-0.42 of
//    its window, and is turned away by the size check alone.
//  With these floors the second look finds the face looking down and the
//  three-quarter view in every crop (12 of the 18 missed pictures; the near
//  profile stays unfound) and no faceless picture. Without the size check,
//  or without the upright check, faceless pictures of the test set are
//  taken for faces. engine_face_bench prints these counts for the test sets.
#include <optional>
#include <vector>
#include "engine/face/FrontalFaceDetector.h"

#include <dlib/geometry/rectangle.h>
#include "engine/face/LandmarkModel.h"
#include "engine/face/Picture.h"

namespace velmora::engine {

// A box the detector scored, in picture pixels.
struct FaceCandidate {
  dlib::rectangle box;
  double confidence = 0;  // 0 is the detector's own decision value
};

class SecondLook {
 public:
  static constexpr double kDetectionFloor = -0.6;
  static constexpr double kLargeShare = 0.45;
  static constexpr double kUprightFloor = -0.7;

  SecondLook(const LandmarkModel& landmarks, dlib::frontal_face_detector& detector)
      : landmarks_(landmarks), detector_(detector) {}

  // The box of the most confident candidate that passes the checks.
  std::optional<dlib::rectangle> choose(const Picture& picture, std::vector<FaceCandidate> candidates) const;

 private:
  // The detector's best confidence for a face at the centre of the upright
  // chip the landmarks in `box` define; -infinity when it sees none at or
  // above kUprightFloor.
  double uprightConfidence(const Picture& picture, const dlib::rectangle& box) const;
  static bool largeInPicture(const dlib::rectangle& box, const Picture& picture);

  const LandmarkModel& landmarks_;
  dlib::frontal_face_detector& detector_;
};

}  // namespace velmora::engine
