/*
 * Keeps a JSON document in one global variable of a JavaScript engine, and carries out each
 * operation by building a short script from a path and values and evaluating it. resolvePath roots
 * every path at that variable. parse rebuilds the engine, then loads text through the engine's
 * native JSON reader or as script. setValue stores each backslash as U+2400, and the reading
 * operations turn it back through str_reg. Members and elements returned as documents are
 * stringified and parsed into a new document with its own engine, while copy shares one engine.
 */
#include "json/JsonDocument.h"

#include <cmath>
#include <limits>
#include <string>

#include "json/SupportScript.h"
#include "json/TextSplit.h"
#include "text/Codepage.h"
#include "text/Numbers.h"

namespace velmora {

namespace {

constexpr const char* kVariableName = "da";

// The separator leafValues joins the values with inside the engine.
const Text& leafSeparator() {
  // Built once from GBK text; a value that contains this text would be split apart by splitItems
  // in leafValues.
  static const Text separator = gbk("[2020年7月20日20时0分0秒]");
  return separator;
}

// A value text as the body of a single-quoted script string: backslashes,
// quotes, CR and LF escaped. GBK characters are copied whole, so a trail byte
// that happens to equal a backslash or a quote is left alone.
Text escapeForScriptString(const Text& value) {
  Text escaped;
  escaped.reserve(value.size() + 8);
  for (std::size_t pos = 0; pos < value.size();) {
    // gbkCharLength decides whether pos starts a one-byte or a multibyte character, and only
    // single-byte characters are escaped.
    const std::size_t length = gbkCharLength(value, pos);
    if (length == 1) {
      switch (value[pos]) {
        case '\\':
          escaped += "\\\\";
          break;
        case '\'':
          escaped += "\\'";
          break;
        case '"':
          escaped += "\\\"";
          break;
        case '\r':
          escaped += "\\r";
          break;
        case '\n':
          escaped += "\\n";
          break;
        default:
          escaped += value[pos];
          break;
      }
    } else {
      escaped.append(value, pos, length);
    }
    pos += length;
  }
  return escaped;
}

// A JSON object or array: the text the engine's JSON reader may take.
bool startsLikeJsonContainer(const Text& text) {
  // Leading spaces, tabs, CR and LF are skipped and the first other character decides. "  [1]"
  // qualifies, while an empty or all-blank text does not.
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '{' || c == '[';
  }
  return false;
}

// A number as script source; the system's decimal form for finite numbers.
Text numberSource(double number) {
  // NaN and the infinities have no decimal form, so they are written as the script's global names.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  return numberToText(number);
}

Text indexSource(std::int32_t index) { return std::to_string(index); }

// NaN becomes 0 and values outside int32 clamp to its limits before the cast. Fractions truncate
// toward zero: -2.7 gives -2 and 3e10 gives 2147483647.
std::int32_t toInt32(double number) {
  if (std::isnan(number)) return 0;
  if (number >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (number <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(number);
}

}  // namespace

JsonDocument::JsonDocument() : JsonDocument(ScriptLimits{}) {}

// Starts the engine at once, unlike the NotStarted form below.
JsonDocument::JsonDocument(const ScriptLimits& limits) : variableName_(kVariableName), limits_(limits) {
  startEngine();
}

// Leaves engine_ empty, for copy and documentFromJson, which set or start the engine themselves.
JsonDocument::JsonDocument(const ScriptLimits& limits, NotStarted) : variableName_(kVariableName), limits_(limits) {}

JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

// Every later evaluation then yields an empty ScriptValue, because evaluate checks engine_ first.
void JsonDocument::destroy() {
  engine_.reset();
  variableName_.clear();
}

JsonDocument JsonDocument::copy() const {
  JsonDocument twin(limits_, NotStarted{});
  twin.variableName_ = variableName_;
  // engine_ is a shared pointer, so twin and this document use the same engine and variable, and a
  // change through one is seen by the other.
  twin.engine_ = engine_;
  return twin;
}

void JsonDocument::startEngine() {
  // create may return null. The document then has no engine, and every evaluation yields an empty
  // value until parse tries again.
  engine_ = ScriptEngine::create(limits_);
  if (!engine_) return;
  engine_->setLanguage("JavaScript");
  // An empty precompiled support script falls back to compiling its source text.
  if (supportScript().empty()) {
    engine_->addCode(Text(supportScriptSource()));
  } else {
    engine_->addCode(supportScript());
  }
  // Declares the variable as an empty object, plus str_Code (U+2400) and the global regex str_reg
  // that matches it; the reading operations rely on both.
  evaluate("var " + variableName_ + " = {}, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g')");
}

bool JsonDocument::parse(const Text& text, bool asIs, ScriptError* error, bool captureError) {
  // Every parse starts from a fresh engine. (A document whose engine could
  // not be created tries again here rather than staying without one.)
  engine_.reset();
  startEngine();
  if (!engine_) return false;
  // Reset to null so that a failed load leaves the variable null and the final check reports
  // failure.
  evaluate("var " + variableName_ + " = null");
  // The native reader is tried only for text starting with '{' or '['; if it refuses the text, the
  // text is run as script instead.
  const bool readAsJson = startsLikeJsonContainer(text) && engine_->assignJson(variableName_, text);
  if (!readAsJson) {
    engine_->addCode(asIs ? "var " + variableName_ + " = " + text : "var " + variableName_ + " = eval(" + text + ")");
  }
  // This is the error of the last engine call: the script fallback's when the reader refused the
  // text, the reader's own otherwise.
  if (captureError && error != nullptr) *error = engine_->lastError();
  // Success means the variable ended up neither null nor undefined.
  return evaluateFlag(variableName_ + " != null");
}

bool JsonDocument::clear() { return evaluateFlag(variableName_ + " = {}"); }

Text JsonDocument::toText() { return evaluateText(stringifyOf(variableName_)); }

bool JsonDocument::setValue(const Text& path, const Text& value, bool isJson) {
  Text target = path;
  // Roots target in place; found tells whether it already held a non-null value.
  const bool found = resolvePath(target);
  if (isJson) {
    // Only in the get__extend merge does an empty value stand for "{}".
    const Text merged = value.empty() ? Text("{}") : value;
    const Text kind = evaluateText("Object.prototype.toString.call(" + target + ")");
    if (found && kind == "[object Object]") {
      return evaluateFlag(target + " = get__extend(" + target + ", " + merged + ")");
    }
    return evaluateFlag(target + " = eval(" + value + ")");
  }
  // Text is stored as a quoted string. After escaping, the script-level string holds real
  // backslashes, which the replace swaps for U+2400.
  return evaluateFlag(target + " = '" + escapeForScriptString(value) + "'.replace(/\\\\/g, str_Code)");
}

bool JsonDocument::setJson(const Text& path, const Text& json) {
  return evaluateFlag(rooted(path) + " = eval(" + json + ")");
}

// A path that already starts with the variable name is kept when it evaluates non-null. Otherwise
// the name is prefixed, without a dot before '['. A member whose name merely begins with the
// variable name is still reached this way when that text on its own is null.
bool JsonDocument::resolvePath(Text& path) {
  if (path.compare(0, variableName_.size(), variableName_) == 0 && !variableName_.empty() &&
      evaluateFlag(path + " != null")) {
    return true;
  }
  // An empty path means the whole document.
  if (path.empty()) {
    path = variableName_;
  } else if (path.front() == '[') {
    path = variableName_ + path;
  } else {
    path = variableName_ + "." + path;
  }
  return evaluateFlag(path + " != null");
}

bool JsonDocument::exists(const Text& path) {
  Text target = path;
  return resolvePath(target);
}

std::int32_t JsonDocument::typeOf(const Text& path) {
  const Text target = rooted(path);
  // A path that cannot even be tested (its parent is missing) is missing too.
  const ScriptValue isNull = evaluate(target + " == null");
  if (isNull.kind != ScriptValue::Kind::Boolean || isNull.toFlag()) return 0;
  const Text kind = evaluateText("Object.prototype.toString.call(" + target + ")");
  // Codes: 6 string, 5 array, 4 object, 2 number, 1 boolean, 0 null or missing, -1 any other class
  // such as a function.
  if (kind == "[object String]") return 6;
  if (kind == "[object Array]") return 5;
  if (kind == "[object Object]") return 4;
  if (kind == "[object Number]") return 2;
  if (kind == "[object Boolean]") return 1;
  return -1;
}

Text JsonDocument::getText(const Text& path, bool asJson) {
  const Text target = rooted(path);
  if (asJson) return evaluateText(stringifyOf(target));
  // Reading without JSON calls toString, so an array yields its elements joined by commas.
  return evaluateText(target + ".toString().replace(str_reg, '\\\\')");
}

std::int32_t JsonDocument::memberNames(std::vector<Text>& names, const Text& path) {
  // get__name_All returns the names joined by CRLF; the count is of the split items.
  names = splitItems(evaluateText("get__name_All(" + rooted(path) + ")"), "\r\n");
  return static_cast<std::int32_t>(names.size());
}

std::int32_t JsonDocument::count(const Text& path) {
  // A failed or non-numeric result counts as 0 through toNumber and toInt32.
  return toInt32(evaluate("get__count(" + rooted(path) + ")").toNumber());
}

JsonDocument JsonDocument::getMember(const Text& path) {
  // The member is copied through JSON text into a new document, so changes to the result do not
  // reach this one.
  return documentFromJson(evaluateText(stringifyOf(rooted(path))));
}

bool JsonDocument::append(const Text& value, const Text& path, bool isJson, bool atFront) {
  const Text target = rooted(path);
  const Text item = isJson ? value : "'" + value + "'";
  // A target that is not an array, a missing one included, is first replaced by a new empty array.
  return evaluateFlag("if (Object.prototype.toString.call(" + target + ") != '[object Array]') { " + target +
                      " = new Array() } " + target + (atFront ? ".unshift(" : ".push(") + item + ")");
}

JsonDocument JsonDocument::getElement(std::int32_t index, const Text& path) {
  return documentFromJson(evaluateText(stringifyOf(rooted(path) + "[" + indexSource(index) + "]")));
}

Text JsonDocument::getElementText(std::int32_t index, const Text& path, bool asJson) {
  const Text element = rooted(path) + "[" + indexSource(index) + "]";
  if (asJson) return evaluateText(stringifyOf(element));
  return evaluateText(element + ".replace(str_reg, '\\\\')");
}

bool JsonDocument::setElement(std::int32_t index, const Text& path, const Text& value, bool isJson) {
  const Text item = isJson ? value : "'" + value + "'";
  return evaluateFlag(rooted(path) + "[" + indexSource(index) + "] = " + item);
}

bool JsonDocument::removeElement(std::int32_t index, const Text& path) {
  // splice removes one element and shifts later ones down; an index past the end removes nothing.
  return evaluateFlag(rooted(path) + ".splice(" + indexSource(index) + ", 1)");
}

bool JsonDocument::remove(const Text& path) { return evaluateFlag("delete " + rooted(path)); }

bool JsonDocument::setNumber(const Text& path, double number) {
  return evaluateFlag(rooted(path) + " = " + numberSource(number));
}

// A missing or non-numeric value reads as 0, since toNumber turns NaN into 0.
double JsonDocument::getNumber(const Text& path) { return evaluate(rooted(path)).toNumber(); }

Text JsonDocument::getJson(const Text& path) { return evaluateText(stringifyOf(rooted(path))); }

std::shared_ptr<ScriptEngine> JsonDocument::engine() const { return engine_; }

std::int32_t JsonDocument::leafValues(std::vector<Text>& values, const Text& path, bool recursive) {
  const Text target = rooted(path);
  // Emptying the global str_all first keeps values from an earlier call out of the joined result.
  evaluate("var str_all = new Array()");
  evaluate("get__nodeValue(" + target + ", " + (recursive ? "true" : "false") + ")");
  // Values stored through setValue hold U+2400 for a backslash; they come
  // out as backslashes here as they do from every other reading operation.
  const Text joined = evaluateText("str_all.join('" + leafSeparator() + "').replace(str_reg, '\\\\')");
  values = splitItems(joined, leafSeparator());
  return static_cast<std::int32_t>(values.size());
}

ScriptValue JsonDocument::evaluate(const Text& code) {
  if (!engine_) return {};
  return engine_->evaluate(code);
}

Text JsonDocument::rooted(const Text& path) {
  Text target = path;
  // The found flag is dropped: the rooted path is returned whether or not it exists.
  resolvePath(target);
  return target;
}

Text JsonDocument::stringifyOf(const Text& expression) const {
  return "JSON.stringify(" + expression + ").replace(str_reg, '\\\\')";
}

JsonDocument JsonDocument::documentFromJson(const Text& json) const {
  // parse starts the new document's engine, so it is not started twice.
  JsonDocument member(limits_, NotStarted{});
  // The result of parse is ignored, so a member that fails to load gives a document whose variable
  // is null.
  member.parse(json);
  return member;
}

}  // namespace velmora
