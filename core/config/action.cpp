// Binding actions: names, parameters, the text form, hash and equality.

#include <charconv>
#include <cstring>

#include "core/config/binding.h"
#include "core/config/hash.h"
#include "core/config/values.h"

namespace corvath::config::Binding {

namespace {

// Indexed by ActionTag, so the order must match the enumeration exactly: "ignore" is 0 and
// "copy_to_clipboard" is 7. A name out of place would make text parse into a different action.
constexpr std::string_view kActionNames[] = {
    "ignore", "unbind", "csi", "esc", "text", "cursor_key", "reset", "copy_to_clipboard",
    "paste_from_clipboard", "paste_from_selection", "copy_url_to_clipboard",
    "copy_title_to_clipboard", "increase_font_size", "decrease_font_size", "reset_font_size",
    "set_font_size", "search", "search_selection", "navigate_search", "start_search", "end_search",
    "clear_screen", "select_all", "scroll_to_top", "scroll_to_bottom", "scroll_to_selection",
    "scroll_to_row", "scroll_page_up", "scroll_page_down", "scroll_page_fractional",
    "scroll_page_lines", "adjust_selection", "jump_to_prompt", "write_scrollback_file",
    "write_screen_file", "write_selection_file", "new_window", "new_tab", "previous_tab",
    "next_tab", "last_tab", "goto_tab", "move_tab", "move_tab_to_new_window",
    "toggle_tab_overview", "prompt_surface_title", "prompt_tab_title", "prompt_window_title",
    "set_surface_title", "set_tab_title", "set_window_title", "new_split", "goto_split",
    "goto_window", "toggle_split_zoom", "toggle_readonly", "resize_split", "equalize_splits",
    "reset_window_size", "inspector", "show_gtk_inspector", "show_on_screen_keyboard",
    "open_config", "reload_config", "set_window_theme", "close_surface", "close_tab",
    "close_window", "close_all_windows", "toggle_maximize", "toggle_fullscreen",
    "toggle_window_decorations", "toggle_window_float_on_top", "toggle_secure_input",
    "toggle_mouse_reporting", "toggle_command_palette", "toggle_quick_terminal",
    "toggle_visibility", "toggle_background_opacity", "check_for_updates", "undo", "redo",
    "end_key_sequence", "activate_key_table", "activate_key_table_once", "deactivate_key_table",
    "deactivate_all_key_tables", "quit", "crash",
};
// Checks the length only; two swapped names would still compile.
static_assert(std::size(kActionNames) == kActionCount);

// Which members of Action a tag uses. Parsing, formatting and hashing all branch on this, so a new
// kind needs a look at each of the three.
enum class ParamKind : uint8_t {
  none, bytes, cursor_key, choice, f32, u64, i16, i64, write_file, resize_split
};

// A new action that takes a parameter must be listed here. Left to the default, it would have its
// parameter refused by parse and omitted by format.
ParamKind paramKind(ActionTag t) {
  using A = ActionTag;
  switch (t) {
    case A::csi: case A::esc: case A::text: case A::search: case A::set_surface_title:
    case A::set_tab_title: case A::set_window_title: case A::activate_key_table:
    case A::activate_key_table_once:
      return ParamKind::bytes;
    case A::cursor_key: return ParamKind::cursor_key;
    case A::copy_to_clipboard: case A::navigate_search: case A::goto_window:
    case A::adjust_selection: case A::new_split: case A::goto_split: case A::inspector:
    case A::open_config: case A::set_window_theme: case A::close_tab: case A::crash:
      return ParamKind::choice;
    case A::increase_font_size: case A::decrease_font_size: case A::set_font_size:
    case A::scroll_page_fractional:
      return ParamKind::f32;
    case A::scroll_to_row: case A::goto_tab: return ParamKind::u64;
    case A::scroll_page_lines: case A::jump_to_prompt: return ParamKind::i16;
    case A::move_tab: return ParamKind::i64;
    case A::write_scrollback_file: case A::write_screen_file: case A::write_selection_file:
      return ParamKind::write_file;
    case A::resize_split: return ParamKind::resize_split;
    default: return ParamKind::none;
  }
}

// In the lists below, a name's position is the number stored in Action::choice or choice2.
// Reordering a list changes what stored numbers mean and breaks the literal indexes used in
// choiceDefault and in parse.
const std::vector<std::string_view> kNoChoices;
const std::vector<std::string_view> kCopyFormats{"plain", "vt", "html", "mixed"};
const std::vector<std::string_view> kPrevNext{"previous", "next"};
const std::vector<std::string_view> kAdjust{"left", "right", "up", "down", "page_up", "page_down",
                                            "home", "end", "beginning_of_line", "end_of_line"};
const std::vector<std::string_view> kSplitDir{"right", "down", "left", "up", "auto"};
// The aliases "top" and "bottom" in parse rely on "up" being 2 and "down" being 4.
const std::vector<std::string_view> kGotoSplit{"previous", "next", "up", "left", "down", "right"};
const std::vector<std::string_view> kInspector{"toggle", "show", "hide"};
const std::vector<std::string_view> kOpenConfig{"os_open", "new_window"};
const std::vector<std::string_view> kWindowTheme{"config", "system", "light", "dark"};
const std::vector<std::string_view> kCloseTab{"this", "other", "right"};
const std::vector<std::string_view> kCrash{"main", "io", "render"};
const std::vector<std::string_view> kWriteWhat{"copy", "paste", "open"};
const std::vector<std::string_view> kWriteFormat{"plain", "vt", "html"};
const std::vector<std::string_view> kResizeDir{"up", "down", "left", "right"};

// The value a choice parameter takes when the action is written without ":".
std::optional<uint8_t> choiceDefault(ActionTag t) {
  // No value means the parameter is required: "new_split" alone becomes auto, while "goto_split"
  // alone is refused.
  switch (t) {
    case ActionTag::copy_to_clipboard: return 3;  // mixed
    case ActionTag::new_split: return 4;          // auto
    case ActionTag::open_config: return 0;        // os_open
    case ActionTag::close_tab: return 0;          // this
    default: return std::nullopt;
  }
}

// Exact, case-sensitive match. The longest list has ten names, so the narrowing to uint8_t loses
// nothing.
std::optional<uint8_t> findChoice(const std::vector<std::string_view>& names, std::string_view s) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<uint8_t>(i);
  return std::nullopt;
}

}  // namespace

// The tag is used as an index without a range check, so it must be a real enumerator.
std::string_view Action::name(ActionTag tag) { return kActionNames[static_cast<size_t>(tag)]; }

bool Action::hasParameter(ActionTag tag) { return paramKind(tag) != ParamKind::none; }

// Covers every tag whose kind is choice, which format depends on when it indexes the result. The
// file-writing and resize actions give the empty list here, as their parameters have two parts
// with lists of their own. The reference stays valid because the lists live as long as the
// program.
const std::vector<std::string_view>& Action::choices(ActionTag tag) {
  switch (tag) {
    case ActionTag::copy_to_clipboard: return kCopyFormats;
    case ActionTag::navigate_search: case ActionTag::goto_window: return kPrevNext;
    case ActionTag::adjust_selection: return kAdjust;
    case ActionTag::new_split: return kSplitDir;
    case ActionTag::goto_split: return kGotoSplit;
    case ActionTag::inspector: return kInspector;
    case ActionTag::open_config: return kOpenConfig;
    case ActionTag::set_window_theme: return kWindowTheme;
    case ActionTag::close_tab: return kCloseTab;
    case ActionTag::crash: return kCrash;
    default: return kNoChoices;
  }
}

std::optional<ActionTag> Action::tagFromName(std::string_view name) {
  for (size_t i = 0; i < kActionCount; ++i)
    if (kActionNames[i] == name) return static_cast<ActionTag>(i);
  return std::nullopt;
}

// Splits the text at its first colon, finds the tag, then reads the rest by the tag's parameter
// kind. The result is built in a local and moved to `out` only on success, so a failed parse
// leaves the caller's action as it was.
Error Action::parse(std::string_view text, Action& out) {
  if (text.empty() || text[0] == ':') return Error::InvalidFormat;
  size_t colon = text.find(':');
  // Without a colon the length is npos, which takes the whole text as the name.
  std::string_view name = text.substr(0, colon);
  auto tag = tagFromName(name);
  // cursor_key is known by name but carries two sequences that have no text form to read, so it is
  // reported like an unknown action.
  if (!tag || *tag == ActionTag::cursor_key) return Error::InvalidAction;
  Action a;
  a.tag = *tag;
  ParamKind kind = paramKind(*tag);
  if (colon == std::string_view::npos) {
    if (kind == ParamKind::none) {
      out = std::move(a);
      return Error::None;
    }
    auto def = choiceDefault(*tag);
    // A missing parameter is an error unless the action has a default choice.
    if (!def) return Error::InvalidFormat;
    a.choice = *def;
    out = std::move(a);
    return Error::None;
  }
  // A colon after an action without a parameter is refused even when nothing follows, as in
  // "quit:".
  if (kind == ParamKind::none) return Error::InvalidFormat;
  std::string_view p = text.substr(colon + 1);
  switch (kind) {
    case ParamKind::none: case ParamKind::cursor_key: return Error::InvalidFormat;
    // Taken as written, with later colons kept: "text:a:b" stores "a:b". An empty parameter is
    // accepted, and escapes are not decoded here.
    case ParamKind::bytes: a.bytes = std::string(p); break;
    case ParamKind::choice: {
      auto c = findChoice(choices(*tag), p);
      // Two further spellings, stored as the numbers of "up" and "down", so format writes
      // "goto_split:top" back as "goto_split:up".
      if (!c && *tag == ActionTag::goto_split) {
        if (p == "top") c = 2;
        if (p == "bottom") c = 4;
      }
      if (!c) return Error::InvalidFormat;
      a.choice = *c;
      break;
    }
    case ParamKind::f32:
      if (parseFloat(p, a.number) != Error::None) return Error::InvalidFormat;
      break;
    case ParamKind::u64:
      if (parseInt(p, a.unsigned_, 10) != Error::None) return Error::InvalidFormat;
      break;
    case ParamKind::i16: {
      // Parsed at 16 bits so that the range is enforced, then widened into the member shared with
      // the 64-bit kind.
      int16_t v;
      if (parseInt(p, v, 10) != Error::None) return Error::InvalidFormat;
      a.integer = v;
      break;
    }
    case ParamKind::i64:
      if (parseInt(p, a.integer, 10) != Error::None) return Error::InvalidFormat;
      break;
    case ParamKind::write_file: {
      size_t comma = p.find(',');
      auto what = findChoice(kWriteWhat, p.substr(0, comma));
      if (!what) return Error::InvalidFormat;
      a.choice = *what;
      // The format may be left out: choice2 then stays 0, which is "plain".
      // "write_screen_file:copy" is therefore formatted as "write_screen_file:copy,plain".
      if (comma != std::string_view::npos) {
        auto fmt = findChoice(kWriteFormat, p.substr(comma + 1));
        if (!fmt) return Error::InvalidFormat;
        a.choice2 = *fmt;
      }
      break;
    }
    case ParamKind::resize_split: {
      size_t comma = p.find(',');
      // Both parts are required here. "resize_split:up,10" stores choice 0 and amount 10, and an
      // amount beyond 65535 does not fit the 16-bit variable.
      if (comma == std::string_view::npos) return Error::InvalidFormat;
      auto dir = findChoice(kResizeDir, p.substr(0, comma));
      uint16_t amount;
      if (!dir || parseInt(p.substr(comma + 1), amount, 10) != Error::None) return Error::InvalidFormat;
      a.choice = *dir;
      a.unsigned_ = amount;
      break;
    }
  }
  out = std::move(a);
  return Error::None;
}

// Writes the parameter even when it equals the default, so "new_split" comes back as
// "new_split:auto". Apart from cursor_key, the text follows the syntax parse reads.
std::string Action::format() const {
  std::string out(name(tag));
  ParamKind kind = paramKind(tag);
  if (kind == ParamKind::none) return out;
  out.push_back(':');
  switch (kind) {
    case ParamKind::none: break;
    case ParamKind::bytes: out += bytes; break;
    case ParamKind::cursor_key:
      // No text form exists for the two sequences; write them escaped so the text stays readable.
      writeEscapedString(bytes, out);
      out.push_back(',');
      writeEscapedString(bytes2, out);
      break;
    // The stored number is used unchecked; it must come from the list of this same tag, as parse
    // ensures.
    case ParamKind::choice: out += choices(tag)[choice]; break;
    case ParamKind::f32: {
      char buf[32];
      // Gives the shortest decimal text that reads back as the same float, independent of the
      // locale, so 1.5 is written as "1.5".
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, number);
      if (ec == std::errc())
        out.append(buf, p);
      else
        out += "(float)";
      break;
    }
    case ParamKind::u64: out += std::to_string(unsigned_); break;
    case ParamKind::i16: case ParamKind::i64: out += std::to_string(integer); break;
    case ParamKind::write_file:
      out += kWriteWhat[choice];
      out.push_back(',');
      out += kWriteFormat[choice2];
      break;
    case ParamKind::resize_split:
      out += kResizeDir[choice];
      out.push_back(',');
      out += std::to_string(unsigned_);
      break;
  }
  return out;
}

// Mixes in the tag and then the members its parameter kind uses, so actions that differ only in
// tag still feed different input. The 89 tags all fit the seven bits kept.
uint64_t Action::hash() const {
  Hasher h;
  h.add8(static_cast<uint8_t>(tag) & 0x7F);
  switch (paramKind(tag)) {
    case ParamKind::none: break;
    case ParamKind::bytes: h.add(bytes); break;
    case ParamKind::cursor_key:
      h.add(bytes);
      h.add(bytes2);
      break;
    case ParamKind::f32: {
      // The float is hashed by its bit pattern, copied out because reading it through an integer
      // pointer would be undefined.
      uint32_t bits;
      std::memcpy(&bits, &number, 4);
      h.add32(bits);
      break;
    }
    // Choices, integers, file writing and resizing share one branch. The members a tag does not
    // use are zero, so adding them does not separate equal actions.
    default:
      h.add8(choice);
      h.add8(choice2);
      h.add64(static_cast<uint64_t>(integer));
      h.add64(unsigned_);
      break;
  }
  return h.value();
}

}  // namespace corvath::config::Binding
