#include "helper/status/status.h"

#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"

void status_update_cache(struct session *s) {
  s->statuslines = (unsigned int)options_get_number(s->options, "status");
  if (s->statuslines == 0)
    s->statusat = -1;
  else if (options_get_number(s->options, "status-position") == 0)
    s->statusat = 0;
  else
    s->statusat = 1;
}

unsigned int status_line_size(struct client *c) {
  if (c->flags & (CLF_STATUS_OFF | CLF_CONTROL))
    return 0;
  if (c->session == nullptr)
    return (unsigned int)options_get_number(global_s_options, "status");
  return c->session->statuslines;
}
