#pragma once
// Key bindings: triggers and key names, binding actions, binding sets with key sequences and
// chains, the named key tables of the keybind value, and the command-palette entries.
//
// Sets are built and changed only while a configuration is loaded or copied, by one thread;
// afterwards each consumer reads its own copy.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/config/errors.h"

namespace corvath::config {

// The physical keys, numbered as the key path and the hash use them: 0 "unidentified" to 175
// "paste".
using Key = uint32_t;
inline constexpr Key kKeyCount = 176;
std::string_view keyName(Key key);
std::optional<Key> keyFromExactName(std::string_view name);  // 1..175, exact bytes
// The case-insensitive lookup with the CamelCase rewrite (Enter, KeyA, ArrowUp).
std::optional<Key> physicalKeyFromName(std::string_view name);

// The full Unicode lower-case mapping: up to three code points, the unused ones 0.
std::array<uint32_t, 3> unicodeToLower(uint32_t cp);

namespace Binding {

struct Trigger {
  enum class Kind : uint32_t { physical = 0, unicode = 1, catch_all = 2 };
  Kind kind = Kind::physical;
  uint32_t key = 0;   // a Key or a code point
  uint16_t mods = 0;  // bits of mods:: (compound.h)

  uint64_t hash() const;
  bool eql(const Trigger& o) const;
  bool operator==(const Trigger& o) const { return eql(o); }
  // Modifiers joined with "+", then the key name or the character.
  std::string format() const;
};

std::optional<Trigger::Kind> legacyKeyFromName(std::string_view name, uint32_t& key);

// Parses one element of a trigger sequence (the text between ">"). InvalidFormat.
[[nodiscard]] Error parseTriggerElement(std::string_view text, Trigger& out);

enum class ActionTag : uint8_t {
  ignore, unbind, csi, esc, text, cursor_key, reset, copy_to_clipboard, paste_from_clipboard,
  paste_from_selection, copy_url_to_clipboard, copy_title_to_clipboard, increase_font_size,
  decrease_font_size, reset_font_size, set_font_size, search, search_selection, navigate_search,
  start_search, end_search, clear_screen, select_all, scroll_to_top, scroll_to_bottom,
  scroll_to_selection, scroll_to_row, scroll_page_up, scroll_page_down, scroll_page_fractional,
  scroll_page_lines, adjust_selection, jump_to_prompt, write_scrollback_file, write_screen_file,
  write_selection_file, new_window, new_tab, previous_tab, next_tab, last_tab, goto_tab, move_tab,
  move_tab_to_new_window, toggle_tab_overview, prompt_surface_title, prompt_tab_title,
  prompt_window_title, set_surface_title, set_tab_title, set_window_title, new_split, goto_split,
  goto_window, toggle_split_zoom, toggle_readonly, resize_split, equalize_splits,
  reset_window_size, inspector, show_gtk_inspector, show_on_screen_keyboard, open_config,
  reload_config, set_window_theme, close_surface, close_tab, close_window, close_all_windows,
  toggle_maximize, toggle_fullscreen, toggle_window_decorations, toggle_window_float_on_top,
  toggle_secure_input, toggle_mouse_reporting, toggle_command_palette, toggle_quick_terminal,
  toggle_visibility, toggle_background_opacity, check_for_updates, undo, redo, end_key_sequence,
  activate_key_table, activate_key_table_once, deactivate_key_table, deactivate_all_key_tables,
  quit, crash,
};
inline constexpr size_t kActionCount = 89;

// The parameter of an action. Only the members that the tag's parameter kind uses are set; the
// others keep their zero values, so equality and hashing may look at every member.
struct Action {
  ActionTag tag = ActionTag::ignore;
  std::string bytes;        // csi, esc, text, search, set_*_title, activate_key_table*; cursor_key normal
  std::string bytes2;       // cursor_key application
  uint8_t choice = 0;       // enumeration value; write_*_file "what"; resize_split direction
  uint8_t choice2 = 0;      // write_*_file format
  float number = 0;         // font sizes, scroll_page_fractional
  int64_t integer = 0;      // scroll_page_lines, jump_to_prompt, move_tab
  uint64_t unsigned_ = 0;   // scroll_to_row, goto_tab, resize_split amount

  static std::string_view name(ActionTag tag);
  bool operator==(const Action&) const = default;
  uint64_t hash() const;
  // The name, or name ":" parameter.
  std::string format() const;
  // InvalidAction for an unknown name (and cursor_key), InvalidFormat for a bad parameter.
  [[nodiscard]] static Error parse(std::string_view text, Action& out);
  static std::optional<ActionTag> tagFromName(std::string_view name);
  static bool hasParameter(ActionTag tag);
  // The names of an enumeration parameter, or empty.
  static const std::vector<std::string_view>& choices(ActionTag tag);
};

struct Flags {
  bool consumed = true;
  bool all = false;
  bool global = false;
  bool performable = false;
  bool operator==(const Flags&) const = default;
  uint8_t bits() const {
    return static_cast<uint8_t>(consumed | all << 1 | global << 2 | performable << 3);
  }
};

class Set;
struct SetPutter;

struct Leaf {
  Action action;
  Flags flags;
  bool operator==(const Leaf&) const = default;
};
struct LeafChained {
  std::vector<Action> actions;  // two or more, run in order
  Flags flags;
  bool operator==(const LeafChained&) const = default;
};
struct Leader {
  std::unique_ptr<Set> set;
  Leader() = default;
  explicit Leader(std::unique_ptr<Set> s) : set(std::move(s)) {}
  Leader(const Leader& o);
  Leader& operator=(const Leader& o);
  Leader(Leader&&) noexcept = default;
  Leader& operator=(Leader&&) noexcept = default;
  bool operator==(const Leader& o) const;
};
using Value = std::variant<Leaf, LeafChained, Leader>;

class Set {
 public:
  struct Entry {
    uint64_t hash;
    Trigger trigger;
    Value value;
  };

  Set() = default;
  // Copies drop the chain parent: a following "chain=" has nothing to extend.
  Set(const Set& o) : bindings_(o.bindings_), reverse_(o.reverse_) {}
  Set& operator=(const Set& o) {
    bindings_ = o.bindings_;
    reverse_ = o.reverse_;
    chain_parent_.reset();
    return *this;
  }
  Set(Set&& o) noexcept { *this = std::move(o); }
  Set& operator=(Set&& o) noexcept {
    bindings_ = std::move(o.bindings_);
    reverse_ = std::move(o.reverse_);
    chain_parent_ = o.chain_parent_;
    if (chain_parent_ && chain_parent_->set == &o) chain_parent_->set = this;
    o.chain_parent_.reset();
    return *this;
  }

  // Parses one binding ("flags:trigger>trigger=action" or "chain=action") and stores it; the set
  // is untouched by every parse error. InvalidFormat, InvalidAction.
  [[nodiscard]] Error parseAndPut(std::string_view text);
  void putFlags(const Trigger& t, const Action& a, Flags flags);
  void put(const Trigger& t, const Action& a) { putFlags(t, a, {}); }
  [[nodiscard]] Error appendChain(const Action& a);  // InvalidFormat without a chain parent
  void remove(const Trigger& t);
  void clear();

  const Entry* get(const Trigger& t) const;
  // The same with the trigger's hash already made, for a trigger looked up in several sets.
  const Entry* get(const Trigger& t, uint64_t hash) const;
  std::optional<Trigger> getReverse(const Action& a) const;
  const std::vector<Entry>& entries() const { return bindings_; }
  const std::vector<std::pair<Action, Trigger>>& reverseEntries() const { return reverse_; }
  size_t size() const { return bindings_.size(); }

  bool operator==(const Set& o) const {
    return bindings_.size() == o.bindings_.size() && reverse_ == o.reverse_ && entriesEqual(o);
  }

 private:
  friend struct SetPutter;
  bool entriesEqual(const Set& o) const;
  size_t findIndex(const Trigger& t) const { return findIndex(t, t.hash()); }
  size_t findIndex(const Trigger& t, uint64_t hash) const;
  void eraseAt(size_t i);
  void removeReverseFor(const Action& a);
  void setReverse(const Action& a, const Trigger& t);
  void fixupReverseForAction(const Action& a, const Trigger& t);

  // The leaf that the last successful put created, in this set or (after a key sequence) in a
  // nested set; a following "chain=" extends it. Cleared by every put and remove, so it never
  // outlives a change of the set it names.
  struct ChainParent {
    Set* set;
    size_t index;
  };

  std::vector<Entry> bindings_;
  std::vector<std::pair<Action, Trigger>> reverse_;
  std::optional<ChainParent> chain_parent_;
};

}  // namespace Binding

// The value of the keybind key: the root set, the named key tables and the table that received
// the last binding.
struct Keybinds {
  Binding::Set root;
  std::vector<std::pair<std::string, Binding::Set>> tables;
  std::optional<std::string> chain_target;

  void setDefaults();
  // One keybind value (present and not empty).
  [[nodiscard]] Error parseCLI(std::optional<std::string_view> value);
  const Binding::Set* getTable(std::string_view name) const;

  // Copies carry no chain target.
  Keybinds() = default;
  Keybinds(const Keybinds& o) : root(o.root), tables(o.tables) {}
  Keybinds& operator=(const Keybinds& o) {
    root = o.root;
    tables = o.tables;
    chain_target.reset();
    return *this;
  }
  Keybinds(Keybinds&&) noexcept = default;
  Keybinds& operator=(Keybinds&&) noexcept = default;
  bool operator==(const Keybinds& o) const { return root == o.root && tables == o.tables; }
};
inline constexpr size_t kDefaultBindingCount = 92;

struct CommandPaletteEntry {
  Binding::Action action;
  std::string title;
  std::string description;

  // What the embedding interface hands out for the entry.
  struct CForm {
    std::string action_key;  // the action's name
    std::string action;      // the action as configuration text
    std::string title;
    std::string description;
    bool operator==(const CForm&) const = default;
  };
  CForm cForm() const;
  bool operator==(const CommandPaletteEntry&) const = default;
};

struct CommandPaletteEntries {
  std::vector<CommandPaletteEntry> entries;
  std::vector<CommandPaletteEntry::CForm> cforms;  // same length, same order

  void setDefaults();
  [[nodiscard]] Error parseCLI(std::optional<std::string_view> value);
  bool operator==(const CommandPaletteEntries&) const = default;
};
inline constexpr size_t kDefaultPaletteEntryCount = 95;

// The parameter parsers of palette entries (field lists in place of the binding's compact
// forms). ValueRequired, InvalidValue.
[[nodiscard]] Error parsePaletteAction(std::string_view text, Binding::Action& out);

}  // namespace corvath::config
