// The keybind configuration value: default bindings, key tables, "clear" and chains.

#include "core/config/binding.h"
#include "core/config/compound.h"
#include "core/support/log.h"

namespace corvath::config {

namespace {

// The lookup result is dereferenced without a test, so key must be an exact key name that
// keyFromExactName knows.
Binding::Trigger phys(uint16_t m, std::string_view key) { return {Binding::Trigger::Kind::physical, *keyFromExactName(key), m}; }
Binding::Trigger uni(uint16_t m, uint32_t cp) { return {Binding::Trigger::Kind::unicode, cp, m}; }

// A parse error is dropped and the action comes back as parse left it, so this is only for the
// literal action texts of setDefaults; user text goes through parseAndPut, which reports errors.
Binding::Action act(std::string_view text) {
  Binding::Action a;
  [[maybe_unused]] Error e = Binding::Action::parse(text, a);
  return a;
}

}  // namespace

// Starts from nothing, so bindings, tables and a pending chain target from earlier input do not
// survive. Calling it after user bindings were read would lose them.
void Keybinds::setDefaults() {
  root.clear();
  tables.clear();
  chain_target.reset();
  using namespace mods;
  const Binding::Flags plain{};
  // The fields are given by position: the first and the fourth are on. Reordering Binding::Flags
  // would silently change what each binding marked perf does.
  const Binding::Flags perf{true, false, false, true};
  auto put = [&](Binding::Trigger t, std::string_view action, Binding::Flags f) { root.putFlags(t, act(action), f); };

  put(uni(super_ | shift, ','), "reload_config", plain);
  put(uni(super_, ','), "open_config:os_open", plain);
  put(phys(0, "copy"), "copy_to_clipboard:mixed", plain);
  put(phys(0, "paste"), "paste_from_clipboard", plain);
  put(uni(super_, 'c'), "copy_to_clipboard:mixed", perf);
  put(uni(super_, 'v'), "paste_from_clipboard", perf);
  // Both characters are bound, so the binding does not depend on which of the two the key press is
  // reported as.
  put(uni(super_, '='), "increase_font_size:1", plain);
  put(uni(super_, '+'), "increase_font_size:1", plain);
  put(uni(super_, '-'), "decrease_font_size:1", plain);
  put(uni(super_, '0'), "reset_font_size", plain);
  put(uni(super_ | ctrl | shift, 'j'), "write_screen_file:copy,plain", plain);
  put(uni(super_ | shift, 'j'), "write_screen_file:paste,plain", plain);
  put(uni(super_ | alt | shift, 'j'), "write_screen_file:open,plain", plain);
  put(phys(shift, "arrow_left"), "adjust_selection:left", perf);
  put(phys(shift, "arrow_right"), "adjust_selection:right", perf);
  put(phys(shift, "arrow_up"), "adjust_selection:up", perf);
  put(phys(shift, "arrow_down"), "adjust_selection:down", perf);
  put(phys(shift, "page_up"), "adjust_selection:page_up", perf);
  put(phys(shift, "page_down"), "adjust_selection:page_down", perf);
  put(phys(shift, "home"), "adjust_selection:home", perf);
  put(phys(shift, "end"), "adjust_selection:end", perf);
  put(phys(ctrl | shift, "tab"), "previous_tab", plain);
  put(phys(ctrl, "tab"), "next_tab", plain);
  // Each digit is bound twice, by key position and by character. For n = '3' the action is
  // "goto_tab:3", the key is "digit_3" and the code point is that of '3', as char and code point
  // agree for ASCII digits.
  for (char n = '1'; n <= '8'; ++n) {
    std::string action = std::string("goto_tab:") + n;
    put(phys(super_, std::string("digit_") + n), action, plain);
    put(uni(super_, static_cast<uint32_t>(n)), action, plain);
  }
  // Nine goes to the last tab however many there are, so it stays out of the loop above.
  put(uni(super_, '9'), "last_tab", plain);
  put(phys(super_, "enter"), "toggle_fullscreen", plain);
  put(phys(super_ | shift, "enter"), "toggle_split_zoom", plain);
  put(uni(super_ | shift, 'p'), "toggle_command_palette", plain);
  put(uni(super_, 'q'), "quit", plain);
  put(uni(super_, 'k'), "clear_screen", perf);
  put(uni(super_, 'a'), "select_all", plain);
  put(uni(super_ | shift, 't'), "undo", perf);
  put(uni(super_, 'z'), "undo", perf);
  put(uni(super_ | shift, 'z'), "redo", perf);
  put(phys(super_, "home"), "scroll_to_top", plain);
  put(phys(super_, "end"), "scroll_to_bottom", plain);
  put(phys(super_, "page_up"), "scroll_page_up", plain);
  put(phys(super_, "page_down"), "scroll_page_down", plain);
  put(uni(super_, 'j'), "scroll_to_selection", perf);
  put(phys(super_ | shift, "arrow_up"), "jump_to_prompt:-1", plain);
  put(phys(super_ | shift, "arrow_down"), "jump_to_prompt:1", plain);
  put(uni(super_, 'n'), "new_window", plain);
  put(uni(super_, 'w'), "close_surface", plain);
  put(uni(super_ | alt, 'w'), "close_tab:this", plain);
  put(uni(super_ | shift, 'w'), "close_window", plain);
  put(uni(super_ | alt | shift, 'w'), "close_all_windows", plain);
  put(uni(super_, 't'), "new_tab", plain);
  put(uni(super_ | shift, '['), "previous_tab", plain);
  put(uni(super_ | shift, ']'), "next_tab", plain);
  put(uni(super_, 'd'), "new_split:right", plain);
  put(uni(super_ | shift, 'd'), "new_split:down", plain);
  put(uni(super_, '['), "goto_split:previous", plain);
  put(uni(super_, ']'), "goto_split:next", plain);
  put(phys(super_ | alt, "arrow_up"), "goto_split:up", plain);
  put(phys(super_ | alt, "arrow_down"), "goto_split:down", plain);
  put(phys(super_ | alt, "arrow_left"), "goto_split:left", plain);
  put(phys(super_ | alt, "arrow_right"), "goto_split:right", plain);
  put(phys(super_ | ctrl, "arrow_up"), "resize_split:up,10", plain);
  put(phys(super_ | ctrl, "arrow_down"), "resize_split:down,10", plain);
  put(phys(super_ | ctrl, "arrow_left"), "resize_split:left,10", plain);
  put(phys(super_ | ctrl, "arrow_right"), "resize_split:right,10", plain);
  put(uni(super_ | ctrl, '='), "equalize_splits", plain);
  // The same prompt jumps as with shift held, bound above.
  put(phys(super_, "arrow_up"), "jump_to_prompt:-1", plain);
  put(phys(super_, "arrow_down"), "jump_to_prompt:1", plain);
  put(uni(super_, 'f'), "start_search", perf);
  put(uni(super_, 'e'), "search_selection", perf);
  put(uni(super_ | shift, 'f'), "end_search", perf);
  put(phys(0, "escape"), "end_search", perf);
  put(uni(super_, 'g'), "navigate_search:next", perf);
  put(uni(super_ | shift, 'g'), "navigate_search:previous", perf);
  put(uni(super_ | alt, 'i'), "inspector:toggle", plain);
  put(uni(super_ | ctrl, 'f'), "toggle_fullscreen", plain);
  put(uni(super_ | shift, 'v'), "paste_from_selection", plain);
  // The doubled backslash puts the four characters \x05 in the text; turning them into one byte is
  // left to the action parser.
  put(phys(super_, "arrow_right"), "text:\\x05", plain);
  put(phys(super_, "arrow_left"), "text:\\x01", plain);
  put(phys(super_, "backspace"), "text:\\x15", plain);
  put(phys(alt, "arrow_left"), "esc:b", plain);
}

// The pointer leads into tables, so use it only until tables is next changed. A table that was
// emptied with "name/" is still found; null means the name was never used or everything was
// cleared.
const Binding::Set* Keybinds::getTable(std::string_view name) const {
  for (const auto& [n, set] : tables)
    if (n == name) return &set;
  return nullptr;
}

// Handles "clear", "table/binding", "chain=action" and a plain binding, tested in that order.
// chain_target remembers which table took the last binding, so that a following chain line extends
// that one; when unset, chains go to root.
Error Keybinds::parseCLI(std::optional<std::string_view> value) {
  if (!value) return Error::ValueRequired;
  std::string_view v = *value;
  if (v == "clear") {
    log::info("config", "config has 'keybind = clear', all keybinds cleared");
    root.clear();
    tables.clear();
    chain_target.reset();
    return Error::None;
  }
  size_t eq = v.find('=');
  // Only the part before the first '=' may name a table, so a slash inside the action is left
  // alone.
  std::string_view head = v.substr(0, eq);
  size_t slash = head.find('/');
  // The slash can also be the key itself. In "t/x=reset" the table is "t" and the binding
  // "x=reset"; in "/=reset" the slash is at 0, and in "ctrl+/=reset" a '+' stands before it, so
  // both are plain bindings.
  if (slash != std::string_view::npos && slash > 0 &&
      head.substr(0, slash).find_first_of("+>") == std::string_view::npos) {
    std::string name(v.substr(0, slash));
    std::string_view rest = v.substr(slash + 1);
    Binding::Set* set = nullptr;
    for (auto& [n, s] : tables)
      if (n == name) set = &s;
    if (!set) {
      // The pointer is taken after the insertion because growing tables may move the sets. The
      // table exists from here on, even if the binding after the slash is then refused.
      tables.emplace_back(name, Binding::Set{});
      set = &tables.back().second;
    }
    // "t/" alone empties the table but keeps its name known.
    if (rest.empty()) {
      set->clear();
      chain_target.reset();
      return Error::None;
    }
    // A chain line takes its table from chain_target and may not name one itself.
    if (rest.substr(0, 6) == "chain=") return Error::InvalidFormat;
    // On an error chain_target keeps its old value, so a bad line does not redirect later chains.
    if (Error e = set->parseAndPut(rest); e != Error::None) return e;
    chain_target = std::move(name);
    return Error::None;
  }
  if (v.size() >= 6 && v.substr(0, 6) == "chain=") {
    if (chain_target) {
      // After "t/x=reset", a line "chain=new_tab" lands in table "t"; after a plain binding such
      // as "y=quit" it would land in root.
      for (auto& [n, s] : tables)
        if (n == *chain_target) return s.parseAndPut(v);
      // The remembered table is gone. The chain is refused rather than attached to an unrelated
      // binding in root.
      chain_target.reset();
      return Error::InvalidFormat;
    }
    return root.parseAndPut(v);
  }
  if (Error e = root.parseAndPut(v); e != Error::None) return e;
  // Only a plain binding that was accepted moves the chain target back to root.
  chain_target.reset();
  return Error::None;
}

}  // namespace corvath::config
