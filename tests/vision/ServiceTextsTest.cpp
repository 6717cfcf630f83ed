/*
 * Covers the small helpers behind service requests. These are the fixed table from error codes to
 * GBK descriptions, the default ServiceStatus, endpoint URLs built under a configurable host, and
 * the token URL with its escaped key pair. They also include the marker cutting in cutBetween and
 * accessTokenOf's narrow reading of token replies.
 */
#include <gtest/gtest.h>

#include "text/Codepage.h"
#include "vision/ServiceEndpoints.h"
#include "vision/ServiceStatus.h"
#include "vision/TokenReply.h"

using namespace velmora;

// Lookup is an exact string match. Only five codes are known, and quotes or a trailing space
// around a known code miss the table.
TEST(DescribeErrorCode, TheKnownCodesAndNoOther) {
  const struct {
    const char* code;
    const char* description;  // UTF-8
  } cases[] = {
      {"222001", "必要参数未传入"},
      {"223105", "该人脸已存在"},
      {"223106", "该人脸已存在"},
      {"223114", "脸部不清晰"},
      {"222202", "未检测到人脸"},
      {"222207", ""},
      {"", ""},
      {"0", ""},
      {"\"222202\"", ""},
      {"222202 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describeErrorCode(c.code), gbk(c.description)) << c.code;
}

TEST(ServiceStatus, StartsAsAFailureWithEmptyTexts) {
  const ServiceStatus status;
  EXPECT_EQ(status.success, 0);
  EXPECT_TRUE(status.errorCode.empty() && status.description.empty() && status.message.empty());
}

// A default set uses the built-in service host. An explicit host loses its trailing slash before a
// path is appended, and an empty host falls back to the built-in one. withToken appends the
// access_token parameter even when the token is empty.
TEST(ServiceEndpoints, PathsBelowTheConfiguredHost) {
  const ServiceEndpoints real;
  EXPECT_EQ(real.url(kMatchPath), "https://aip.baidubce.com/rest/2.0/face/v3/match");
  EXPECT_EQ(real.generalTextUrl(), "https://aip.baidubce.com/rest/2.0/ocr/v1/general_basic");
  EXPECT_EQ(real.plateUrl(), "https://aip.baidubce.com/rest/2.0/ocr/v1/license_plate");

  const ServiceEndpoints local("http://127.0.0.1:8710/");
  EXPECT_EQ(local.withToken(kSearchPath, "T.1"), "http://127.0.0.1:8710/rest/2.0/face/v3/search?access_token=T.1");
  EXPECT_EQ(local.withToken(kUserAddPath, ""), "http://127.0.0.1:8710/rest/2.0/face/v3/faceset/user/add?access_token=");
  EXPECT_EQ(ServiceEndpoints("").host(), "https://aip.baidubce.com");
}

// The keys are URL-encoded with unreserved characters kept and the text converted to UTF-8. So '&'
// and '=' become escapes, each GBK character turns into UTF-8 escapes, and the space becomes '+'.
TEST(ServiceEndpoints, TokenUrlEncodesTheKeys) {
  const ServiceEndpoints local("http://127.0.0.1:8710");
  EXPECT_EQ(local.tokenUrl("Ab1-x", "s3cr"),
            "http://127.0.0.1:8710/oauth/2.0/token?grant_type=client_credentials&client_id=Ab1-x&client_secret=s3cr");
  // "&" and "=" in a key cannot add or cut query parameters.
  EXPECT_EQ(local.tokenUrl("a&b=c", gbk("密 钥")),
            "http://127.0.0.1:8710/oauth/2.0/token?grant_type=client_credentials&client_id=a%26b%3Dc"
            "&client_secret=%E5%AF%86+%E9%92%A5");
}

// cutBetween finds the first left marker, then the first right marker after it, and returns the
// text between them. It returns empty when either marker is missing.
TEST(CutBetween, Cases) {
  const struct {
    const char* text;
    const char* left;
    const char* right;
    const char* result;
  } cases[] = {
      {"<a>x</a>", "<a>", "</a>", "x"}, {"<a></a>", "<a>", "</a>", ""},       {"no marker", "<a>", "</a>", ""},
      {"<a>no end", "<a>", "</a>", ""}, {"</a><a>y</a>", "<a>", "</a>", "y"},  // right is searched after left
      {"<A>x</a>", "<a>", "</a>", ""},                                         // case-sensitive
      {"[x][y]", "[", "]", "x"},                                               // first occurrences
  };
  for (const auto& c : cases) EXPECT_EQ(cutBetween(c.text, c.left, c.right), c.result) << c.text;
}

// The token counts only when the value is followed directly by the next member. So a token in the
// last member, an empty token, or the name inside an error message all give an empty result.
TEST(AccessTokenOf, TokenOnlyInTheServiceForm) {
  const struct {
    const char* reply;
    const char* token;
  } cases[] = {
      {R"({"refresh_token":"r","expires_in":2592000,"access_token":"24.abc.2592000.1-1","scope":"s"})",
       "24.abc.2592000.1-1"},
      {R"({"error":"invalid_client","error_description":"unknown client id"})", ""},
      {R"({"expires_in":1,"access_token":"24.abc"})", ""},               // last member: no token cut
      {R"({"error_msg":"access_token missing","error_code":110})", ""},  // mentioned, not given
      {R"({"access_token":"","scope":"s"})", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(accessTokenOf(c.reply), c.token) << c.reply;
}
