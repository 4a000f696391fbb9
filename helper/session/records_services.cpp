// The table of records_services.h, which the server's floor fills as the program loads, and the
// payloads the records' events start from.
#include "helper/session/records_services.h"

#include "helper/screen/records.h"

struct records_services records_services;

struct event_payload *records_pane_payload(struct window_pane *wp) {
  struct event_payload *ep = records_services.payload_new();
  struct cmd_find_state fs;
  if (records_services.target_of_pane(&fs, wp, 0) == 0)
    records_services.payload_target(ep, &fs);
  records_services.payload_pane(ep, "pane", wp);
  return ep;
}

struct event_payload *records_window_payload(struct window *w) {
  struct event_payload *ep = records_services.payload_new();
  struct cmd_find_state fs;
  if (records_services.target_of_window(&fs, w, 0) == 0)
    records_services.payload_target(ep, &fs);
  records_services.payload_window(ep, "window", w);
  return ep;
}
