/*
 * Wraps command text, unparsed, in a reference-counted list.
 */
#include "helper/cmd_parse.h"

#include <cstdlib>

#include "helper/xmalloc.h"

struct cmd_parse_result *cmd_parse_from_string(const char *s, struct cmd_parse_input *) {
  static struct cmd_parse_result pr;
  pr.status = CMD_PARSE_SUCCESS;
  pr.error = nullptr;
  // Each call allocates a new list, so one taken earlier survives the record being overwritten.
  // Its single reference passes to the caller, who releases it with cmd_list_free.
  pr.cmdlist = static_cast<struct cmd_list *>(xcalloc(1, sizeof *pr.cmdlist));
  pr.cmdlist->references = 1;
  pr.cmdlist->text = xstrdup(s);
  return &pr;
}

void cmd_list_free(struct cmd_list *cmdlist) {
  if (--cmdlist->references != 0)
    return;
  free(cmdlist->text);
  free(cmdlist);
}

char *cmd_list_print(struct cmd_list *cmdlist, int) {
  return xstrdup(cmdlist->text);
}
