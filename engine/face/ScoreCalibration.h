#pragma once
// The score (0 to 100) the engine reports for two faces, from the Euclidean
// distance of their embeddings.
//
// The embedding model calls two faces the same person when their distance is
// under 0.6. The score is placed so that this decision distance lands exactly
// on 80, and a user who sets the similarity threshold to 80 gets the model's
// own decision:
//
//   distance d        score
//   0 .. 0.6          100 - 20 * d / 0.6     (100 down to 80)
//   0.6 .. 1.2        80 - 80 * (d - 0.6) / 0.6   (80 down to 0)
//   over 1.2          0
//
// The mapping falls monotonically with the distance. Scores are rounded to
// two decimals, except that a distance over 0.6 never rounds up to 80: such a
// pair scores at most 79.99. A negative distance counts as 0; a distance that
// is not a number scores 0.
namespace velmora::engine {

inline constexpr double kDecisionDistance = 0.6;
inline constexpr double kDecisionScore = 80.0;

double scoreFromDistance(double distance);

// The score of two embeddings of the 512-number network from their cosine,
// calibrated on East Asian ID-style photographs (24 people, 356 labelled
// pairs) that the accuracy checks do not use:
//
//   cosine c          score
//   up to 0           0
//   0 .. 0.35         80 * c / 0.35                        (0 up to 80)
//   0.35 .. 0.50      80 + 10 * (c - 0.35) / 0.15          (80 up to 90)
//   0.50 .. 1         90 + 10 * (c - 0.50) / 0.50          (90 up to 100)
//
// 80 sits where same and different people part on that set (the threshold
// of fewest wrong decisions: 1 of 178 different-person pairs above it, 2 of
// 178 same-person pairs below); 90 sits above every different-person pair
// of the set, for users who want fewer false accepts at the price of more
// refused pairs of one person. As for distances, a cosine under 0.35 never
// rounds up to 80; a cosine that is not a number scores 0.
inline constexpr double kDecisionCosine = 0.35;
inline constexpr double kStrictCosine = 0.50;
double scoreFromCosine(double cosine);

}  // namespace velmora::engine
