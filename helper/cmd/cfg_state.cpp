// What loading the configuration leaves for the rest of the server: whether it has finished, the
// client it was loaded for, and the errors found, kept as causes until they can be shown.
#include "helper/cmd/cfg_state.h"

#include <cstdarg>
#include <cstdlib>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// The most causes kept while nothing shows them: a file of endless mistakes must not grow the
// server without bound.
#define CFG_CAUSES_MAX 1000

int cfg_finished;
struct client *cfg_client;
// Never destroyed, so that causes still kept at exit stay reachable.
std::vector<char *> &cfg_causes = *new std::vector<char *>;

void cfg_add_cause(const char *fmt, ...) {
  char *msg;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&msg, fmt, ap);
  va_end(ap);
  log_debug("configuration cause: %s", msg);
  if (cfg_causes.size() >= CFG_CAUSES_MAX) {
    free(msg);
    return;
  }
  cfg_causes.push_back(msg);
}

unsigned int cfg_cause_count(void) {
  return (unsigned int)cfg_causes.size();
}

void cfg_clear_causes(void) {
  for (char *cause : cfg_causes)
    free(cause);
  cfg_causes.clear();
}
