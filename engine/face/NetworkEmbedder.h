#pragma once
// The engine's two face-embedding networks as the Embedders the face
// pipeline uses: the 512-number network that makes every new embedding, and
// the 128-number one, kept to search faces registered before it.
#include "engine/face/Embedder.h"
#include "engine/face/FaceAlignment.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/ScoreCalibration.h"
#include "engine/network/AlignedFaceNetwork.h"
#include "engine/network/EmbeddingNetwork.h"

namespace velmora::engine {

class AlignedEmbedder : public Embedder {
 public:
  explicit AlignedEmbedder(AlignedFaceNetwork network) : network_(std::move(network)) {}
  FaceNetworkId network() const override { return FaceNetworkId::MobileFaceNet512; }
  FaceChip chipOf(const Picture& picture, const dlib::full_object_detection& landmarks) const override {
    return alignedChipOf(picture, landmarks);
  }
  Embedding embed(const FaceChip& chip) const override { return network_.embed(chip); }
  // Embeddings of length 1 this far apart have the cosine 1 - d² / 2.
  double scoreOf(float distance) const override {
    return scoreFromCosine(1.0 - static_cast<double>(distance) * distance / 2.0);
  }

 private:
  AlignedFaceNetwork network_;
};

class ResnetEmbedder : public Embedder {
 public:
  explicit ResnetEmbedder(EmbeddingNetwork network) : network_(std::move(network)) {}
  FaceNetworkId network() const override { return FaceNetworkId::Resnet128; }
  FaceChip chipOf(const Picture& picture, const dlib::full_object_detection& landmarks) const override {
    return FaceFinder::chipOf(picture, landmarks);
  }
  Embedding embed(const FaceChip& chip) const override { return network_.embed(chip); }
  double scoreOf(float distance) const override { return scoreFromDistance(distance); }

 private:
  EmbeddingNetwork network_;
};

}  // namespace velmora::engine
