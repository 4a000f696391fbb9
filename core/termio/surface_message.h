#pragma once
// The records of the app mailbox: `SurfaceMessage` (what the io thread and its stream handler
// tell a surface) and `AppMessage` (the main thread's mailbox entry, most of them wrapping a
// surface message). Each message owns the copies it carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvath::termio {

enum class ClipboardKind : uint8_t { standard = 0, selection = 1, primary = 2 };

// A program's password: kept on the heap only (so that a move hands over the bytes instead of
// copying them), and wiped whenever a copy is freed or replaced. Never formatted or logged.
class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string_view s) { assign(s); }  // NOLINT: assigned from views like a string
  SecretString(const SecretString& o) { assign(o.view()); }
  SecretString(SecretString&& o) noexcept : value_(std::move(o.value_)) { o.value_ = std::string(); }
  SecretString& operator=(const SecretString& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  SecretString& operator=(SecretString&& o) noexcept {
    if (this != &o) {
      wipe();
      value_ = std::move(o.value_);
      o.value_ = std::string();
    }
    return *this;
  }
  SecretString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  ~SecretString() { wipe(); }

  std::string_view view() const { return value_; }
  bool empty() const { return value_.empty(); }
  size_t size() const { return value_.size(); }

 private:
  void assign(std::string_view s);
  void wipe();
  std::string value_;
};

// The payloads of the surface messages, one per kind (defined here so that their member
// initialisers are complete before the message's own).
namespace surface_payload {
struct SetTitle {
  std::array<char, 256> title{};  // NUL-terminated; producers refuse more than 255 bytes
};
struct ReportTitle {
  uint8_t style = 0;  // csi_21_t
};
struct ResizeWindow {
  uint32_t grid = 0;  // rows in the low 16 bits, columns in the high 16 bits; 0 not given
};
struct SetMouseShape {
  uint32_t shape = 0;
};
struct ClipboardRead {
  ClipboardKind clipboard = ClipboardKind::standard;
};
// A kitty clipboard read (OSC 5522): the surface answers the program itself. `pw` is the
// program's secret, kept only to record a grant; it is never formatted or logged.
struct KittyClipboardRead {
  std::vector<std::string> mime_types;  // at most 4
  bool list_types = false;              // "." was asked
  std::string id;
  SecretString pw;
  std::string name;
  ClipboardKind clipboard = ClipboardKind::standard;
  bool granted = false;  // a read grant of `clipboard_grants` matched the password
  bool bel = false;      // the request ended with BEL
};
// A finished kitty clipboard write: every (MIME type, data) pair, aliases resolved.
struct KittyClipboardWrite {
  std::vector<std::pair<std::string, std::string>> contents;
  std::string id;
  SecretString pw;
  std::string name;
  ClipboardKind clipboard = ClipboardKind::standard;
  bool granted = false;
  bool bel = false;
};
struct ClipboardWrite {
  ClipboardKind clipboard = ClipboardKind::standard;
  std::string data;
};
struct ChildExited {
  uint32_t status = 0;  // the wait status
  uint64_t runtime_ms = 0;
};
struct DesktopNotification {
  std::array<char, 64> title{};
  std::array<char, 256> body{};
};
struct RendererHealth {
  uint8_t health = 0;  // 0 healthy, 1 unhealthy
};
struct PasswordInput {
  bool active = false;
};
struct ColorChange {
  enum class Target : uint8_t { palette, special, dynamic };
  Target target = Target::palette;
  uint16_t index = 0;  // palette index, special or dynamic colour number
  uint8_t r = 0, g = 0, b = 0;
};
struct SelectionScrollTick {
  bool active = false;
};
struct PwdChange {
  std::string path;
};
struct RingBell {};
struct ProgressReport {
  enum class State : uint8_t { remove, set, error, indeterminate, pause };
  State state = State::remove;
  std::optional<uint8_t> percent;
};
struct StartCommand {};
struct StopCommand {
  std::optional<int32_t> exit_code;
};
struct Scrollbar {
  uint64_t total = 0, offset = 0, len = 0;
};
struct SearchTotal {
  std::optional<uint64_t> total;
};
struct SearchSelected {
  std::optional<uint64_t> selected;
};
}  // namespace surface_payload

struct SurfaceMessage {
  enum class Kind : uint8_t {
    set_title = 0,
    report_title = 1,
    resize_window = 2,
    set_mouse_shape = 3,
    clipboard_read = 4,
    kitty_clipboard_read = 5,
    kitty_clipboard_write = 6,
    clipboard_write = 7,
    child_exited = 10,
    desktop_notification = 11,
    renderer_health = 12,
    password_input = 14,
    color_change = 15,
    selection_scroll_tick = 16,
    pwd_change = 17,
    ring_bell = 18,
    progress_report = 19,
    start_command = 20,
    stop_command = 21,
    scrollbar = 22,
    search_total = 23,
    search_selected = 24,
  };

  using SetTitle = surface_payload::SetTitle;
  using ReportTitle = surface_payload::ReportTitle;
  using ResizeWindow = surface_payload::ResizeWindow;
  using SetMouseShape = surface_payload::SetMouseShape;
  using ClipboardRead = surface_payload::ClipboardRead;
  using KittyClipboardRead = surface_payload::KittyClipboardRead;
  using KittyClipboardWrite = surface_payload::KittyClipboardWrite;
  using ClipboardWrite = surface_payload::ClipboardWrite;
  using ChildExited = surface_payload::ChildExited;
  using DesktopNotification = surface_payload::DesktopNotification;
  using RendererHealth = surface_payload::RendererHealth;
  using PasswordInput = surface_payload::PasswordInput;
  using ColorChange = surface_payload::ColorChange;
  using SelectionScrollTick = surface_payload::SelectionScrollTick;
  using PwdChange = surface_payload::PwdChange;
  using RingBell = surface_payload::RingBell;
  using ProgressReport = surface_payload::ProgressReport;
  using StartCommand = surface_payload::StartCommand;
  using StopCommand = surface_payload::StopCommand;
  using Scrollbar = surface_payload::Scrollbar;
  using SearchTotal = surface_payload::SearchTotal;
  using SearchSelected = surface_payload::SearchSelected;

  using Payload = std::variant<SetTitle, ReportTitle, ResizeWindow, SetMouseShape, ClipboardRead,
                               KittyClipboardRead, KittyClipboardWrite, ClipboardWrite, ChildExited,
                               DesktopNotification, RendererHealth, PasswordInput, ColorChange,
                               SelectionScrollTick, PwdChange, RingBell, ProgressReport, StartCommand,
                               StopCommand, Scrollbar, SearchTotal, SearchSelected>;
  Payload payload;

  Kind kind() const;
};

// kind name, then each field in record order separated by blanks: enumerations by name, numbers
// in decimal, true/false, "none" for an absent value, colours as #rrggbb, texts in double quotes
// with \\ \" \e and \xNN for other control bytes and bytes from 0x7F.
std::string formatSurfaceMessage(const SurfaceMessage& m);
std::string_view surfaceMessageName(SurfaceMessage::Kind kind);

struct AppMessage {
  enum class Kind : uint8_t { open_config = 0, new_window = 1, close = 2, quit = 3, surface_message = 4 };
  Kind kind = Kind::surface_message;
  // The surface the message is for (the app's own handle; never dereferenced by the mailbox),
  // and its id: a new surface made at a freed one's address has another id, so the freed one's
  // late messages are not taken for its own.
  const void* surface = nullptr;
  uint64_t surface_id = 0;
  bool flag = false;  // open_config's bool
  SurfaceMessage message;
};

}  // namespace corvath::termio
