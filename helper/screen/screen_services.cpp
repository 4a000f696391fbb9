// The stand-ins of the screen services: a screen behaves as one with no server, no clients, no
// options set and no one listening to its events would.
#include "helper/screen/screen_services.h"

#include "helper/base/utf8.h"
#include "helper/screen/style_record.h"

namespace {

// A slot's stand-in that does nothing and answers zero, no or none.
template <typename F>
struct stand_in;
template <typename R, typename... A>
struct stand_in<R (*)(A...)> {
  static R none(A...) { return R(); }
};

void stand_in_no_command(struct tty *, const struct tty_ctx *) {}
const struct utf8_data *stand_in_space(int) {
  static const struct utf8_data space = [] {
    struct utf8_data ud;
    utf8_set(&ud, ' ');
    return ud;
  }();
  return &space;
}
int stand_in_no_client_sees(struct tty_ctx *, struct client *) { return 0; }
struct client *stand_in_no_client_asked(struct window_pane *, int (*)(struct client *)) {
  return nullptr;
}
const struct style_cell *stand_in_default_cell(void) {
  static const struct style_cell cell = {0, 0, 8, 8, 8, 0};
  return &cell;
}
const char *stand_in_empty_string(struct options *, const char *) { return ""; }
const char *stand_in_no_key_name(key_code, int) { return ""; }
void stand_in_no_string(struct event_payload *, const char *, const char *, ...) {}

}  // namespace

const struct screen_services screen_services_stand_ins = {
    .tty_write = stand_in<decltype(screen_services::tty_write)>::none,
    .tty_write_has_target = stand_in<decltype(screen_services::tty_write_has_target)>::none,
    .tty_write_pane_has_target = stand_in<decltype(screen_services::tty_write_pane_has_target)>::none,
    .tty_set_selection = stand_in<decltype(screen_services::tty_set_selection)>::none,
    .tty_cmd_alignmenttest = stand_in_no_command,
    .tty_cmd_cell = stand_in_no_command,
    .tty_cmd_cells = stand_in_no_command,
    .tty_cmd_clearcharacter = stand_in_no_command,
    .tty_cmd_clearendofscreen = stand_in_no_command,
    .tty_cmd_clearscreen = stand_in_no_command,
    .tty_cmd_clearstartofscreen = stand_in_no_command,
    .tty_cmd_deletecharacter = stand_in_no_command,
    .tty_cmd_deleteline = stand_in_no_command,
    .tty_cmd_insertcharacter = stand_in_no_command,
    .tty_cmd_insertline = stand_in_no_command,
    .tty_cmd_rawstring = stand_in_no_command,
    .tty_cmd_redrawline = stand_in_no_command,
    .tty_cmd_reverseindex = stand_in_no_command,
    .tty_cmd_scrolldown = stand_in_no_command,
    .tty_cmd_scrollup = stand_in_no_command,
    .tty_cmd_setselection = stand_in_no_command,
    .tty_cmd_syncstart = stand_in_no_command,
    .tty_acs_double_borders = stand_in_space,
    .tty_acs_heavy_borders = stand_in_space,
    .tty_acs_rounded_borders = stand_in_space,
    .pane_set_client = stand_in_no_client_sees,
    .pane_asking_client = stand_in_no_client_asked,
    .client_requests = stand_in<decltype(screen_services::client_requests)>::none,
    .format_draw = stand_in<decltype(screen_services::format_draw)>::none,
    .style_set = stand_in<decltype(screen_services::style_set)>::none,
    .style_parse = stand_in<decltype(screen_services::style_parse)>::none,
    .style_default_cell = stand_in_default_cell,
    .key_string_lookup_key = stand_in_no_key_name,
    .options_get = stand_in<decltype(screen_services::options_get)>::none,
    .options_get_only = stand_in<decltype(screen_services::options_get_only)>::none,
    .options_get_string = stand_in_empty_string,
    .options_get_number = stand_in<decltype(screen_services::options_get_number)>::none,
    .options_cache_number = stand_in<decltype(screen_services::options_cache_number)>::none,
    .options_is_string = stand_in<decltype(screen_services::options_is_string)>::none,
    .options_remove_or_default = stand_in<decltype(screen_services::options_remove_or_default)>::none,
    .options_set_number = stand_in<decltype(screen_services::options_set_number)>::none,
    .event_payload_create = stand_in<decltype(screen_services::event_payload_create)>::none,
    .event_payload_set_string = stand_in_no_string,
    .event_payload_set_time = stand_in<decltype(screen_services::event_payload_set_time)>::none,
    .event_payload_set_int = stand_in<decltype(screen_services::event_payload_set_int)>::none,
    .event_payload_set_uint = stand_in<decltype(screen_services::event_payload_set_uint)>::none,
    .event_payload_set_session = stand_in<decltype(screen_services::event_payload_set_session)>::none,
    .event_payload_set_window = stand_in<decltype(screen_services::event_payload_set_window)>::none,
    .event_payload_set_pane = stand_in<decltype(screen_services::event_payload_set_pane)>::none,
    .event_payload_set_target = stand_in<decltype(screen_services::event_payload_set_target)>::none,
    .event_payload_set_fill = stand_in<decltype(screen_services::event_payload_set_fill)>::none,
    .events_fire = stand_in<decltype(screen_services::events_fire)>::none,
    .events_fire_pane = stand_in<decltype(screen_services::events_fire_pane)>::none,
    .cmd_find_from_pane = stand_in<decltype(screen_services::cmd_find_from_pane)>::none,
    .window_add_ref = stand_in<decltype(screen_services::window_add_ref)>::none,
    .window_remove_ref = stand_in<decltype(screen_services::window_remove_ref)>::none,
    .window_pane_add_ref = stand_in<decltype(screen_services::window_pane_add_ref)>::none,
    .window_pane_remove_ref = stand_in<decltype(screen_services::window_pane_remove_ref)>::none,
};

struct screen_services screen_services = screen_services_stand_ins;
