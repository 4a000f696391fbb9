// Command-palette entries: the default entries and the parsing of one entry value.

#include "core/config/binding.h"
#include "core/config/values.h"
#include "core/support/log.h"

namespace corvath::config {

namespace {

// One row of the built-in table. The views point at string literals, which live as long as the
// program, so rows own nothing and the table can be constexpr. The action stays text here and
// becomes a Binding::Action when setDefaults runs.
struct DefaultEntry {
  std::string_view title;
  std::string_view action;  // in the binding's compact form
  std::string_view description;
};

// Rows become entries in this order. Actions are read by Binding::Action::parse, so parameters are
// written in its positional form, as in "write_screen_file:copy,vt", and not in the named form
// "action:copy,emit:vt" that parsePaletteAction takes for the same action. A new row must parse in
// the positional form, because setDefaults does not act on the result.
constexpr DefaultEntry kDefaults[] = {
    {"Change Tab Title…", "prompt_tab_title", "Prompt for a new title for the current tab."},
    {"Change Terminal Title…", "prompt_surface_title", "Prompt for a new title for the current terminal."},
    {"Change Window Title…", "prompt_window_title", "Prompt for a new title for the current window."},
    {"Check for Updates", "check_for_updates", "Check for updates to the application."},
    {"Clear Screen", "clear_screen", "Clear the screen and scrollback."},
    {"Close All Windows", "close_all_windows", "Close all windows."},
    {"Close Other Tabs", "close_tab:other", "Close all tabs in this window except the current one."},
    {"Close Tab", "close_tab:this", "Close the current tab."},
    {"Close Tabs to the Right", "close_tab:right", "Close every tab to the right of the current one."},
    {"Close Terminal", "close_surface", "Close the current terminal."},
    {"Close Window", "close_window", "Close the current window."},
    {"Copy Screen as ANSI Sequences to Temporary File and Copy Path", "write_screen_file:copy,vt", "Copy the screen contents as ANSI escape sequences to a temporary file and copy the path to the clipboard."},
    {"Copy Screen as ANSI Sequences to Temporary File and Open", "write_screen_file:open,vt", "Copy the screen contents as ANSI escape sequences to a temporary file and open it."},
    {"Copy Screen as ANSI Sequences to Temporary File and Paste Path", "write_screen_file:paste,vt", "Copy the screen contents as ANSI escape sequences to a temporary file and paste the path to the file."},
    {"Copy Screen as HTML to Temporary File and Copy Path", "write_screen_file:copy,html", "Copy the screen contents as HTML to a temporary file and copy the path to the clipboard."},
    {"Copy Screen as HTML to Temporary File and Open", "write_screen_file:open,html", "Copy the screen contents as HTML to a temporary file and open it."},
    {"Copy Screen as HTML to Temporary File and Paste Path", "write_screen_file:paste,html", "Copy the screen contents as HTML to a temporary file and paste the path to the file."},
    {"Copy Screen to Temporary File and Copy Path", "write_screen_file:copy,plain", "Copy the screen contents to a temporary file and copy the path to the clipboard."},
    {"Copy Screen to Temporary File and Open", "write_screen_file:open,plain", "Copy the screen contents to a temporary file and open it."},
    {"Copy Screen to Temporary File and Paste Path", "write_screen_file:paste,plain", "Copy the screen contents to a temporary file and paste the path to the file."},
    {"Copy Selection as ANSI Sequences to Clipboard", "copy_to_clipboard:vt", "Copy the selected text as ANSI escape sequences to the clipboard."},
    {"Copy Selection as ANSI Sequences to Temporary File and Copy Path", "write_selection_file:copy,vt", "Copy the selection as ANSI escape sequences to a temporary file and copy the path to the clipboard."},
    {"Copy Selection as ANSI Sequences to Temporary File and Open", "write_selection_file:open,vt", "Copy the selection as ANSI escape sequences to a temporary file and open it."},
    {"Copy Selection as ANSI Sequences to Temporary File and Paste Path", "write_selection_file:paste,vt", "Copy the selection as ANSI escape sequences to a temporary file and paste the path to the file."},
    {"Copy Selection as HTML to Clipboard", "copy_to_clipboard:html", "Copy the selected text as HTML to the clipboard."},
    {"Copy Selection as HTML to Temporary File and Copy Path", "write_selection_file:copy,html", "Copy the selection as HTML to a temporary file and copy the path to the clipboard."},
    {"Copy Selection as HTML to Temporary File and Open", "write_selection_file:open,html", "Copy the selection as HTML to a temporary file and open it."},
    {"Copy Selection as HTML to Temporary File and Paste Path", "write_selection_file:paste,html", "Copy the selection as HTML to a temporary file and paste the path to the file."},
    {"Copy Selection as Plain Text to Clipboard", "copy_to_clipboard:plain", "Copy the selected text as plain text to the clipboard."},
    {"Copy Selection to Temporary File and Copy Path", "write_selection_file:copy,plain", "Copy the selection to a temporary file and copy the path to the clipboard."},
    {"Copy Selection to Temporary File and Open", "write_selection_file:open,plain", "Copy the selection to a temporary file and open it."},
    {"Copy Selection to Temporary File and Paste Path", "write_selection_file:paste,plain", "Copy the selection to a temporary file and paste the path to the file."},
    {"Copy Terminal Title to Clipboard", "copy_title_to_clipboard", "Copy the terminal title to the clipboard. If the terminal title is not set this has no effect."},
    {"Copy to Clipboard", "copy_to_clipboard:mixed", "Copy the selected text to the clipboard in both plain and styled formats."},
    {"Copy URL to Clipboard", "copy_url_to_clipboard", "Copy the URL under the cursor to the clipboard."},
    {"Decrease Font Size", "decrease_font_size:1", "Decrease the font size by one point."},
    {"End Search", "end_search", "End the current search if any and hide any GUI elements."},
    {"Equalize Splits", "equalize_splits", "Give every split in the tab an equal share of the space."},
    {"Focus Split: Down", "goto_split:down", "Focus the split below the current one."},
    {"Focus Split: Left", "goto_split:left", "Focus the split to the left of the current one."},
    {"Focus Split: Next", "goto_split:next", "Focus the next split."},
    {"Focus Split: Previous", "goto_split:previous", "Focus the previous split."},
    {"Focus Split: Right", "goto_split:right", "Focus the split to the right of the current one."},
    {"Focus Split: Up", "goto_split:up", "Focus the split above the current one."},
    {"Focus Window: Next", "goto_window:next", "Focus the next window."},
    {"Focus Window: Previous", "goto_window:previous", "Focus the previous window."},
    {"Corvath", "text:\xF0\x9F\x90\xA6", "Put a little Corvath in your terminal."},
    {"Increase Font Size", "increase_font_size:1", "Increase the font size by one point."},
    {"Move Tab Left", "move_tab:-1", "Move the current tab one place to the left."},
    {"Move Tab Right", "move_tab:1", "Move the current tab one place to the right."},
    {"Move Tab to New Window", "move_tab_to_new_window", "Move the current tab into a new window."},
    {"New Tab", "new_tab", "Open a new tab."},
    {"New Window", "new_window", "Open a new window."},
    {"Next Search Result", "navigate_search:next", "Go to the next search result."},
    {"Open Config in New Terminal Window", "open_config:new_window", "Open the config file in a new window using $EDITOR or $VISUAL."},
    {"Open Config Using OS editor", "open_config:os_open", "Open the config file with the OS's default editor."},
    {"Paste from Clipboard", "paste_from_clipboard", "Paste the contents of the clipboard."},
    {"Paste from Selection", "paste_from_selection", "Paste the contents of the selection clipboard."},
    {"Previous Search Result", "navigate_search:previous", "Go to the previous search result."},
    {"Quit", "quit", "Quit the application."},
    {"Redo", "redo", "Redo the last undone action."},
    {"Reload Config", "reload_config", "Reload the configuration."},
    {"Reset Font Size", "reset_font_size", "Reset the font size to the configured size."},
    {"Reset Terminal", "reset", "Reset the terminal to its initial state."},
    {"Reset Window Size", "reset_window_size", "Reset the window to its default size."},
    {"Scroll Page Down", "scroll_page_down", "Scroll the screen down by one page."},
    {"Scroll Page Up", "scroll_page_up", "Scroll the screen up by one page."},
    {"Scroll to Bottom", "scroll_to_bottom", "Scroll to the bottom of the screen."},
    {"Scroll to Selection", "scroll_to_selection", "Scroll the screen to the selection."},
    {"Scroll to Top", "scroll_to_top", "Scroll to the top of the scrollback."},
    {"Search Selection", "search_selection", "Search for the selected text."},
    {"Select All", "select_all", "Select all text on the screen and in the scrollback."},
    {"Show On-Screen Keyboard", "show_on_screen_keyboard", "Show the on-screen keyboard."},
    {"Show the GTK Inspector", "show_gtk_inspector", "Show the GTK inspector."},
    {"Split Down", "new_split:down", "Split the terminal downwards."},
    {"Split Left", "new_split:left", "Split the terminal to the left."},
    {"Split Right", "new_split:right", "Split the terminal to the right."},
    {"Split Up", "new_split:up", "Split the terminal upwards."},
    {"Start Search", "start_search", "Start a search if one isn't already active."},
    {"Switch to Configured Appearance", "set_window_theme:config", "Use the configured application appearance for this session."},
    {"Switch to Dark Appearance", "set_window_theme:dark", "Use a dark application appearance for this session."},
    {"Switch to Light Appearance", "set_window_theme:light", "Use a light application appearance for this session."},
    {"Switch to System Appearance", "set_window_theme:system", "Use the system's application appearance for this session."},
    {"Toggle Background Opacity", "toggle_background_opacity", "Toggle the background opacity of a window that started transparent."},
    {"Toggle Float on Top", "toggle_window_float_on_top", "Toggle whether the window floats above other windows."},
    {"Toggle Fullscreen", "toggle_fullscreen", "Toggle fullscreen mode of the current window."},
    {"Toggle Inspector", "inspector:toggle", "Toggle the terminal inspector."},
    {"Toggle Maximize", "toggle_maximize", "Toggle whether the window is maximized."},
    {"Toggle Mouse Reporting", "toggle_mouse_reporting", "Toggle whether mouse events are reported to terminal applications."},
    {"Toggle Read-Only Mode", "toggle_readonly", "Toggle read-only mode for the current surface."},
    {"Toggle Secure Input", "toggle_secure_input", "Toggle secure keyboard input."},
    {"Toggle Split Zoom", "toggle_split_zoom", "Toggle the zoom of the current split."},
    {"Toggle Tab Overview", "toggle_tab_overview", "Toggle the overview of all tabs."},
    {"Toggle Window Decorations", "toggle_window_decorations", "Toggle the window decorations."},
    {"Undo", "undo", "Undo the last action."},
};
// The count is also declared outside this table, so adding or removing a row stops the build until
// that constant is changed with it.
static_assert(std::size(kDefaults) == kDefaultPaletteEntryCount);

// Returns v itself when it is not quoted, otherwise a view of the decoded text in storage. The
// caller must therefore keep both the source text and storage alive while it uses the result, and
// must look at ok first, since a quoted text that cannot be decoded still returns a view.
std::string_view unquoteMaybe(std::string_view v, std::string& storage, bool& ok) {
  ok = true;
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one; such a value is returned as it stands.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    ok = unquoteString(v, storage);
    return storage;
  }
  return v;
}

// Splits a field-list parameter ("name:value,name:value") and hands each field to f.
template <typename F>
Error forEachField(std::string_view text, F&& f) {
  // The iterator reports a bad item through err together with a true result, so err has to be
  // checked before item is used.
  CommaListIterator it(text);
  std::string_view item;
  Error err;
  while (it.next(item, err)) {
    // Whatever went wrong while splitting is reduced to InvalidValue here, while parseCLI passes
    // the splitter's error on unchanged.
    if (err != Error::None) return Error::InvalidValue;
    // Just the first colon separates, so a value may contain more of them: "normal:a:b" gives the
    // name normal and the value a:b.
    size_t colon = item.find(':');
    if (colon == std::string_view::npos) return Error::InvalidValue;
    std::string_view name = trimBlanks(item.substr(0, colon));
    // Belongs to one round of the loop. The value given to f may point into it, so f has to copy
    // or convert what it wants to keep, as the callbacks below do.
    std::string storage;
    bool ok;
    std::string_view value = unquoteMaybe(trimBlanks(item.substr(colon + 1)), storage, ok);
    if (!ok) return Error::InvalidValue;
    // Checked after unquoting, so a pair of quotes with nothing between them is refused just like
    // nothing at all. This is the one case reported as ValueRequired rather than InvalidValue.
    if (value.empty()) return Error::ValueRequired;
    // The first refusal ends the walk. Fields handled before it have already reached the
    // callback's variables, so callers return on an error without using them.
    if (Error e = f(name, value); e != Error::None) return e;
  }
  return Error::None;
}

// Turns a word into its position in the list, and that position is what gets stored in the action.
// For {"copy", "paste", "open"}, "open" gives 2. The order of the words at each call is therefore
// part of the stored value and must not be rearranged. The match is exact, including case, and an
// unknown word gives nullopt.
std::optional<uint8_t> indexOf(std::initializer_list<std::string_view> names, std::string_view v) {
  uint8_t i = 0;
  for (auto n : names) {
    if (n == v) return i;
    ++i;
  }
  return std::nullopt;
}

}  // namespace

// Reads an action as written in a palette entry. Actions with several parameters use named fields
// here, and the rest is handed to the binding parser. The result is built in a local and moved to
// out at the end, so out is unchanged when an error is returned.
Error parsePaletteAction(std::string_view text, Binding::Action& out) {
  size_t colon = text.find(':');
  // Without a colon, substr receives npos as its length and yields the whole text, so "quit" gives
  // the name quit and an empty parameter.
  std::string_view name = text.substr(0, colon);
  std::string_view param = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  auto tag = Binding::Action::tagFromName(name);
  if (!tag) return Error::InvalidValue;
  Binding::Action a;
  a.tag = *tag;
  if (!Binding::Action::hasParameter(*tag)) {
    // Tests the parameter and not the colon, so "quit:" is accepted like "quit", while "quit:x" is
    // refused.
    if (!param.empty()) return Error::InvalidValue;
    out = std::move(a);
    return Error::None;
  }
  switch (*tag) {
    case Binding::ActionTag::cursor_key: {
      std::optional<std::string> normal, application;
      // The fields may come in either order, and a repeated one replaces the earlier value. The
      // strings are copied because v may not outlive the callback.
      Error e = forEachField(param, [&](std::string_view n, std::string_view v) {
        if (n == "normal") normal = std::string(v);
        else if (n == "application") application = std::string(v);
        else return Error::InvalidValue;
        return Error::None;
      });
      if (e != Error::None) return e;
      // Both sequences have to be given; neither has a default or stands in for the other.
      if (!normal || !application) return Error::InvalidValue;
      a.bytes = *normal;
      a.bytes2 = *application;
      break;
    }
    case Binding::ActionTag::write_scrollback_file:
    case Binding::ActionTag::write_screen_file:
    case Binding::ActionTag::write_selection_file: {
      // For "action:copy,emit:vt", what becomes 0 and emit becomes 1, stored as choice and
      // choice2. The word order in the two lists below fixes these numbers, and the three file
      // actions share them.
      std::optional<uint8_t> what, emit;
      Error e = forEachField(param, [&](std::string_view n, std::string_view v) {
        if (n == "action") what = indexOf({"copy", "paste", "open"}, v);
        else if (n == "emit") emit = indexOf({"plain", "vt", "html"}, v);
        else return Error::InvalidValue;
        // Checks the optional that this field has just set, so an unknown word such as
        // "action:print" stops at once instead of showing up later as a missing field.
        return (n == "action" ? what : emit) ? Error::None : Error::InvalidValue;
      });
      if (e != Error::None) return e;
      // Reached when the fields present were valid but one was left out. Both are required in this
      // form.
      if (!what || !emit) return Error::InvalidValue;
      a.choice = *what;
      a.choice2 = *emit;
      break;
    }
    case Binding::ActionTag::resize_split: {
      // The two fields are named by position, "0" for the direction and "1" for the amount. For
      // "resize_split:0:left,1:10" the parameter is "0:left,1:10", which gives dir 2 and amount
      // 10.
      std::optional<uint8_t> dir;
      std::optional<uint16_t> amount;
      Error e = forEachField(param, [&](std::string_view n, std::string_view v) {
        if (n == "0") {
          dir = indexOf({"up", "down", "left", "right"}, v);
          return dir ? Error::None : Error::InvalidValue;
        }
        if (n == "1") {
          uint16_t x;
          // Any failure to read the number is reported as InvalidValue, so the caller does not see
          // parseInt's own error.
          if (parseInt(v, x) != Error::None) return Error::InvalidValue;
          amount = x;
          return Error::None;
        }
        return Error::InvalidValue;
      });
      if (e != Error::None) return e;
      // An amount of 0 passes this test, because the optional is asked whether it holds a value
      // and not what the value is.
      if (!dir || !amount) return Error::InvalidValue;
      a.choice = *dir;
      a.unsigned_ = *amount;
      break;
    }
    default: {
      // Every other parameter reads as in a binding, but must be given.
      if (colon == std::string_view::npos) return Error::InvalidValue;
      // Gets the full text, name included, because this parser splits off the name itself. Its
      // specific errors are reduced to InvalidValue, in line with the other branches.
      if (Binding::Action::parse(text, a) != Error::None) return Error::InvalidValue;
      break;
    }
  }
  out = std::move(a);
  return Error::None;
}

// Puts together the form kept in cforms: the bare action name, the complete action as text, then
// title and description. It reads the entry's own members, so it has to be called while they still
// hold their values.
CommandPaletteEntry::CForm CommandPaletteEntry::cForm() const {
  return {std::string(Binding::Action::name(action.tag)), action.format(), title, description};
}

// Replaces whatever was there, user entries included. Both lists are emptied and refilled
// together, because an entry and its C form are matched by having the same index.
void CommandPaletteEntries::setDefaults() {
  entries.clear();
  cforms.clear();
  for (const auto& d : kDefaults) {
    CommandPaletteEntry e;
    // Uses the binding parser and not parsePaletteAction, as the table holds positional
    // parameters.
    [[maybe_unused]] Error err = Binding::Action::parse(d.action, e.action);
    e.title = d.title;
    e.description = d.description;
    // Must come before the move in the next statement, which may leave the title and description
    // of e empty.
    cforms.push_back(e.cForm());
    entries.push_back(std::move(e));
  }
}

// Handles one setting of the key. No value restores the defaults, "clear" empties the list, and
// anything else adds a single entry after the existing ones. Since the lists are touched after
// every check has passed, a refused value leaves them as they were.
Error CommandPaletteEntries::parseCLI(std::optional<std::string_view> value) {
  if (!value || value->empty()) {
    log::info("config", "config has 'command-palette-entry =', using default entries");
    setDefaults();
    return Error::None;
  }
  // Compared with the whole value before any splitting. Treated as a field it would be refused,
  // because it has no colon.
  if (*value == "clear") {
    log::info("config", "config has 'command-palette-entry = clear', all command entries cleared");
    entries.clear();
    cforms.clear();
    return Error::None;
  }
  // Optionals separate "not given" from "given but empty": a missing title is an error further
  // down, whereas a missing description becomes an empty string.
  std::optional<std::string> title, description;
  std::optional<Binding::Action> action;
  // Commas separate the fields of the entry, and some actions use commas too. Written without
  // quotes, "action:write_screen_file:action:copy,emit:vt" is cut at the comma, so the action is
  // parsed without its emit part and refused.
  CommaListIterator it(*value);
  std::string_view field;
  Error err;
  while (it.next(field, err)) {
    if (err != Error::None) return err;
    // The first colon ends the field name, which leaves later ones to the action:
    // "action:new_split:down" gives the name action and the value new_split:down.
    size_t colon = field.find(':');
    // An empty field, for example between two commas, makes the whole entry invalid instead of
    // being skipped.
    if (field.empty() || colon == std::string_view::npos) return Error::InvalidValue;
    std::string_view name = trimBlanks(field.substr(0, colon));
    // May hold the text that v points at and is gone after this round, so each branch copies or
    // parses v before the next field is read.
    std::string storage;
    bool ok;
    std::string_view v = unquoteMaybe(trimBlanks(field.substr(colon + 1)), storage, ok);
    if (!ok) return Error::InvalidValue;
    if (name == "title") {
      title = std::string(v);
    } else if (name == "description") {
      description = std::string(v);
    } else if (name == "action") {
      Binding::Action a;
      // Parsed right away, so a bad action ends the entry with the error from parsePaletteAction
      // even if later fields are fine.
      if (Error e = parsePaletteAction(v, a); e != Error::None) return e;
      // A field given twice is not an error; the later one replaces the earlier, for title and
      // description as well.
      action = std::move(a);
    } else {
      return Error::InvalidValue;
    }
  }
  // Title and action are both required. "title:T,action:quit" passes and gets an empty
  // description, while "title:T" alone is refused. The check also has to come before the optionals
  // are dereferenced below.
  if (!title || !action) return Error::InvalidValue;
  CommandPaletteEntry e{std::move(*action), std::move(*title), description.value_or("")};
  // As in setDefaults, the C form is taken before the entry is moved away, and the two are
  // appended together so that their indexes keep matching.
  cforms.push_back(e.cForm());
  entries.push_back(std::move(e));
  return Error::None;
}

}  // namespace corvath::config
