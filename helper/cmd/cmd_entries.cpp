// The entries of the command table whose commands have no module of their own yet. Each command's
// module takes over its entry when the command is implemented; until then the command parses and
// prints like any other and fails with a clear error when it runs.
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/base/xmalloc.h"

enum cmd_retval cmd_not_implemented_exec(struct cmd *self, struct cmdq_item *item) {
  cmdq_error(item, "%s: not implemented", self->entry->name);
  return CMD_RETURN_ERROR;
}

