#include "helper/cmd/cfg.h"

#include <cstdarg>
#include <cstdlib>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

int cfg_finished;
struct client *cfg_client;

void start_cfg(void) {
  cfg_finished = 1;
}

void cfg_add_cause(const char *fmt, ...) {
  char *msg;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&msg, fmt, ap);
  va_end(ap);
  log_debug("configuration cause: %s", msg);
  free(msg);
}
