#pragma once
// Which network made an embedding. Embeddings of different networks cannot
// be compared with each other, so every registered face and every cached
// embedding carries its network; face sets store it by the name below.
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::engine {

enum class FaceNetworkId {
  Resnet128,         // the 128-number network of the engine's first versions
  MobileFaceNet512,  // the 512-number network, aligned on five points
};

inline constexpr FaceNetworkId kCurrentFaceNetwork = FaceNetworkId::MobileFaceNet512;

// How many numbers an embedding of the network has.
inline constexpr std::size_t dimensionsOf(FaceNetworkId network) {
  return network == FaceNetworkId::Resnet128 ? 128 : 512;
}

inline constexpr std::string_view storedNameOf(FaceNetworkId network) {
  return network == FaceNetworkId::Resnet128 ? "resnet128" : "mobilefacenet512";
}

inline std::optional<FaceNetworkId> networkNamed(std::string_view name) {
  for (const FaceNetworkId network : {FaceNetworkId::Resnet128, FaceNetworkId::MobileFaceNet512}) {
    if (storedNameOf(network) == name) return network;
  }
  return std::nullopt;
}

}  // namespace velmora::engine
