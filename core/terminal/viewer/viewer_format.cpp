// The one-line log forms of notifications and viewer actions: the type name, then the tag and
// its payload in braces. Byte strings from the peer are written as lists of byte values, so a
// form never carries a control byte of its own; command texts are the viewer's own.

#include <string>

#include "core/terminal/viewer/viewer.h"

namespace corvath::viewer {
namespace {

// Builds the log text of viewer actions and control notifications piece by piece in a `Writer`.
// The helpers return false at the first failed write and their callers pass that on, so after a
// false result the writer may hold part of a line. Both `format` methods choose the payload by tag
// and then close the brace; a payload of named values goes through `writeFields`, which prints the
// records made by `num` and `bytes` in the order given.
std::string_view trimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  // A non-blank character exists at `b`, so the search from the end cannot fail. For " ab\n", `b`
  // is 1 and the last match 2, which gives length 2.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool writeNumber(Writer& w, uint64_t v) { return w.write(std::to_string(v)); }

bool writeBytes(Writer& w, std::string_view s) {
  if (!w.write("{ ")) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && !w.write(", ")) return false;
    // Plain `char` may be signed; without the cast, byte 233 would become -23 and then a huge
    // unsigned number.
    if (!writeNumber(w, static_cast<uint8_t>(s[i]))) return false;
  }
  return w.write(" }");
}

// Writes ".{ .a = 1, .b = { ... } }" from fields given as (name, number or bytes).
struct Field {
  std::string_view name;
  // Selects which of the two values below is printed; `num` and `bytes` leave the other one zero
  // or empty.
  bool is_number;
  uint64_t number;
  std::string_view bytes;
};

bool writeFields(Writer& w, std::initializer_list<Field> fields) {
  if (!w.write(".{")) return false;
  bool first = true;
  for (const Field& f : fields) {
    // The separator goes ahead of the name, so no trailing comma has to be removed: id 3 with name
    // "a" gives ".{ .id = 3, .name = { 97 } }".
    if (!w.write(first ? " ." : ", .") || !w.write(f.name) || !w.write(" = ")) return false;
    first = false;
    if (!(f.is_number ? writeNumber(w, f.number) : writeBytes(w, f.bytes))) return false;
  }
  return w.write(" }");
}

Field num(std::string_view name, uint64_t v) { return {name, true, v, {}}; }
Field bytes(std::string_view name, std::string_view v) { return {name, false, 0, v}; }

}  // namespace

bool writeQuotedString(Writer& w, std::string_view s) {
  return w.write("\"") && w.write(s) && w.write("\"");
}

bool Viewer::Action::format(Writer& w) const {
  // Indexed by the tag's numeric value, so the order must match `Action::Tag`, and a new tag needs
  // its name here or the lookup runs past the array.
  static constexpr std::string_view kNames[] = {"exit", "command", "windows", "active_window"};
  if (!w.write("terminal.vesk.viewer.Viewer.Action{ .") ||
      !w.write(kNames[static_cast<size_t>(tag)]) || !w.write(" = "))
    return false;
  bool ok = true;
  switch (tag) {
    case Tag::exit:
      ok = w.write("void");
      break;
    case Tag::command:
      // Command texts end in a line feed, which would break the one-line form.
      ok = writeQuotedString(w, trimBlanks(command));
      break;
    case Tag::windows:
      ok = w.write("[") && writeNumber(w, windows.size()) && w.write(" windows]");
      break;
    case Tag::active_window:
      ok = writeNumber(w, window_id);
      break;
  }
  return ok && w.write(" }");
}

}  // namespace corvath::viewer

namespace corvath::control {

// The field helpers sit in an unnamed namespace inside `viewer` and can be named only from this
// source file, so this definition has to stay beside them although its class belongs to another
// namespace.
bool Notification::format(Writer& w) const {
  using viewer::num;
  using viewer::bytes;
  if (!w.write("terminal.vesk.control.Notification{ .") || !w.write(tagName(tag)) || !w.write(" = "))
    return false;
  bool ok = true;
  switch (tag) {
    case Tag::enter:
    case Tag::exit:
    case Tag::sessions_changed:
      ok = w.write("void");
      break;
    case Tag::block_end:
    case Tag::block_err:
      ok = viewer::writeQuotedString(w, viewer::trimBlanks(text));
      break;
    case Tag::output:
      ok = viewer::writeFields(w, {num("pane_id", pane_id), bytes("data", data)});
      break;
    case Tag::session_changed:
      ok = viewer::writeFields(w, {num("id", id), bytes("name", name)});
      break;
    case Tag::layout_change:
      ok = viewer::writeFields(w, {num("window_id", window_id), bytes("layout", layout),
                                   bytes("visible_layout", visible_layout),
                                   bytes("raw_flags", raw_flags)});
      break;
    case Tag::window_add:
    case Tag::window_close:
      ok = viewer::writeFields(w, {num("id", id)});
      break;
    case Tag::window_renamed:
      ok = viewer::writeFields(w, {num("id", id), bytes("name", name)});
      break;
    case Tag::window_pane_changed:
      ok = viewer::writeFields(w, {num("window_id", window_id), num("pane_id", pane_id)});
      break;
    case Tag::session_window_changed:
      ok = viewer::writeFields(w, {num("session_id", session_id), num("window_id", window_id)});
      break;
    case Tag::client_detached:
      ok = viewer::writeFields(w, {bytes("client", client)});
      break;
    case Tag::client_session_changed:
      ok = viewer::writeFields(w, {bytes("client", client), num("session_id", session_id),
                                   bytes("name", name)});
      break;
  }
  return ok && w.write(" }");
}

}  // namespace corvath::control
