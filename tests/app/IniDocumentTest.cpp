/*
 * Checks IniDocument's reading and writing of INI text with two table-driven suites and two single
 * tests. IniRead builds a document from each case's content and compares value(section, key) with
 * the expected optional: nullopt means the key is absent, and an empty string means it is present
 * but empty. IniWrite calls setValue on the config section, compares the whole content() byte for
 * byte and then reads the value back. A write must touch only the lines it needs and stay readable
 * afterwards. The last tests cover a lone CR ending and the inputs setValue must refuse without
 * changing the text.
 */
#include "app/config/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

// One read case. name labels the test instance, and an expected nullopt means value() must report
// the key as absent.
struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// Prints only the case name, so a failing case is reported by its label instead of gtest's byte
// dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValueAsTheProfileFunctionsDo) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniDocument(c.content).value(c.section, c.key), c.expected);
}

// BinaryNoise passes an explicit length of 19 so the string keeps its embedded zero bytes; without
// it the literal would stop at the first zero. In that case the unclosed [config line still opens
// the section. The name generator makes each name the instance suffix, so names must stay unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"Lf", "[config]\nyuzhi=73\n", "config", "yuzhi", "73"},
        ReadCase{"CrLf", "[config]\r\nyuzhi=73\r\nAPIKey=k\r\n", "config", "APIKey", "k"},
        ReadCase{"NamesIgnoreCase", "[CONFIG]\nYuZhi=73\n", "config", "yuzhi", "73"},
        ReadCase{"BlanksAroundNamesAndValue", "  [ config ]  \n\t yuzhi  =  7 3 \t\n", "config", "yuzhi", "7 3"},
        ReadCase{"NoLineEndAtAll", "[config]\nyuzhi=abc", "config", "yuzhi", "abc"},
        ReadCase{"EmptyValueIsPresent", "[config]\nyuzhi=\n", "config", "yuzhi", ""},
        ReadCase{"EqualsInValue", "[config]\nk=a=b\n", "config", "k", "a=b"},
        ReadCase{"GbkBytesKept", "[config]\nk=\xC4\xE3\xBA\xC3\n", "config", "k", "\xC4\xE3\xBA\xC3"},
        ReadCase{"MissingKey", "[config]\nyuzhi=73\n", "config", "APIKey", std::nullopt},
        ReadCase{"MissingSection", "[other]\nyuzhi=73\n", "config", "yuzhi", std::nullopt},
        ReadCase{"KeyOfAnotherSection", "[config]\n[other]\nyuzhi=73\n", "config", "yuzhi", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "yuzhi=5\n[config]\n", "config", "yuzhi", std::nullopt},
        ReadCase{"CommentIsNoKey", "[config]\n;yuzhi=5\n", "config", "yuzhi", std::nullopt},
        ReadCase{"LineWithoutEqualsIsNoKey", "[config]\nyuzhi\n", "config", "yuzhi", std::nullopt},
        ReadCase{"FirstOfDuplicateKeys", "[config]\nk=1\nk=2\n", "config", "k", "1"},
        ReadCase{"OnlyFirstOfDuplicateSections", "[config]\na=1\n[config]\nb=2\n", "config", "b", std::nullopt},
        ReadCase{"Utf8MarkBeforeFirstSection", "\xEF\xBB\xBF[config]\nk=1\n", "config", "k", "1"},
        ReadCase{"BinaryNoise", std::string("\x00\xFF[\x01\n=\x00\n[config\nk=1", 19), "config", "k", "1"},
        ReadCase{"Empty", "", "config", "k", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One write case. Every case writes to the config section, and after is the exact expected text,
// line endings included.
struct WriteCase {
  const char* name;
  std::string before;
  const char* key;
  const char* value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

// ASSERT ends the case on a refused write, since comparing the content afterwards would only
// repeat the failure.
TEST_P(IniWrite, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  IniDocument document(c.before);
  ASSERT_TRUE(document.setValue("config", c.key, c.value));
  EXPECT_EQ(document.content(), c.after);
  EXPECT_EQ(document.value("config", c.key), std::optional<std::string>(c.value));
}

// A new key goes after the section's last non-blank line and takes the line ending used next to
// it, and an empty document gets CRLF. A missing section is appended at the end, and only the
// first of duplicate sections or keys changes. ReplacesInPlace keeps the blanks around = but drops
// the trailing comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"NewDocument", "", "yuzhi", "90", "[config]\r\nyuzhi=90\r\n"},
        WriteCase{"ReplacesInPlace", "; settings\r\n[config]\r\nyuzhi = 90 ; x\r\nAPIKey=a\r\n", "yuzhi", "95",
                  "; settings\r\n[config]\r\nyuzhi = 95\r\nAPIKey=a\r\n"},
        WriteCase{"KeepsSpellingOfKey", "[Config]\nYUZHI=5\n", "yuzhi", "10", "[Config]\nYUZHI=10\n"},
        WriteCase{"EmptyValueFilled", "[config]\nyuzhi=\n", "yuzhi", "9", "[config]\nyuzhi=9\n"},
        WriteCase{"NewKeyAfterLastLineOfSection", "[config]\nyuzhi=90\n\n[other]\nx=1\n", "APIKey", "k",
                  "[config]\nyuzhi=90\nAPIKey=k\n\n[other]\nx=1\n"},
        WriteCase{"NewKeyInEmptySection", "[config]\r\n", "APIKey", "k", "[config]\r\nAPIKey=k\r\n"},
        WriteCase{"NewKeyAfterUnterminatedLastLine", "[config]\nyuzhi=90", "APIKey", "k",
                  "[config]\nyuzhi=90\nAPIKey=k\n"},
        // A line that ends in a lone CR gets the LF that completes it, so the
        // new key starts a line of its own and the stored key keeps its value.
        WriteCase{"NewKeyAfterLastLineEndingInLoneCr", "[config]\r\nAPIKey=ABC123\r", "yuzhi", "80",
                  "[config]\r\nAPIKey=ABC123\r\nyuzhi=80\r\n"},
        WriteCase{"NewKeyAfterHeaderEndingInLoneCr", "[config]\r", "yuzhi", "80", "[config]\r\nyuzhi=80\r\n"},
        WriteCase{"NewSectionAfterLoneCr", "[other]\nx=1\r", "yuzhi", "73", "[other]\nx=1\r\n[config]\nyuzhi=73\n"},
        WriteCase{"NewSectionAfterOtherLines", "[other]\nx=1", "yuzhi", "73", "[other]\nx=1\n[config]\nyuzhi=73\n"},
        WriteCase{"FirstOfDuplicateSections", "[config]\na=1\n[config]\nyuzhi=1\n", "yuzhi", "2",
                  "[config]\na=1\nyuzhi=2\n[config]\nyuzhi=1\n"},
        WriteCase{"FirstOfDuplicateKeys", "[config]\nyuzhi=1\nyuzhi=2\n", "yuzhi", "3", "[config]\nyuzhi=3\nyuzhi=2\n"},
        WriteCase{"GbkValue", "[config]\n", "yuzhi", "\xB0\xA1", "[config]\nyuzhi=\xB0\xA1\n"}),
    [](const auto& info) { return info.param.name; });

// Reads the neighbouring key rather than the new one, because the completed line must still read
// back as ABC123, with no CR or new text attached.
TEST(IniWrite, KeyAfterLoneCrLeavesTheOtherKeysAsTheyWere) {
  IniDocument document("[config]\r\nAPIKey=ABC123\r");
  ASSERT_TRUE(document.setValue("config", "yuzhi", "80"));
  EXPECT_EQ(document.value("config", "APIKey"), std::optional<std::string>("ABC123"));
}

// A value holding a line break, an empty key or section, a key holding = and a section holding ]
// are each refused, and the final comparison shows the text unchanged.
TEST(IniWrite, RefusesWhatWouldCorruptTheFile) {
  IniDocument document("[config]\nyuzhi=90\n");
  EXPECT_FALSE(document.setValue("config", "yuzhi", "1\r\n[evil]"));
  EXPECT_FALSE(document.setValue("config", "", "1"));
  EXPECT_FALSE(document.setValue("", "yuzhi", "1"));
  EXPECT_FALSE(document.setValue("config", "a=b", "1"));
  EXPECT_FALSE(document.setValue("con]fig", "yuzhi", "1"));
  EXPECT_EQ(document.content(), "[config]\nyuzhi=90\n");
}

}  // namespace
}  // namespace velmora
