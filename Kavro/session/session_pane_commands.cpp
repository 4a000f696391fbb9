// The commands that act on one pane's session from outside: edit commands and their key
// equivalents, typing a change of directory into the pane's shell, and what the pane is doing.

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "Kavro/session/terminal_session.h"

namespace kavro {

using terminalkit::TerminalFontSize;

namespace {

// The one type looked for both when pasting and when deciding whether paste is offered, so the two
// agree on what counts as text.
constexpr const char* kPlainTextType = "public.utf8-plain-text";

// Strips `c` from both ends, so "-bash" becomes "bash". A string of nothing but `c` becomes empty.
std::string trimmed(const std::string& s, char c) {
  size_t begin = s.find_first_not_of(c);
  if (begin == std::string::npos) return {};
  size_t end = s.find_last_not_of(c);
  return s.substr(begin, end - begin + 1);
}

// The loop goes one step past the end so that the last piece is taken too. For "/usr/bin/" the
// result is "bin" with `skipEmpty` and empty without it.
std::string lastComponent(const std::string& path, bool skipEmpty) {
  std::string last, piece;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!skipEmpty || !piece.empty()) last = piece;
      piece.clear();
    } else {
      piece.push_back(path[i]);
    }
  }
  return last;
}

// Narrower than the list in `activity`: these are the shells `changeDirectoryLine` can write a
// command for. A name added here needs the right builtin prefix there.
bool isShellName(const std::string& name) {
  static const std::array<const char*, 5> kShells{"sh", "bash", "zsh", "dash", "fish"};
  return std::any_of(kShells.begin(), kShells.end(), [&](const char* s) { return name == s; });
}

// Controls and every character that ends a line.
bool hasControlOrNewline(const std::string& path) {
  // Must come first: the walk below steps by character and relies on valid UTF-8. With the length
  // given, an embedded NUL is refused here as well.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return true;
  for (const char* p = path.c_str(); p < path.c_str() + path.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // The two separators are named because Unicode does not class them as controls; U+0085, the
    // next-line character, is one already.
    if (g_unichar_type(c) == G_UNICODE_CONTROL || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

// On a directory, execute permission is the right to enter it. `stat` follows links, so a link to
// a directory counts. Both calls can block on a hung mount.
bool isSearchableDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Single-quoted for a POSIX shell. A backslash is written as close-quote, escaped backslash,
// reopen ('\\'): doubled inside the quotes it would reach the directory with two backslashes.
std::string shellQuoted(const std::string& path) {
  // For example, it's becomes 'it'\''s'. Fish, unlike POSIX shells, treats a backslash before a
  // quote or another backslash as an escape even inside single quotes, so a backslash is kept
  // outside them.
  std::string out = "'";
  for (char c : path) {
    if (c == '\\')
      out += "'\\\\'";
    else if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

}  // namespace

void TerminalSession::perform(EditCommand edit) {
  if (!surface_) return;
  switch (edit) {
    case EditCommand::copy: surface_->copy(); return;
    case EditCommand::paste:
      if (phase.get() == Phase::connected && pasteboard && pasteboard->canReadItem(kPlainTextType)) surface_->paste();
      return;
    case EditCommand::selectAll: surface_->selectAll(); return;
    case EditCommand::clear:
      if (host_) {
        // No fallback to the surface's own clear: the helper's history would stay.
        std::weak_ptr<TerminalSession> weak = weak_from_this();
        // The id is copied and the session held weakly: the request can outlast the session
        // without keeping it alive.
        TerminalSessionHost::askInBackground(host_, [weak, id = id](TerminalSessionHost& host) {
          bool cleared = host.clearHistory(id);
          // Back on the main loop, where the session may be gone by now. Only a failed clear is
          // heard.
          return std::function<void()>([weak, cleared] {
            if (auto session = weak.lock(); session && !cleared && session->beeper) session->beeper->beep();
          });
        });
      } else {
        surface_->clearScreen();
      }
      return;
    case EditCommand::bigger:
    case EditCommand::smaller:
    case EditCommand::actualSize: {
      TerminalFontSize change = edit == EditCommand::bigger    ? TerminalFontSize::bigger
                                : edit == EditCommand::smaller ? TerminalFontSize::smaller
                                                               : TerminalFontSize::actual;
      surface_->changeFontSize(change);
      // Reads the size back from the surface after the change, so the stored value is the one in
      // effect.
      defaults_.setDouble(kFontSizeKey, surface_->fontSize());
      return;
    }
  }
}

bool TerminalSession::canPerform(EditCommand edit) const {
  if (!surface_) return false;
  switch (edit) {
    case EditCommand::copy: return surface_->hasSelection();
    // Stricter than `perform`, which does not ask whether the surface is running or takes input.
    case EditCommand::paste:
      return phase.get() == Phase::connected && surface_->isRunning() && surface_->isInputEnabled() && pasteboard &&
             pasteboard->canReadItem(kPlainTextType);
    case EditCommand::selectAll:
    case EditCommand::clear:
    case EditCommand::bigger:
    case EditCommand::smaller:
    case EditCommand::actualSize: return true;
  }
  return true;
}

std::optional<TerminalSession::EditCommand> TerminalSession::commandForKeyEquivalent(
    const std::optional<std::string>& characters, KeyModifiers modifiers) {
  // Exactly one of Control and Super must be held; both or neither gives no command.
  if (!characters || modifiers.option || modifiers.control == modifiers.command) return std::nullopt;
  // With Shift held the letter may arrive as "C", so it is lowered before comparing.
  gchar* lowered = g_utf8_strdown(characters->c_str(), static_cast<gssize>(characters->size()));
  std::string key(lowered ? lowered : "");
  g_free(lowered);
  // Control-letter belongs to the programs: the letters take Control with Shift. Super, where the
  // desktop lets it through, takes the letters alone.
  if (modifiers.shift == modifiers.control) {
    if (key == "c") return EditCommand::copy;
    if (key == "v") return EditCommand::paste;
    if (key == "a") return EditCommand::selectAll;
    if (key == "k") return EditCommand::clear;
  }
  // Tested before Shift is ruled out, because many layouts need Shift to type "+".
  if (key == "=" || key == "+") return EditCommand::bigger;
  if (modifiers.shift) return std::nullopt;
  if (key == "-") return EditCommand::smaller;
  if (key == "0") return EditCommand::actualSize;
  return std::nullopt;
}

std::optional<std::string> TerminalSession::changeDirectoryLine(const std::string& shell, const std::string& path) {
  if (path.empty() || path[0] != '/' || hasControlOrNewline(path) || !isSearchableDirectory(path)) return std::nullopt;
  // A login shell may be reported with a leading dash: "-zsh" gives "zsh", and "/bin/bash" gives
  // "bash".
  std::string name = trimmed(lastComponent(shell, false), '-');
  if (!isShellName(name)) return std::nullopt;
  // Either prefix gets past a function named `cd`. `builtin` is not a POSIX command, so sh and
  // dash get `command`.
  std::string builtin = name == "sh" || name == "dash" ? "command cd" : "builtin cd";
  return builtin + " -- " + shellQuoted(path);
}

void TerminalSession::changeDirectory(const std::string& path, std::function<void(bool)> done) {
  // Whether the directory can be entered is looked at with the helper's answer, off the main
  // thread: a directory on a mount that hangs must not hang the window.
  if (path.empty() || path[0] != '/' || hasControlOrNewline(path) || phase.get() != Phase::connected || command.kind != TerminalCommand::Kind::local || !surface_ ||
      !surface_->isRunning() || !host_) {
    // A refusal is reported at once, before this method returns; otherwise `done` runs later on
    // the main loop.
    if (done) done(false);
    return;
  }
  TerminalSessionHost::askInBackground(host_, [id = id, path, done](TerminalSessionHost& host) {
    // The line is typed as if by the user, so the foreground program has to be a known shell. With
    // an editor in front, `changeDirectoryLine` gives nothing and nothing is typed.
    std::optional<std::string> shell = host.foregroundCommand(id);
    std::optional<std::string> line = shell ? changeDirectoryLine(*shell, path) : std::nullopt;
    bool typed = line && host.typeLine(id, *line);
    // `typed` tells that the line was delivered, not that the shell changed directory.
    return std::function<void()>([done, typed] {
      if (done) done(typed);
    });
  });
}

TerminalSession::Activity TerminalSession::activity() const {
  if (command.kind == TerminalCommand::Kind::ssh) return {Activity::Kind::remote, {}};
  const std::optional<std::string>& foreground = foregroundCommand.get();
  // An unknown foreground command counts as an idle shell.
  if (!foreground) return {Activity::Kind::shell, {}};
  std::string name = lastComponent(*foreground, true);
  // Removes leading dashes only; a name made up of dashes becomes empty and is taken as a shell
  // below.
  name.erase(0, name.find_first_not_of('-') == std::string::npos ? name.size() : name.find_first_not_of('-'));
  static const std::array<const char*, 12> kShells{"sh",  "bash", "zsh", "dash", "fish",   "ksh",
                                                   "csh", "tcsh", "ash", "nu",   "elvish", "xonsh"};
  if (name.empty() || std::any_of(kShells.begin(), kShells.end(), [&](const char* s) { return name == s; }))
    return {Activity::Kind::shell, {}};
  if (name == "ssh" || name == "mosh" || name == "mosh-client") return {Activity::Kind::remote, {}};
  if (name == "tail" || name == "journalctl") return {Activity::Kind::logs, name};
  return {Activity::Kind::running, name};
}

}  // namespace kavro
