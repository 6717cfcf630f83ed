// Bad and hostile input: every case ends as the documented empty result,
// without a crash, a hang or the machine's memory.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "json/JsonDocument.h"
#include "text/Codepage.h"

using namespace velmora;

namespace {

// Small limits keep the hostile cases quick.
ScriptLimits tightLimits() {
  // Starts from the default ScriptLimits and lowers only two of them: the memory cap to 64 MiB (64
  // << 20 = 67,108,864 bytes) and the time budget to 300 ms.
  ScriptLimits limits;
  limits.memoryBytes = std::size_t{64} << 20;
  limits.timeBudget = std::chrono::milliseconds(300);
  return limits;
}

// Builds depth copies of open, then inner, then depth copies of close, so depth 3 with "[", "1"
// and "]" gives "[[[1]]]". The single reserve sizes the buffer once, so 100000-deep texts are
// built without repeated reallocation.
Text nested(std::size_t depth, const Text& open, const Text& inner, const Text& close) {
  Text text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Safety, BadRepliesGiveTheEmptyResult) {
  struct Case {
    const char* name;
    Text text;
  };
  // The NUL cases pass an explicit length, because a plain C string would stop at the first zero
  // byte; the text with the embedded NUL is 10 bytes long.
  const Case cases[] = {
      {"empty", ""},
      {"null", "null"},
      {"not JSON", "error: quota exceeded"},
      {"html page", "<!DOCTYPE html>\r\n<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {"NUL bytes", Text("{\"a\":\0\"b\"}", 10)},
      {"only NUL", Text(3, '\0')},
      {"invalid GBK bytes", "{\"a\":\"\x81\x20\xff\xfe\x80\"}x"},
      {"raw UTF-8 that is not GBK", "\xe4\xbd\xa0\xe5\xa5\xbd"},
      {"unclosed string", "{\"a\":\"abc"},
      {"unclosed array", "[1,2"},
      {"closing only", "]}"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case keeps state from an earlier parse out of the next checks.
    JsonDocument document(tightLimits());
    EXPECT_FALSE(document.parse(c.text)) << c.name;
    EXPECT_EQ(document.getText("a"), "") << c.name;
    EXPECT_EQ(document.getMember("a").toText(), "") << c.name;
    EXPECT_EQ(document.count(), 0) << c.name;
    // The vector is seeded with an entry, so a zero count cannot come from a list that was never
    // touched.
    std::vector<Text> names{"stale"};
    EXPECT_EQ(document.memberNames(names), 0) << c.name;
  }
}

TEST(Safety, InvalidBytesInsideAValidReplyAreDropped) {
  JsonDocument document;
  // A reply that is otherwise well formed still parses; the stray 0x81 byte does not survive in
  // member a, and member b is read unaffected.
  ASSERT_TRUE(document.parse("{\"a\":\"x\x81\x20y\",\"b\":1}"));
  EXPECT_EQ(document.getText("b"), "1");
  EXPECT_EQ(document.getText("a").find('\x81'), Text::npos);
}

TEST(Safety, MalformedPathsGiveTheEmptyResult) {
  JsonDocument document;
  ASSERT_TRUE(document.parse("{\"result\":{\"score\":1},\"list\":[1]}"));
  // Each path has an unclosed bracket or quote, a trailing separator, a stray closing character or
  // an empty step. Every reader must treat such a path as absent and must not fall back to a
  // neighbouring value.
  for (const char* path : {"result['score", "result[\"score", "list[0", "list[", "[", "result.", "'", "\"", "result)",
                           "result}", "result;", "result..score"}) {
    EXPECT_EQ(document.getText(path), "") << path;
    EXPECT_EQ(document.getText(path, true), "") << path;
    EXPECT_EQ(document.getMember(path).toText(), "") << path;
    EXPECT_FALSE(document.exists(path)) << path;
    EXPECT_EQ(document.typeOf(path), 0) << path;
    EXPECT_EQ(document.count(path), 0) << path;
    EXPECT_EQ(document.getNumber(path), 0) << path;
  }
  // Reading through bad paths must not change the document, so its text is compared byte for byte
  // with the input.
  EXPECT_EQ(document.toText(), "{\"result\":{\"score\":1},\"list\":[1]}");
}

TEST(Safety, DeepNestingEndsAsTheEmptyResult) {
  // This depth is far beyond the 1500 levels shown below to load. It must fail in both parse modes
  // and leave the document serialising as "null".
  const std::size_t depth = 100000;
  const Text cases[] = {
      nested(depth, "[", "1", "]"),
      nested(depth, "{\"a\":", "1", "}"),
      nested(depth, "(", "1", ")"),
      nested(depth, "-", "1", ""),
  };
  for (const Text& text : cases) {
    for (const bool asIs : {false, true}) {
      JsonDocument document;
      EXPECT_FALSE(document.parse(text, asIs)) << text.substr(0, 8);
      EXPECT_EQ(document.toText(), "null") << text.substr(0, 8);
    }
  }
  // A JSON string whose content nests too deeply to run.
  JsonDocument document;
  // The outer quotes make the whole text one JSON string whose content is 100000 nested empty
  // brackets. Parsing still fails, and the document stays null.
  EXPECT_FALSE(document.parse("\"" + nested(depth, "[", "", "]") + "\""));
  EXPECT_EQ(document.toText(), "null");
  // Nesting the engine can still compile loads the ordinary way.
  EXPECT_TRUE(document.parse(nested(1500, "[", "7", "]")));
  // The path repeats "[0]" once per nesting level, so reaching the innermost 7 takes all 1500
  // steps.
  Text path;
  for (int i = 0; i < 1500; ++i) path += "[0]";
  EXPECT_EQ(document.getText(path), "7");
}

TEST(Safety, DeepValuesBuiltByScriptAreReadAsEmpty) {
  JsonDocument document;
  // The script builds an array 100001 levels deep inside the engine rather than in the text, so
  // parsing succeeds. The readers must then return empty results instead of walking all the way
  // down.
  ASSERT_TRUE(
      document.parse("(function () { var a = [1]; for (var i = 0; i < 100000; i++) { a = [a]; } return a; })()", true));
  EXPECT_EQ(document.toText(), "");
  EXPECT_EQ(document.getText(), "");
  std::vector<Text> values{"stale"};
  // leafValues removes the "stale" entry and then finds no leaves to add.
  EXPECT_EQ(document.leafValues(values, "", true), 0);
  EXPECT_TRUE(values.empty());
  // The top value still reports a type and one member; only the readers that descend into it
  // return empty.
  EXPECT_EQ(document.typeOf(), 5);
  EXPECT_EQ(document.count(), 1);
}

TEST(Safety, LargeReplyLoads) {
  Text reply = "{\"error_code\":0,\"words_result\":[";
  // Rows of about 60 bytes are appended until the text reaches 10 MiB (10,485,760 bytes). That
  // gives well over 100000 rows, which the count check below relies on.
  for (int i = 0; reply.size() < (std::size_t{10} << 20); ++i) {
    if (i > 0) reply += ",";
    reply += "{\"words\":\"" + gbk("第") + std::to_string(i) + gbk("行文字") +
             "\",\"location\":{\"top\":" + std::to_string(i) + ",\"left\":1.5}}";
  }
  reply += "]}";
  JsonDocument document;
  ASSERT_TRUE(document.parse(reply));
  EXPECT_EQ(document.getText("words_result[1000].words"), gbk("第1000行文字"));
  EXPECT_GT(document.count("words_result"), 100000);
  EXPECT_EQ(document.getMember("error_code").toText(), "0");
}

TEST(Safety, MemoryCapStopsAGrowingReply) {
  ScriptLimits limits = tightLimits();
  limits.timeBudget = std::chrono::seconds(20);  // the cap, not the clock, must end these
  const Text cases[] = {
      "\"var s = 'x'; while (true) { s += s; }\"",
      "\"var a = []; for (;;) { a.push([a.length, 'abcdefgh']); }\"",
      "\"var a = []; a.length = 4294967295; a.join('abcdefghijklmnopqrstuvwxyz')\"",
  };
  for (const Text& text : cases) {
    JsonDocument document(limits);
    ScriptError error;
    // Every case allocates without bound, including a join over an array of length 4294967295, and
    // must be ended by the 64 MiB cap. The ScriptError receives the failure's description.
    EXPECT_FALSE(document.parse(text, false, &error, true)) << text;
    EXPECT_EQ(error.description, "alloc failed") << text;
    EXPECT_EQ(document.toText(), "null") << text;
  }
}

TEST(HostileScripts, EndlessScriptsAreStoppedAndTheDocumentStaysUsable) {
  const Text cases[] = {
      "\"while (true) {}\"",
      "\"for (;;) { Math.sqrt(2); }\"",
      "null); for (;;) {} //",
      "\"var o = {}; Object.defineProperty(o, 'x', {get: function () { for (;;) {} }}); o.x\"",
      "\"[3, 2, 1].sort(function () { for (;;) {} })\"",
      "\"var n = 0; for (;;) { n = (n + 1) % 7; new Date(n).getTimezoneOffset(); }\"",
      "\"(function f() { try { f(); } finally { f(); } })()\"",
      "\"for (;;) { try { for (;;) {} } catch (e) {} }\"",
  };
  for (const Text& text : cases) {
    JsonDocument document(tightLimits());
    ScriptError error;
    const auto start = std::chrono::steady_clock::now();
    // Every case loops forever in a different place: a plain loop, a builtin call, a getter, a
    // sort comparator, date work, recursion through finally, and a loop that catches its own
    // timeout. One case is not a quoted string at all.
    EXPECT_FALSE(document.parse(text, false, &error, true)) << text;
    // The 10 s bound is far looser than the 300 ms budget, so only a real hang fails it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << text;
    EXPECT_EQ(error.number, kScriptRangeError) << text;
    EXPECT_EQ(error.description, "execution timeout") << text;
    // The engine that stopped the script goes on serving the document.
    EXPECT_EQ(document.toText(), "null") << text;
    // After clear, a successful setNumber shows that the same document accepts new content once a
    // script has been stopped.
    document.clear();
    EXPECT_TRUE(document.setNumber("a", 1)) << text;
    EXPECT_EQ(document.toText(), "{\"a\":1}") << text;
  }
}

TEST(HostileScripts, StringMembersRunByGetMemberAreStopped) {
  JsonDocument document(tightLimits());
  // Member error_code is a string holding a loop. getMember runs it as its member document's
  // script, and the deadline stops it there.
  ASSERT_TRUE(document.parse("{\"error_code\":\"for (;;) {}\",\"ok\":2}"));
  // The member document's script was stopped: it holds no value.
  EXPECT_EQ(document.getMember("error_code").toText(), "null");
  EXPECT_EQ(document.getMember("ok").toText(), "2");
  EXPECT_EQ(document.getText("ok"), "2");
}

TEST(HostileScripts, ThrownValuesThatFightBackAreReadSafely) {
  // Each thrown value resists being read: its message or its string form throws again or loops.
  // Building the ScriptError must therefore stay bounded itself.
  const Text cases[] = {
      "\"var e = new Error('x'); Object.defineProperty(e, 'message', {get: function () { throw 1; }}); throw e\"",
      "\"var e = new Error('x'); Object.defineProperty(e, 'message', {get: function () { for (;;) {} }}); throw e\"",
      "\"throw {toString: function () { for (;;) {} }}\"",
      "\"throw {toString: function () { throw {toString: function () { throw 2; }}; }}\"",
  };
  for (const Text& text : cases) {
    JsonDocument document(tightLimits());
    ScriptError error;
    EXPECT_FALSE(document.parse(text, false, &error, true)) << text;
    EXPECT_NE(error.number, kNoScriptError) << text;
    document.clear();
    EXPECT_TRUE(document.setNumber("a", 1)) << text;
    EXPECT_EQ(document.getText("a"), "1") << text;
  }
}

TEST(HostileScripts, CatastrophicBacktrackingEnds) {
  JsonDocument document(tightLimits());
  const auto start = std::chrono::steady_clock::now();
  // The nested star, tried against a string with no b, backtracks exponentially, so the 300 ms
  // budget must cut it off. The same document then still parses plain JSON.
  EXPECT_FALSE(document.parse("\"/(a*)*b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')\""));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(document.parse("{\"a\":1}"));
}

TEST(HostileScripts, EnginesOnSeveralThreadsAreStoppedEachByItsOwnDeadline) {
  // Each thread writes only its own slot, and both joins finish before the slots are read, so the
  // plain bool array needs no locking.
  bool stopped[2] = {false, false};
  std::thread workers[2];
  for (int i = 0; i < 2; ++i) {
    workers[i] = std::thread([&stopped, i] {
      JsonDocument document(tightLimits());
      // A slot is true only if the endless script failed and the same document then parsed
      // normally.
      stopped[i] = !document.parse("\"while (true) {}\"") && document.parse("{\"a\":1}");
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_TRUE(stopped[0]);
  EXPECT_TRUE(stopped[1]);
}

}  // namespace
