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
  // R() is zero for a number and null for a pointer, and the same line also compiles when R is
  // void. Slots whose callers need a real object or string get a function of their own below.
  static R none(A...) { return R(); }
};

// One function serves all the draw_* slots, since they share the type tty_cmd_fn. The slots stay
// non-null, so the writer can hand any of them on as a command.
void stand_in_no_command(struct tty *, const struct tty_ctx *) {}
// Gives a real character whatever the cell type, where the template would give null. The space is
// built once, on the first call, and is static, so the pointer stays valid after the return.
const struct utf8_data *stand_in_space(int) {
  static const struct utf8_data space = [] {
    struct utf8_data ud;
    utf8_set(&ud, ' ');
    return ud;
  }();
  return &space;
}
// In the contract of pane_set_client 0 skips this client, while -1 would stop the command for all
// of them.
int stand_in_no_client_sees(struct tty_ctx *, struct client *) { return 0; }
// Null is the slot's answer for no client to ask, so the started callback is not called.
struct client *stand_in_no_client_asked(struct window_pane *, int (*)(struct client *)) {
  return nullptr;
}
// Callers get a pointer to one shared constant cell, not a copy. It is static, so it outlives the
// call, and there is nothing to free.
const struct style_cell *stand_in_default_cell(void) {
  static const struct style_cell cell = {0, 0, 8, 8, 8, 0};
  return &cell;
}
// Returns a string literal because the template's answer for a const char * would be null, which
// string functions cannot read. The caller must not free it.
const char *stand_in_empty_string(struct options *, const char *) { return ""; }
// A literal for the same reason as the option string above: a caller may read the name without a
// null check.
const char *stand_in_no_key_name(key_code, int) { return ""; }
// The trailing ellipsis is part of the function's type, so this slot does not match R (*)(A...)
// and the template cannot fill it. The variable arguments are left unread.
void stand_in_no_string(struct event_payload *, const char *, const char *, ...) {}

}  // namespace

// Designated initialisers must follow the order of the members in the struct, so a new slot goes
// at the same place in both. A slot left out here would be a null pointer and crash its first
// caller instead of doing nothing.
const struct screen_services screen_services_stand_ins = {
    .draw_on_clients = stand_in<decltype(screen_services::draw_on_clients)>::none,
    .any_client_draws = stand_in<decltype(screen_services::any_client_draws)>::none,
    .pane_drawn_anywhere = stand_in<decltype(screen_services::pane_drawn_anywhere)>::none,
    .client_set_selection = stand_in<decltype(screen_services::client_set_selection)>::none,
    .draw_alignment_test = stand_in_no_command,
    .draw_one_cell = stand_in_no_command,
    .draw_run_of_cells = stand_in_no_command,
    .draw_clear_characters = stand_in_no_command,
    .draw_clear_to_end = stand_in_no_command,
    .draw_clear_whole_screen = stand_in_no_command,
    .draw_clear_to_start = stand_in_no_command,
    .draw_delete_characters = stand_in_no_command,
    .draw_delete_lines = stand_in_no_command,
    .draw_insert_characters = stand_in_no_command,
    .draw_insert_lines = stand_in_no_command,
    .draw_raw_bytes = stand_in_no_command,
    .draw_line_again = stand_in_no_command,
    .draw_reverse_index = stand_in_no_command,
    .draw_scroll_down = stand_in_no_command,
    .draw_scroll_up = stand_in_no_command,
    .draw_set_selection = stand_in_no_command,
    .draw_sync_start = stand_in_no_command,
    .border_double = stand_in_space,
    .border_heavy = stand_in_space,
    .border_rounded = stand_in_space,
    .pane_set_client = stand_in_no_client_sees,
    .pane_asking_client = stand_in_no_client_asked,
    .client_requests = stand_in<decltype(screen_services::client_requests)>::none,
    .draw_format = stand_in<decltype(screen_services::draw_format)>::none,
    .style_from_cell = stand_in<decltype(screen_services::style_from_cell)>::none,
    .parse_style = stand_in<decltype(screen_services::parse_style)>::none,
    .default_style_cell = stand_in_default_cell,
    .key_name = stand_in_no_key_name,
    .option_entry = stand_in<decltype(screen_services::option_entry)>::none,
    .option_entry_here = stand_in<decltype(screen_services::option_entry_here)>::none,
    .option_string = stand_in_empty_string,
    .option_number = stand_in<decltype(screen_services::option_number)>::none,
    .option_number_refresh = stand_in<decltype(screen_services::option_number_refresh)>::none,
    .option_holds_string = stand_in<decltype(screen_services::option_holds_string)>::none,
    .option_unset = stand_in<decltype(screen_services::option_unset)>::none,
    .option_set_number = stand_in<decltype(screen_services::option_set_number)>::none,
    .payload_new = stand_in<decltype(screen_services::payload_new)>::none,
    .payload_string = stand_in_no_string,
    .payload_time = stand_in<decltype(screen_services::payload_time)>::none,
    .payload_int = stand_in<decltype(screen_services::payload_int)>::none,
    .payload_uint = stand_in<decltype(screen_services::payload_uint)>::none,
    .payload_session = stand_in<decltype(screen_services::payload_session)>::none,
    .payload_window = stand_in<decltype(screen_services::payload_window)>::none,
    .payload_pane = stand_in<decltype(screen_services::payload_pane)>::none,
    .payload_target = stand_in<decltype(screen_services::payload_target)>::none,
    .payload_fill = stand_in<decltype(screen_services::payload_fill)>::none,
    .fire_event = stand_in<decltype(screen_services::fire_event)>::none,
    .fire_pane_event = stand_in<decltype(screen_services::fire_pane_event)>::none,
    .target_of_pane = stand_in<decltype(screen_services::target_of_pane)>::none,
    .hold_window = stand_in<decltype(screen_services::hold_window)>::none,
    .release_window = stand_in<decltype(screen_services::release_window)>::none,
    .hold_pane = stand_in<decltype(screen_services::hold_pane)>::none,
    .release_pane = stand_in<decltype(screen_services::release_pane)>::none,
};

// The live table is a copy, so filling its slots leaves the constant one as it was, and assigning
// that one back undoes every replacement.
struct screen_services screen_services = screen_services_stand_ins;
