/*
 * Holds and erases the secret bytes of a password, and turns a surface message into one line of
 * printable text. formatSurfaceMessage starts the line with the name for the message's kind, then
 * visits the payload with a Formatter that appends the fields to the same string. The field
 * helpers put a blank before what they add, so fields need no separator logic of their own. The
 * kind is not stored in the message: it is derived from which alternative the payload variant
 * holds, so the order of the variant and the order of the table in kind() must agree.
 */
#include "core/termio/surface_message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/terminal/osc/mouse_shape.h"

namespace corvath::termio {

// The old bytes are zeroed before reserve, because growing frees the old buffer. Reserving before
// the copy means the new bytes land in one buffer and are not left behind in a smaller one. `s`
// must not view this object's own value, which is already gone when it is read.
void SecretString::assign(std::string_view s) {
  wipe();
  // Past the short-string buffer: the bytes live only on the heap.
  value_.reserve(std::max<size_t>(s.size(), 32));
  value_.assign(s);
}

void SecretString::wipe() {
  // Volatile stores are kept even when the buffer is about to be freed; plain ones could be
  // dropped as dead writes.
  volatile char* p = value_.data();
  // Runs to the capacity, not the size, so bytes past the current end are cleared as well.
  for (size_t i = 0; i < value_.capacity(); ++i) p[i] = 0;
  value_.clear();
}

namespace {

using M = SurfaceMessage;

// Appends a blank and the quoted text. Escaping works on bytes, not characters: a newline becomes
// \x0A, and the two UTF-8 bytes of "é" become \xC3\xA9, so the result is printable ASCII whatever
// the input holds.
void text(std::string& out, std::string_view s) {
  out += " \"";
  // Unsigned, so that bytes from 0x80 compare as large values and print as two hex digits instead
  // of a sign-extended number.
  for (const unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Views a fixed array up to its first NUL, or all N characters if there is none. Nothing is
// copied, so the view is valid only as long as the array.
template <size_t N>
std::string_view cstr(const std::array<char, N>& a) {
  return {a.data(), strnlen(a.data(), N)};
}

void word(std::string& out, std::string_view w) {
  out += ' ';
  out += w;
}

void number(std::string& out, uint64_t v) { word(out, std::to_string(v)); }
void boolean(std::string& out, bool v) { word(out, v ? "true" : "false"); }

std::string_view clipboardName(ClipboardKind k) {
  switch (k) {
    case ClipboardKind::standard: return "standard";
    case ClipboardKind::selection: return "selection";
    case ClipboardKind::primary: return "primary";
  }
  // Reached only by a value outside the enumeration.
  return "standard";
}

// One overload per payload alternative: std::visit does not compile if one is missing, so a new
// message kind has to be given its format here. Payloads without fields add nothing, which leaves
// the bare kind name.
struct Formatter {
  std::string& out;
  void operator()(const M::SetTitle& p) { text(out, cstr(p.title)); }
  void operator()(const M::ReportTitle&) { word(out, "csi_21_t"); }
  // The packed value is printed as it is: 24 rows and 80 columns give 80 * 65536 + 24 = 5242904.
  void operator()(const M::ResizeWindow& p) { number(out, p.grid); }
  void operator()(const M::SetMouseShape& p) {
    // The shape arrives as a plain number, so it is range-checked before the cast; a larger value
    // is printed in decimal.
    if (p.shape <= static_cast<uint32_t>(MouseShape::zoom_out))
      word(out, mouseShapeName(static_cast<MouseShape>(p.shape)));
    else
      number(out, p.shape);
  }
  void operator()(const M::ClipboardRead& p) { word(out, clipboardName(p.clipboard)); }
  // The password is a secret: only whether there is one.
  void operator()(const M::KittyClipboardRead& p) {
    word(out, clipboardName(p.clipboard));
    // The list has no count: the bare words "." and "id" that follow cannot be mistaken for MIME
    // types, which are always quoted.
    for (const std::string& m : p.mime_types) text(out, m);
    if (p.list_types) word(out, ".");
    word(out, "id");
    text(out, p.id);
    word(out, "name");
    text(out, p.name);
    boolean(out, !p.pw.empty());
    boolean(out, p.granted);
  }
  void operator()(const M::KittyClipboardWrite& p) {
    word(out, clipboardName(p.clipboard));
    // Pairs are written flat, MIME type then data, up to the bare word "id"; the data is written
    // in full, so the line grows with it.
    for (const auto& [mime, data] : p.contents) {
      text(out, mime);
      text(out, data);
    }
    word(out, "id");
    text(out, p.id);
    word(out, "name");
    text(out, p.name);
    boolean(out, !p.pw.empty());
    boolean(out, p.granted);
  }
  void operator()(const M::ClipboardWrite& p) {
    word(out, clipboardName(p.clipboard));
    text(out, p.data);
  }
  void operator()(const M::ChildExited& p) {
    number(out, p.status);
    number(out, p.runtime_ms);
  }
  void operator()(const M::DesktopNotification& p) {
    text(out, cstr(p.title));
    text(out, cstr(p.body));
  }
  void operator()(const M::RendererHealth& p) { word(out, p.health == 0 ? "healthy" : "unhealthy"); }
  void operator()(const M::PasswordInput& p) { boolean(out, p.active); }
  void operator()(const M::ColorChange& p) {
    // Indexed by the enumerator's value, so the names must keep the order of Target. Palette entry
    // 1 set to 255, 128, 0 gives `palette 1 #ff8000`.
    static constexpr std::string_view names[] = {"palette", "special", "dynamic"};
    word(out, names[static_cast<size_t>(p.target)]);
    number(out, p.index);
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", p.r, p.g, p.b);
    word(out, buf);
  }
  void operator()(const M::SelectionScrollTick& p) { boolean(out, p.active); }
  void operator()(const M::PwdChange& p) { text(out, p.path); }
  void operator()(const M::RingBell&) {}
  void operator()(const M::ProgressReport& p) {
    // Same order as State, for the same reason. An absent percent prints "none", which keeps it
    // apart from a reported 0.
    static constexpr std::string_view names[] = {"remove", "set", "error", "indeterminate", "pause"};
    word(out, names[static_cast<size_t>(p.state)]);
    if (p.percent)
      number(out, *p.percent);
    else
      word(out, "none");
  }
  void operator()(const M::StartCommand&) {}
  void operator()(const M::StopCommand& p) {
    // Converted as a signed number: through number(), which takes uint64_t, an exit code of -1
    // would print as 18446744073709551615.
    if (p.exit_code)
      word(out, std::to_string(*p.exit_code));
    else
      word(out, "none");
  }
  void operator()(const M::Scrollbar& p) {
    number(out, p.total);
    number(out, p.offset);
    number(out, p.len);
  }
  void optional(const std::optional<uint64_t>& v) {
    if (v)
      number(out, *v);
    else
      word(out, "none");
  }
  void operator()(const M::SearchTotal& p) { optional(p.total); }
  void operator()(const M::SearchSelected& p) { optional(p.selected); }
};

}  // namespace

SurfaceMessage::Kind SurfaceMessage::kind() const {
  // Kind values have gaps (8, 9 and 13 are unused), so the variant index cannot be cast to Kind:
  // ChildExited is alternative 8 but kind 10.
  static constexpr Kind kinds[] = {
      Kind::set_title,       Kind::report_title,    Kind::resize_window,
      Kind::set_mouse_shape, Kind::clipboard_read,  Kind::kitty_clipboard_read,
      Kind::kitty_clipboard_write, Kind::clipboard_write,
      Kind::child_exited,    Kind::desktop_notification, Kind::renderer_health,
      Kind::password_input,  Kind::color_change,    Kind::selection_scroll_tick,
      Kind::pwd_change,      Kind::ring_bell,       Kind::progress_report,
      Kind::start_command,   Kind::stop_command,    Kind::scrollbar,
      Kind::search_total,    Kind::search_selected,
  };
  // Catches a missing or extra entry, but not two entries in the wrong order.
  static_assert(std::size(kinds) == std::variant_size_v<Payload>);
  return kinds[payload.index()];
}

std::string_view surfaceMessageName(SurfaceMessage::Kind kind) {
  switch (kind) {
    case M::Kind::set_title: return "set_title";
    case M::Kind::report_title: return "report_title";
    case M::Kind::resize_window: return "resize_window";
    case M::Kind::set_mouse_shape: return "set_mouse_shape";
    case M::Kind::clipboard_read: return "clipboard_read";
    case M::Kind::kitty_clipboard_read: return "kitty_clipboard_read";
    case M::Kind::kitty_clipboard_write: return "kitty_clipboard_write";
    case M::Kind::clipboard_write: return "clipboard_write";
    case M::Kind::child_exited: return "child_exited";
    case M::Kind::desktop_notification: return "desktop_notification";
    case M::Kind::renderer_health: return "renderer_health";
    case M::Kind::password_input: return "password_input";
    case M::Kind::color_change: return "color_change";
    case M::Kind::selection_scroll_tick: return "selection_scroll_tick";
    case M::Kind::pwd_change: return "pwd_change";
    case M::Kind::ring_bell: return "ring_bell";
    case M::Kind::progress_report: return "progress_report";
    case M::Kind::start_command: return "start_command";
    case M::Kind::stop_command: return "stop_command";
    case M::Kind::scrollbar: return "scrollbar";
    case M::Kind::search_total: return "search_total";
    case M::Kind::search_selected: return "search_selected";
  }
  // For numbers that name no enumerator, such as 8 or 13.
  return "unknown";
}

// A StopCommand with exit code 1 gives `stop_command 1`; without an exit code it gives
// `stop_command none`.
std::string formatSurfaceMessage(const SurfaceMessage& m) {
  std::string out(surfaceMessageName(m.kind()));
  std::visit(Formatter{out}, m.payload);
  return out;
}

}  // namespace corvath::termio
