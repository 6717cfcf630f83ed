// JsonDocument: the input is a reply text, then a path (a script expression
// below the root, as the workflows write them), separated by a zero byte. The
// text is parsed, then every reading operation runs on the root, on the path
// and on each member found, within small memory and time limits.
#include <chrono>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "json/JsonDocument.h"

namespace {

void readEverything(velmora::JsonDocument& document, const velmora::Text& path) {
  document.exists(path);
  document.typeOf(path);
  document.getText(path);
  document.getText(path, true);
  document.getNumber(path);
  document.getJson(path);
  document.count(path);
  std::vector<velmora::Text> values;
  document.leafValues(values, path, true);
  document.getElementText(0, path);
  document.getElementText(0, path, true);
  document.getMember(path).toText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Fields fields(data, size);
  const velmora::Text text(fields.next());
  const velmora::Text path(fields.next());

  velmora::ScriptLimits limits;
  limits.memoryBytes = std::size_t{32} << 20;
  limits.timeBudget = std::chrono::milliseconds(200);
  velmora::JsonDocument document(limits);
  document.parse(text);
  document.toText();
  readEverything(document, {});
  readEverything(document, path);
  std::vector<velmora::Text> names;
  document.memberNames(names);
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) readEverything(document, "['" + names[i] + "']");
  return 0;
}
