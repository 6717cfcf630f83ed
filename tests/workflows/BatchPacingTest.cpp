// The pacing a batch takes from config.ini's Host and BatchPause, and the
// texts of its progress line.
#include <gtest/gtest.h>

#include "tests/workflows/WorkflowFixture.h"
#include "workflows/BatchPacing.h"
#include "workflows/BatchProgress.h"

namespace velmora::testing {
namespace {

// Cloud and local are the two pacings the cases expect. A Host counts as local only when it has an
// http scheme and a loopback host: any 127.x address, localhost in any letter case, or [::1].
// Surrounding blanks and a trailing carriage return are trimmed first.
TEST(BatchPacing, FollowsWhereTheServiceIs) {
  const BatchPacing cloud{100, 300, 1};
  const BatchPacing local{0, 0, 5};
  struct Case {
    const char* host;
    const char* batchPause;
    BatchPacing pacing;
  };
  // With a local Host the BatchPause is ignored. Otherwise a whole number from 0 to 60000, blanks
  // trimmed, replaces the second value and caps the first at it (50 gives {50, 50}, 250 gives
  // {100, 250}), and any other text keeps the cloud pacing.
  const Case cases[] = {
      {"", "", cloud},
      {"https://aip.baidubce.com", "", cloud},
      {"http://192.168.1.20:8711", "", cloud},
      {"http://localhost.example.com", "", cloud},
      {"http://127.0.0.1:8711", "", local},
      {"http://127.8.9.10", "", local},
      {"http://localhost:8711/", "", local},
      {"HTTP://LOCALHOST:8711", "", local},
      {"http://[::1]:8711", "", local},
      {" http://127.0.0.1:8711 \r", "", local},
      {"127.0.0.1:8711", "", cloud},  // no scheme: nothing is sent to it at all
      {"http://127.0.0.1:8711", "50", local},
      {"", "50", {50, 50, 1}},
      {"", " 250 ", {100, 250, 1}},
      {"", "0", {0, 0, 1}},
      {"", "60000", {100, 60000, 1}},
      {"", "60001", cloud},
      {"", "-5", cloud},
      {"", "abc", cloud},
      {"", "12abc", cloud},
      {"", "99999999999999999999", cloud},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.batchPause);
    // The 4 passed here shows only in the local pacing, whose last value is 5.
    EXPECT_EQ(pacingFor(c.host, c.batchPause, 4), c.pacing);
  }
  EXPECT_EQ(pacingFor("http://127.0.0.1:1", "", 1).pairsInFlight, 3) << "at least two at work and one waiting";
}

TEST(BatchProgress, LineShowsDoneElapsedAndTimeLeft) {
  EXPECT_EQ(progressText(0, 1000, 5000), QStringLiteral("已对比 0/1000 个目录，用时 00:05，预计剩余 --:--"));
  // After 37 done in 130 s, each directory took 130/37 s, so the 963 left need about 3383.5 s,
  // shown as 56:23. Past an hour both times switch to h:mm:ss, and with nothing done the estimate
  // is --:--.
  EXPECT_EQ(progressText(37, 1000, 130000), QStringLiteral("已对比 37/1000 个目录，用时 02:10，预计剩余 56:23"));
  EXPECT_EQ(progressText(1, 3, 3723000), QStringLiteral("已对比 1/3 个目录，用时 1:02:03，预计剩余 2:04:06"));
  EXPECT_EQ(progressText(3, 3, 1000), QStringLiteral("已对比 3/3 个目录，用时 00:01，预计剩余 00:00"));
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
