#pragma once
// A face-embedding network as the face pipeline uses it: how it wants the
// face cut out of the picture, the embedding of that chip, and the score
// (0 to 100) of two of its embeddings by their Euclidean distance. The
// pipeline knows no more of a network than this.
#include <dlib/image_processing/full_object_detection.h>

#include "engine/face/Picture.h"
#include "engine/network/FaceChip.h"
#include "engine/network/FaceNetworkId.h"

namespace velmora::engine {

class Embedder {
 public:
  virtual ~Embedder() = default;
  virtual FaceNetworkId network() const = 0;
  // The chip the network takes for the face with these 68 landmarks.
  virtual FaceChip chipOf(const Picture& picture, const dlib::full_object_detection& landmarks) const = 0;
  // Must be safe to call from several threads at once.
  virtual Embedding embed(const FaceChip& chip) const = 0;
  // The score of two embeddings this far apart.
  virtual double scoreOf(float distance) const = 0;
};

}  // namespace velmora::engine
