// The vendor commands of the OSC parser: OSC 9 (desktop notification and the ConEmu forms) and
// OSC 1337.

#include <array>
#include <charconv>

#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Tag = OscCommand::Tag;

// A ConEmu sleep is capped so that a program cannot stall its reader for long.
constexpr uint16_t kConemuSleepMaxMs = 10000;
// Used when the sleep time is empty, is not made of digits or does not fit 16 bits.
constexpr uint16_t kConemuSleepDefaultMs = 100;

// The keys OSC 1337 knows; only CurrentDir and Copy do anything here.
constexpr std::array<std::string_view, 36> kOsc1337Keys = {
    "AddAnnotation", "AddHiddenAnnotation", "Block", "Button", "ClearCapturedOutput",
    "ClearScrollback", "Copy", "CopyToClipboard", "CurrentDir", "CursorShape", "Custom",
    "Disinter", "EndCopy", "File", "FileEnd", "FilePart", "HighlightCursorLine", "MultipartFile",
    "OpenURL", "PopKeyLabels", "PushKeyLabels", "RemoteHost", "ReportCellSize", "ReportVariable",
    "RequestAttention", "RequestUpload", "SetBackgroundImageFile", "SetBadgeFormat", "SetColors",
    "SetKeyLabel", "SetMark", "SetProfile", "SetUserVar", "ShellIntegrationVersion", "StealFocus",
    "UnicodeVersion",
};
// The bounds come from the table: "Copy" and "File" have 4 letters, "ShellIntegrationVersion" has
// 23. A new key outside this range would be refused before the table is searched, so adjust them
// together.
constexpr size_t kOsc1337MinKey = 4;
constexpr size_t kOsc1337MaxKey = 23;

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The whole text has to be a number that fits T. Trailing characters or an overflow give nullopt,
// never a partial or clipped value: "70000" fails for uint16_t.
template <typename T>
std::optional<T> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  T v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Allows no sign or space. The length is not limited, so a text that passes can still overflow in
// decimal().
bool isDecimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The first few bytes pick a ConEmu form, and a payload that fits none becomes a notification
// showing it whole, so "6" is a message while "6;m" is a macro. Forms that keep a text need room
// for its NUL and are dropped without it; the others skip that step.
OscCommand* OscParser::parseOsc9() noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  const size_t n = p.size();
  // skip is the length of the prefix before the text, 2 for "2;box" and 3 for "11;note". The view
  // is taken from payload() after terminateText(), not from the earlier p; keep that order.
  auto text = [&](Tag tag, size_t skip) -> OscCommand* {
    if (!terminateText()) return invalidate();
    command_.tag = tag;
    command_.conemu_text = payload().substr(skip);
    return &command_;
  };
  auto notification = [&]() -> OscCommand* {
    if (!terminateText()) return invalidate();
    command_.tag = Tag::show_desktop_notification;
    command_.show_desktop_notification = {std::string_view{}, payload()};
    return &command_;
  };
  if (n == 0) return notification();
  const char a = p[0];
  // With a single byte, b is NUL and matches none of the comparisons below, so they need no length
  // check of their own.
  const char b = n >= 2 ? p[1] : '\0';
  switch (a) {
    case '1':
      if (b == '2') {
        command_.tag = Tag::semantic_prompt;
        command_.semantic_prompt = {SemanticPromptAction::fresh_line_new_prompt, {}};
        return &command_;
      }
      if (b == ';') {
        const std::string_view rest = p.substr(2);
        uint16_t ms = kConemuSleepDefaultMs;
        if (isDecimal(rest)) {
          // The cap is applied after the conversion: 12345 becomes 10000, but 70000 fails to
          // convert and keeps the default.
          if (auto v = decimal<uint16_t>(rest)) ms = std::min(*v, kConemuSleepMaxMs);
        }
        command_.tag = Tag::conemu_sleep;
        command_.conemu_sleep = {ms};
        return &command_;
      }
      if (b == '0') {
        if (n == 2) {
          command_.tag = Tag::conemu_xterm_emulation;
          command_.conemu_xterm_emulation = {true, true};
          return &command_;
        }
        // n is at least 3 here, so p[2] exists; the second test protects p[3] and makes "10;" a
        // notification.
        if (p[2] != ';' || n < 4) return notification();
        OscCommand::ConemuXtermEmulation e;
        // Only this one character counts, so "10;1xyz" is the same as "10;1".
        switch (p[3]) {
          case '0':
            e = {false, false};
            break;
          case '1':
            e = {true, true};
            break;
          case '2':
            e = {std::nullopt, false};
            break;
          case '3':
            e = {std::nullopt, true};
            break;
          default:
            return notification();
        }
        command_.tag = Tag::conemu_xterm_emulation;
        command_.conemu_xterm_emulation = e;
        return &command_;
      }
      if (b == '1' && n >= 3 && p[2] == ';') return text(Tag::conemu_comment, 3);
      return notification();
    case '2':
      if (b == ';') return text(Tag::conemu_show_message_box, 2);
      return notification();
    case '3':
      if (b != ';') return notification();
      // An empty title asks for a reset. It carries no text, so no NUL is needed.
      if (n == 2) {
        command_.tag = Tag::conemu_change_tab_title;
        command_.conemu_change_tab_title = {true, {}};
        return &command_;
      }
      if (!terminateText()) return invalidate();
      command_.tag = Tag::conemu_change_tab_title;
      command_.conemu_change_tab_title = {false, payload().substr(2)};
      return &command_;
    case '4': {
      if (b != ';' || n < 3) return notification();
      using PS = OscCommand::ProgressState;
      OscCommand::ConemuProgressReport r;
      switch (p[2]) {
        case '0':
          r = {PS::remove, std::nullopt};
          break;
        case '1':
          // Starts at 0, so a plain "4;1" reports 0 percent, while error and pause without a
          // number report none.
          r = {PS::set, 0};
          break;
        case '2':
          r = {PS::error, std::nullopt};
          break;
        case '3':
          r = {PS::indeterminate, std::nullopt};
          break;
        case '4':
          r = {PS::pause, std::nullopt};
          break;
        default:
          return notification();
      }
      // A number after remove or indeterminate is ignored. Without a ";" here, as in "4;1x", the
      // value chosen above stays.
      if (r.state != PS::remove && r.state != PS::indeterminate && n > 3 && p[3] == ';') {
        const std::string_view rest = p.substr(4);
        std::optional<uint64_t> v = isDecimal(rest) ? decimal<uint64_t>(rest) : std::nullopt;
        // The cap comes before the narrowing: 420 becomes 100, whereas casting first would give
        // 164. An unreadable number also replaces the initial 0 with no value.
        r.progress = v ? std::optional<uint8_t>(static_cast<uint8_t>(std::min<uint64_t>(*v, 100)))
                       : std::nullopt;
      }
      command_.tag = Tag::conemu_progress_report;
      command_.conemu_progress_report = r;
      return &command_;
    }
    case '5':
      command_.tag = Tag::conemu_wait_input;
      return &command_;
    case '6':
      if (b == ';') return text(Tag::conemu_guimacro, 2);
      return notification();
    case '7':
      if (b == ';') return text(Tag::conemu_run_process, 2);
      return notification();
    case '8':
      if (b == ';') return text(Tag::conemu_output_environment_variable, 2);
      return notification();
    case '9':
      if (b != ';') return notification();
      if (!terminateText()) return invalidate();
      command_.tag = Tag::report_pwd;
      command_.report_pwd.value = payload().substr(2);
      return &command_;
    default:
      return notification();
  }
}

OscCommand* OscParser::parseOsc1337() noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  const std::string_view p = payload();
  // Splits at the first "=", so base64 padding stays in the value: "Copy=:aGk=" gives ":aGk=".
  // Without "=" the key is the whole payload and value stays unset.
  const size_t eq = p.find('=');
  const std::string_view key = p.substr(0, eq);
  std::optional<std::string_view> value;
  if (eq != std::string_view::npos) {
    buf_[eq] = 0;  // the key becomes a NUL-terminated text too
    value = p.substr(eq + 1);
  }
  if (key.size() < kOsc1337MinKey || key.size() > kOsc1337MaxKey) return nullptr;
  // Holds the table's spelling, so the comparisons below can be exact even when "currentdir" was
  // sent. It stays empty for an unknown key and then matches neither.
  std::string_view known;
  for (std::string_view k : kOsc1337Keys) {
    if (equalsIgnoringCase(key, k)) {
      known = k;
      break;
    }
  }
  if (known == "CurrentDir") {
    if (!value || value->empty()) return nullptr;
    command_.tag = Tag::report_pwd;
    command_.report_pwd.value = *value;
    return &command_;
  }
  if (known == "Copy") {
    // The data must follow a ":" directly, since nothing between "=" and ":" is supported.
    if (!value || value->empty() || (*value)[0] != ':') return nullptr;
    const std::string_view data = value->substr(1);
    if (data.empty() || data == "?") return nullptr;
    command_.tag = Tag::clipboard_contents;
    // The function is not given the terminator, so ST is always reported.
    command_.clipboard_contents = {'c', data, Terminator::st};
    return &command_;
  }
  return nullptr;
}

}  // namespace corvath
