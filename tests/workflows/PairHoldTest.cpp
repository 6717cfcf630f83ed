// What a batch holds at once: pairs against the pacing's limit, bytes against
// the byte limit, and a pair too large for the limit alone still goes when
// nothing else is held.
#include <gtest/gtest.h>

#include "vision/RequestLimits.h"
#include "workflows/PairHold.h"

namespace velmora::testing {
namespace {

constexpr qint64 kMb = qint64{1} << 20;

TEST(PairHoldTest, PairsAreSentWhileTheirCountAndBytesStayWithinTheLimits) {
  struct Case {
    const char* name;
    int pairLimit;
    qint64 pairBytes;  // both pictures of every pair
    int sentAtOnce;    // pairs sent before the hold says no
  };
  const Case cases[] = {
      {"small pictures: the pacing's pair limit", 3, 200 * 1024, 3},
      {"one pair at a time for the cloud", 1, 200 * 1024, 1},
      {"2 MB photos: 28 MB a pair in flight", 5, 4 * kMb, 5},
      {"20 MB scans: one pair of 40 MB takes 280 of 512 MB", 5, 40 * kMb, 1},
      {"two pictures at the largest size: one pair alone", 5, 2 * kMaxMatchPictureBytes, 1},
      {"a pair larger than the limit goes alone", 5, 200 * kMb, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairHold hold(c.pairLimit);
    int sent = 0;
    while (hold.maySend(c.pairBytes) && sent < 100) {
      hold.sent(c.pairBytes);
      ++sent;
    }
    EXPECT_EQ(sent, c.sentAtOnce);
    EXPECT_TRUE(sent == 1 || hold.heldBytes() <= PairHold::kByteLimit) << hold.heldBytes();
  }
}

TEST(PairHoldTest, AnswersWaitingCountTheirPicturesOnceAndFreeThemWhenTaken) {
  PairHold hold(2, 120 * kMb);
  hold.sent(10 * kMb);
  hold.sent(10 * kMb);
  EXPECT_EQ(hold.heldBytes(), 2 * 10 * kMb * PairHold::kCopiesInFlight);
  EXPECT_FALSE(hold.maySend(1)) << "two pairs in flight";

  // The second pair's answer comes first and waits for the first pair.
  hold.answered(10 * kMb, 10 * kMb);
  EXPECT_EQ(hold.inFlight(), 1);
  EXPECT_EQ(hold.waiting(), 1);
  EXPECT_EQ(hold.heldBytes(), 10 * kMb * PairHold::kCopiesInFlight + 10 * kMb);
  EXPECT_TRUE(hold.maySend(5 * kMb)) << "70 + 10 + 35 MB";
  EXPECT_FALSE(hold.maySend(6 * kMb)) << "70 + 10 + 42 MB";

  // The first pair's answer is dropped (its folder was decided), the
  // waiting one taken: nothing is held.
  hold.dropped(10 * kMb);
  hold.taken(10 * kMb);
  EXPECT_EQ(hold.heldBytes(), 0);
  EXPECT_EQ(hold.inFlight(), 0);
  EXPECT_EQ(hold.waiting(), 0);

  // Answers placed without a request count against the pairs waiting.
  hold.placed();
  hold.placed();
  EXPECT_FALSE(hold.maySend(1));
  hold.taken(0);
  EXPECT_TRUE(hold.maySend(1));
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
