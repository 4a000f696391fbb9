// Fuzzes the saved-form reader: any bytes either fail or give a list that keeps every invariant
// and writes back to text that reads as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Kavro/support/json.h"
#include "Kavro/tabs/tab_list_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::json::ParseResult parsed = kavro::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.value) return 0;
  kavro::Decoded<kavro::TerminalTabList> list = kavro::decodeTabList(*parsed.value);
  if (!list.value) return 0;
  if (!list.value->isValid()) std::abort();
  kavro::json::ParseResult again = kavro::json::parse(kavro::json::write(kavro::encodeTabList(*list.value)));
  if (!again.value) std::abort();
  kavro::Decoded<kavro::TerminalTabList> back = kavro::decodeTabList(*again.value);
  if (!back.value || !(*back.value == *list.value)) std::abort();
  return 0;
}
