/*
 * Checks scoreFromDistance and scoreFromCosine against fixed values and over dense sweeps. Each
 * score must move one way only, and must cross 80 exactly at its decision point. Negative, NaN,
 * infinite and out-of-range inputs land at 0 or 100.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/face/ScoreCalibration.h"

using velmora::engine::scoreFromDistance;

TEST(ScoreCalibration, PlacesTheModelsDecisionDistanceAt80) {
  const struct {
    double distance;
    double score;
  } cases[] = {
      {0.0, 100.0},
      {0.15, 95.0},
      {0.3, 90.0},
      {0.5999, 80.0},
      {0.6, 80.0},
      {0.60001, 79.99},
      {0.6003, 79.96},
      {0.9, 40.0},
      {1.0, 26.67},
      {1.2, 0.0},
      {1.5, 0.0},
      {-0.2, 100.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
      {std::numeric_limits<double>::infinity(), 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(scoreFromDistance(c.distance), c.score) << "distance " << c.distance;
}

TEST(ScoreCalibration, FallsMonotonicallyAndSplitsAtTheDecisionDistance) {
  double previous = scoreFromDistance(0.0);
  for (int step = 1; step <= 15000; ++step) {
    // 6000 / 10000.0 is the same double as the literal 0.6, so the sweep hits the decision
    // distance exactly.
    const double distance = step / 10000.0;
    const double score = scoreFromDistance(distance);
    EXPECT_LE(score, previous) << "distance " << distance;
    EXPECT_EQ(score >= 80.0, distance <= 0.6) << "distance " << distance;
    // Scores may carry at most two decimals, which is checked by exact equality after rounding.
    EXPECT_EQ(std::round(score * 100) / 100, score) << "two decimals at distance " << distance;
    previous = score;
  }
}

using velmora::engine::scoreFromCosine;

// The cases lie on pieces through (0, 0), (0.35, 80), (0.5, 90) and (1, 100). 0.34999 would round
// to 80.00, yet it is expected at 79.99.
TEST(ScoreCalibration, PlacesTheCosinesWhereSameAndDifferentPeoplePartAt80And90) {
  const struct {
    double cosine;
    double score;
  } cases[] = {
      {1.0, 100.0}, {0.75, 95.0},    {0.5, 90.0},      {0.425, 85.0},
      {0.35, 80.0}, {0.3499, 79.98}, {0.34999, 79.99}, {0.175, 40.0},
      {0.0, 0.0},   {-0.4, 0.0},     {1.2, 100.0},     {std::numeric_limits<double>::quiet_NaN(), 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(scoreFromCosine(c.cosine), c.score) << "cosine " << c.cosine;
}

TEST(ScoreCalibration, RisesMonotonicallyWithTheCosineAndSplitsAt035) {
  double previous = scoreFromCosine(-1.0);
  for (int step = -10000; step <= 10000; ++step) {
    // 3500 / 10000.0 equals the literal 0.35, so the split is tested at its exact point.
    const double cosine = step / 10000.0;
    const double score = scoreFromCosine(cosine);
    EXPECT_GE(score, previous) << "cosine " << cosine;
    EXPECT_EQ(score >= 80.0, cosine >= 0.35) << "cosine " << cosine;
    previous = score;
  }
}
