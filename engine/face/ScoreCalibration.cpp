/*
 * Turns an embedding distance or cosine into a score from 0 to 100 along straight segments that
 * meet at the decision point. Each result is rounded to two decimals. Rounding may lift a refused
 * pair to kDecisionScore, and such a pair is pulled back, so only accepted pairs score 80 or more.
 */
#include "engine/face/ScoreCalibration.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

namespace {

double unroundedScore(double d) {
  if (d <= kDecisionDistance) return 100.0 - (100.0 - kDecisionScore) * d / kDecisionDistance;
  return kDecisionScore - kDecisionScore * (d - kDecisionDistance) / kDecisionDistance;
}

}  // namespace

double scoreFromDistance(double distance) {
  if (std::isnan(distance)) return 0.0;
  const double d = std::max(0.0, distance);
  const double score = std::clamp(unroundedScore(d), 0.0, 100.0);
  const double rounded = std::round(score * 100.0) / 100.0;
  // Example: d = 0.60001 scores 79.9987, which rounds to 80.00 and is therefore returned as 79.99.
  if (d > kDecisionDistance && rounded >= kDecisionScore) return kDecisionScore - 0.01;
  return rounded;
}

double scoreFromCosine(double cosine) {
  if (std::isnan(cosine)) return 0.0;
  const double c = std::clamp(cosine, 0.0, 1.0);
  constexpr double kStrictScore = 90.0;
  double score;
  if (c < kDecisionCosine) score = kDecisionScore * c / kDecisionCosine;
  else if (c < kStrictCosine)
    score =
        kDecisionScore + (kStrictScore - kDecisionScore) * (c - kDecisionCosine) / (kStrictCosine - kDecisionCosine);
  else score = kStrictScore + (100.0 - kStrictScore) * (c - kStrictCosine) / (1.0 - kStrictCosine);
  const double rounded = std::round(score * 100.0) / 100.0;
  // As for distances: c = 0.34999 scores 79.9977, which rounds to 80.00, so it is returned as
  // 79.99.
  if (c < kDecisionCosine && rounded >= kDecisionScore) return kDecisionScore - 0.01;
  return rounded;
}

}  // namespace velmora::engine
