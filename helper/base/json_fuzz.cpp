// Parses arbitrary bytes as a JSON document; a parsed document must print and parse again to the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  char *cause = nullptr;
  json_node *root = json_parse(text.c_str(), &cause);
  if (root == nullptr) {
    if (cause == nullptr)
      abort();
    free(cause);
    return 0;
  }
  char *printed = json_to_string(root);
  json_destroy_node(root);
  root = json_parse(printed, &cause);
  if (root == nullptr)
    abort();
  char *again = json_to_string(root);
  if (strcmp(printed, again) != 0)
    abort();
  free(again);
  free(printed);
  json_destroy_node(root);
  return 0;
}
