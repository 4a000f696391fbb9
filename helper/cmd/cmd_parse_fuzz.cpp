// Parses arbitrary bytes as command text; a parsed list must print and parse again to the same
// text.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/vesk.h"

// The static flag makes later calls return at once, so the environment and options are built a
// single time and kept for every input.
static void fuzz_init(void) {
  static bool done;
  if (done)
    return;
  done = true;
  setlocale(LC_CTYPE, "C.UTF-8");
  global_environ = environ_create();
  environ_set(global_environ, "HOME", 0, "/home/fuzz");
  global_options = options_create(nullptr);
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    if (oe->scope & OPTIONS_TABLE_SERVER)
      options_default(global_options, oe);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_init();
  struct cmd_parse_input pi;
  memset(&pi, 0, sizeof pi);
  pi.flags = CMD_PARSE_PARSEONLY;  // assignments would make later inputs depend on earlier ones
  struct cmd_parse_result *pr = cmd_parse_from_buffer(data, size, &pi);
  if (pr->status == CMD_PARSE_ERROR) {
    // A refused input is fine, but a refusal must come with a message.
    if (pr->error == nullptr)
      abort();
    free(pr->error);
    return 0;
  }
  // This first print is the normal form. The input may spell the same commands differently, so the
  // check compares two prints and not a print with the input.
  char *printed = cmd_list_print(pr->cmdlist, CMD_LIST_PRINT_NO_GROUPS);
  cmd_list_free(pr->cmdlist);

  memset(&pi, 0, sizeof pi);
  pi.flags = CMD_PARSE_PARSEONLY;
  pr = cmd_parse_from_string(printed, &pi);
  // Whatever the printer writes must be accepted by the parser, so a failure here counts as a
  // crash.
  if (pr->status != CMD_PARSE_SUCCESS)
    abort();
  char *again = cmd_list_print(pr->cmdlist, CMD_LIST_PRINT_NO_GROUPS);
  cmd_list_free(pr->cmdlist);
  if (strcmp(printed, again) != 0)
    abort();
  free(again);
  free(printed);
  return 0;
}
