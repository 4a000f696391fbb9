// The OSC commands a program sends about itself on a live terminal: titles (the working
// directory stands in until a program sets one), OSC 7 from this machine only, OSC 52, desktop
// notifications cut on character boundaries, progress and command marks for the surface, and the
// pointer shape sent only when it changes.

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/support/log.h"
#include "core/termio/stream_handler.h"

namespace corvath::termio {
namespace {

// Applies title and directory commands to the terminal and turns them, like clipboard,
// notification and command-mark requests, into messages for the surface. Titles and directories
// are tied together by seen_title: while it is false, livePwd sends a new directory through
// liveWindowTitle too, and an empty title falls back to terminal->pwd. A directory is accepted
// only after its scheme and host have been checked, and a rejected URL changes nothing.
constexpr std::string_view kOscScope = "io_handler";
// What fits the surface's title buffer with its NUL.
constexpr size_t kTitleMax = 255;
// Inline payload limit of the path and clipboard messages.
constexpr size_t kHostBuffer = 254;
constexpr size_t kHostNameBuffer = 72;
// Both limits leave out the NUL that copyCut appends.
constexpr size_t kNotificationTitleMax = 63;
constexpr size_t kNotificationBodyMax = 255;

// Returns 0 to 15, or -1 for anything else, which percentDecode must test before doing arithmetic
// with it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become the byte; any other "%" stays.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the string, so a trailing "%4" is kept as it is. "%20" gives 2 *
    // 16 + 0 = 32, a space. Decoded bytes are not scanned again: "%2541" becomes "%41".
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
        hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The longest prefix of at most `max` bytes that does not end inside a UTF-8 character.
std::string_view cutUtf8(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so n moves back to the lead byte. With 254 letters, a two-byte character and max
  // 255, s[255] is a continuation byte and the result is 254 bytes long.
  size_t n = max;
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Does not shorten anything itself: src must be shorter than N, so callers check or cut it first.
// The empty test keeps a possibly null data pointer away from memcpy.
template <size_t N>
void copyCut(std::array<char, N>& dst, std::string_view src) {
  if (!src.empty()) std::memcpy(dst.data(), src.data(), src.size());
  dst[src.size()] = '\0';
}

}  // namespace

void StreamHandler::liveWindowTitle(std::string_view title) {
  if (title.size() > kTitleMax) {
    log::warn(kOscScope, "change title requested larger than our buffer size, ignoring");
    return;
  }
  // A failure to store the title is only logged; the surface is still given it.
  if (const PageError e = terminal->setTitle(title); e != PageError::none)
    log::warn(kOscScope, "error setting title in terminal state: ", log::Err{errorName(e)});
  SurfaceMessage::SetTitle m;
  if (!title.empty()) {
    copyCut(m.title, title);
    seen_title = true;
  } else {
    // A directory too long for the title buffer is shown as an empty title, since copyCut would
    // write past the end.
    std::string_view pwd = terminal->pwd;
    if (pwd.size() > kTitleMax) pwd = {};
    copyCut(m.title, pwd);
    seen_title = false;
  }
  tellSurface(SurfaceMessage{m});
}

void StreamHandler::livePwd(std::string_view url) {
  if (url.empty()) {
    (void)terminal->setPwd("");
    // The directory has to be cleared first, because the empty title is filled from terminal->pwd.
    if (!seen_title) liveWindowTitle("");
    tellSurface(SurfaceMessage{SurfaceMessage::PwdChange{}});
    return;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    log::warn(kOscScope, "invalid url in OSC 7: ", log::Err{"UnexpectedCharacter"});
    return;
  }
  const std::string_view scheme = url.substr(0, colon);
  const bool raw = scheme == "kitty-shell-cwd";
  if (scheme != "file" && !raw) {
    log::warn(kOscScope, "OSC 7 scheme must be file or kitty-shell-cwd, got: ", scheme);
    return;
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") {
    log::warn(kOscScope, "OSC 7 uri must contain a hostname: ", log::Err{"UriMissingHost"});
    return;
  }
  rest.remove_prefix(2);
  // In a kitty-shell-cwd URL only "/" ends the host, because "?" and "#" are plain path characters
  // there.
  const size_t auth_end = rest.find_first_of(raw ? "/" : "/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view path = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);
  // Drops any user part: "me@host" leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons itself, so it ends at "]" and keeps its brackets:
  // "[::1]:80" becomes "[::1]". Otherwise the last colon starts the port.
  if (!host.empty() && host.front() == '[') {
    if (const size_t close = host.find(']'); close != std::string_view::npos)
      host = host.substr(0, close + 1);
  } else if (const size_t port = host.rfind(':'); port != std::string_view::npos) {
    host = host.substr(0, port);
  }
  if (host.empty()) {
    log::warn(kOscScope, "OSC 7 uri must contain a hostname: ", log::Err{"UriMissingHost"});
    return;
  }
  std::string decoded_host(host);
  if (host.find('%') != std::string_view::npos) {
    decoded_host = percentDecode(host);
    if (decoded_host.size() > kHostBuffer) {
      log::warn(kOscScope, "failed to get full hostname for OSC 7 validation: ",
                log::Err{"NameTooLong"});
      return;
    }
  }
  if (decoded_host != "localhost") {
    char name[kHostNameBuffer] = {};
    // Passing one byte less than the zeroed buffer holds keeps the name terminated even if it is
    // cut.
    if (gethostname(name, sizeof name - 1) != 0) {
      log::warn(kOscScope, "failed to get hostname for OSC 7 validation: ",
                log::Err{errno == EPERM ? "PermissionDenied" : "Unexpected"});
      return;
    }
    // The match is exact, including letter case and any domain part.
    if (decoded_host != name) {
      log::warn(kOscScope, "OSC 7 host (", decoded_host, ") must be local");
      return;
    }
  }
  std::string dir;
  if (raw) {
    dir = std::string(path);
  } else {
    // Query and fragment are cut before decoding, so an encoded "%3F" stays in the path as a real
    // "?".
    path = path.substr(0, path.find_first_of("?#"));
    dir = path.find('%') != std::string_view::npos ? percentDecode(path) : std::string(path);
  }
  // The surface hears of a directory only once the terminal has stored it.
  if (const PageError e = terminal->setPwd(dir); e != PageError::none) {
    log::warn(kOscScope, "error handling VT action action=report_pwd err=", log::Err{errorName(e)});
    return;
  }
  tellSurface(SurfaceMessage{SurfaceMessage::PwdChange{dir}});
  if (!seen_title) {
    liveWindowTitle(dir);
    // liveWindowTitle has just set the flag for a non-empty directory. Clearing it again lets the
    // title follow the next directory, as no program chose this one.
    seen_title = false;
  }
}

void StreamHandler::liveClipboard(uint8_t kind, std::string_view data) {
  // Any kind other than 's' and 'p' means the standard clipboard.
  const ClipboardKind clipboard = kind == 's'   ? ClipboardKind::selection
                                  : kind == 'p' ? ClipboardKind::primary
                                                : ClipboardKind::standard;
  if (data == "?") {
    tellSurface(SurfaceMessage{SurfaceMessage::ClipboardRead{clipboard}});
    return;
  }
  // The data goes on as received; its base64 is not decoded here.
  tellSurface(SurfaceMessage{SurfaceMessage::ClipboardWrite{clipboard, std::string(data)}});
}

void StreamHandler::liveNotification(std::string_view title, std::string_view body) {
  SurfaceMessage::DesktopNotification m;
  copyCut(m.title, cutUtf8(title, kNotificationTitleMax));
  copyCut(m.body, cutUtf8(body, kNotificationBodyMax));
  tellSurface(SurfaceMessage{m});
}

void StreamHandler::liveSemanticPrompt(const StreamAction& a) {
  const auto& command = a.p.osc->semantic_prompt;
  if (command.action == SemanticPromptAction::end_input_start_output) {
    tellSurface(SurfaceMessage{SurfaceMessage::StartCommand{}});
  } else if (command.action == SemanticPromptAction::end_command) {
    // A missing exit code counts as 0, and one outside 0 to 255 becomes 1, so "D;300" reports 1.
    int32_t code = semanticPromptExitCode(command.options_unvalidated).value_or(0);
    if (code >= 256 || code < 0) code = 1;
    tellSurface(SurfaceMessage{SurfaceMessage::StopCommand{code}});
  }
  // Runs for every action, including those that send the surface nothing, so the terminal's own
  // prompt handling still takes place.
  TerminalStreamHandler::handle(a);
}

}  // namespace corvath::termio
