#include "TerminalKit/corvath_settings.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "TerminalKit/terminal_log.h"
#include "platform/text/font.h"

namespace terminalkit {

std::string fontFamilyOrFallback(const char* reported) {
  if (reported == nullptr || *reported == '\0') return "Menlo";
  for (const char* p = reported; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // A quote or backslash would end or bend the quoted value; a line feed would start a
    // configuration line of its own.
    if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return "Menlo";
  }
  return reported;
}

const std::string& defaultFontFamily() {
  static const std::string family = [] {
    std::optional<std::string> name = platform::text::resolveFamilyName("monospace");
    return fontFamilyOrFallback(name ? name->c_str() : nullptr);
  }();
  return family;
}

double boundedFontSize(double points) {
  if (std::isnan(points)) return 13.0;
  return std::clamp(points, 1.0, 255.0);
}

std::string decimalWithFraction(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0.0";
  std::string s(buf, end);
  if (s.find_first_of(".e") == std::string::npos && s.find("inf") == std::string::npos &&
      s.find("nan") == std::string::npos)
    s += ".0";
  return s;
}

std::string CorvathSettings::configText() const {
  std::string t;
  auto line = [&t](const std::string& l) {
    t += l;
    t += '\n';
  };
  line("font-family = \"" + defaultFontFamily() + "\"");
  line("font-size = " + decimalWithFraction(boundedFontSize(fontSize)));
  line("scrollback-limit-lines = " + std::to_string(scrollbackLines < 0 ? 0 : scrollbackLines));
  line(std::string("macos-option-as-alt = ") + (optionAsMeta ? "true" : "false"));
  line("term = xterm-256color");
  line("shell-integration = none");
  line("working-directory = home");
  line("clipboard-read = deny");
  line(std::string("clipboard-write = ") + (allowsClipboardWrites ? "allow" : "deny"));
  line("clipboard-paste-protection = false");
  // A selection made in a pane is offered to every program as the PRIMARY selection, as
  // everywhere on the desktop.
  line("copy-on-select = primary");
  line("confirm-close-surface = false");
  line("wait-after-command = true");
  line("desktop-notifications = false");
  line("macos-auto-secure-input = false");
  line("mouse-hide-while-typing = true");
  line("link-previews = false");
  line("window-padding-x = 10");
  line("window-padding-y = 8,10");
  line("window-padding-balance = false");
  // Only the bindings below exist: the core's defaults are cleared first. Shift-Insert pastes the
  // PRIMARY selection, as everywhere on the desktop.
  line("keybind = clear");
  line("keybind = shift+insert=paste_from_selection");
  line("keybind = super+arrow_left=text:\\x01");
  line("keybind = super+arrow_right=text:\\x05");
  line("keybind = super+backspace=text:\\x15");
  line("keybind = alt+arrow_left=esc:b");
  line("keybind = alt+arrow_right=esc:f");
  if (isDark) {
    line("background = #1e1e1e");
    line("foreground = #e5e5e5");
    line("cursor-color = #a6a6a6");
    line("selection-background = #3f638b");
    line("selection-foreground = cell-foreground");
  } else {
    line("background = #ffffff");
    line("foreground = #1d1d1f");
    line("cursor-color = #7f7f7f");
    line("selection-background = #b3d7ff");
    line("selection-foreground = cell-foreground");
    static constexpr const char* kPalette[16] = {"#000000", "#990000", "#00a600", "#999900", "#0000b2", "#b200b2",
                                                 "#00a6b2", "#bfbfbf", "#666666", "#e50000", "#00d900", "#e5e500",
                                                 "#0000ff", "#e500e5", "#00e5e5", "#e5e5e5"};
    for (int i = 0; i < 16; ++i) line("palette = " + std::to_string(i) + "=" + kPalette[i]);
  }
  if (isLifted) line("background-opacity = 0");
  if (hostedSelection) line("mouse-shift-capture = always");
  return t;
}

namespace {

// The text in a file of memory only, for the core to read by its path: the core reads its
// configuration from a path only, and this is made and read on the main thread, which a write to a
// slow or hung temporary folder would hold. Closing the descriptor ends the file. -1 when memory
// files are not to be had.
int memoryFileHolding(const std::string& text) {
  const int fd = ::memfd_create("Kavro-Corvath.conf", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // Where /proc is not there to name it, the core could not open it.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::access(path.c_str(), R_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

corvath_config_t CorvathSettings::makeConfig() const {
  corvath_config_t config = corvath_config_new();
  if (config == nullptr) return nullptr;

  const std::string text = configText();
  if (const int fd = memoryFileHolding(text); fd >= 0) {
    corvath_config_load_file(config, ("/proc/self/fd/" + std::to_string(fd)).c_str());
    ::close(fd);
  } else {
    char* uuid = g_uuid_string_random();
    std::string name = "Kavro-Corvath-";
    for (const char* p = uuid; *p; ++p) name += g_ascii_toupper(*p);
    name += ".conf";
    g_free(uuid);
    char* path = g_build_filename(g_get_tmp_dir(), name.c_str(), nullptr);
    GError* error = nullptr;
    // Written through a temporary file and renamed: the core never reads a half-written file.
    if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), &error)) {
      logError(std::string("Can't write Corvath's config: ") + (error ? error->message : "unknown error"));
      if (error) g_error_free(error);
      g_free(path);
      corvath_config_free(config);
      return nullptr;
    }
    corvath_config_load_file(config, path);
    (void)g_remove(path);
    g_free(path);
  }
  corvath_config_finalize(config);
  const uint32_t n = corvath_config_diagnostics_count(config);
  for (uint32_t i = 0; i < n; ++i) {
    corvath_diagnostic_s d = corvath_config_get_diagnostic(config, i);
    logError(std::string("Corvath's config: ") + (d.message ? d.message : ""));
  }
  return config;
}

}  // namespace terminalkit
