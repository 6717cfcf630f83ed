// The engine's request decoding: the input is read as a JSON body (walked to
// the bottom), as a form body and a query (percent decoding), as Base64 and
// as a group list, as the engine reads the pieces of a request.
#include "engine/common/Json.h"
#include "engine/contract/ServiceContract.h"
#include "fuzz/FuzzCheck.h"

namespace {

using velmora::engine::Json;

void walk(const Json& value, int depth) {
  value.text();
  value.number();
  value.flag();
  value.isNull();
  if (depth > 64) return;
  if (value.isObject()) {
    for (const auto& [name, member] : value.members()) {
      FUZZ_CHECK(value.has(name));
      walk(member, depth + 1);
    }
    value["image"]["missing"];
  } else if (value.isArray()) {
    for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], depth + 1);
    FUZZ_CHECK(value[value.size()].isNull());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace contract = velmora::contract;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto body = Json::parse(input)) {
    walk(*body, 0);
    // What the reader took must read again from its own quoting.
    if (body->isString()) FUZZ_CHECK(Json::parse(velmora::engine::jsonQuote(body->text()))->text() == body->text());
  }
  contract::percentDecode(input);
  contract::formValue(input, "image");
  contract::formValue(input, "access_token");
  const auto decoded = contract::base64Decode(input);
  if (decoded) FUZZ_CHECK(contract::isBase64(input));
  contract::splitGroupList(input);
  contract::endpointOf(input);
  return 0;
}
