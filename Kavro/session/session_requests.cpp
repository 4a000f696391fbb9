// The requests the host makes about one pane: its helper session's creation and attach command,
// its state, and its copy mode, selection, input and history.

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Kavro/session/session_host.h"
#include "Kavro/support/session_log.h"
#include "Kavro/support/text_split.h"

namespace kavro {

namespace {

// The helper expands "-c" as a format; doubling "#" keeps a directory named with "#(" from
// running a command in the server.
std::string formatEscaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    // "/a#b" goes out as "/a##b"; every other byte passes unchanged.
    if (c == '#') out.push_back('#');
    out.push_back(c);
  }
  return out;
}

// Loops because write may take only part of the text; an empty text succeeds without a write. On
// false the caller must read errno before another call changes it.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Takes one optional sign and decimal digits over the whole string: "+7" gives 7, while "7x", a
// lone "-" and an empty string give none.
std::optional<int32_t> TerminalSessionHost::parseInt32(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the value cannot overflow 64 bits however long the text is. The
    // limit lets 2147483648 through, since with a minus sign it is INT32_MIN; without one the
    // check below refuses it.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string TerminalSessionHost::attachDirectory(const std::optional<std::string>& wanted) {
  // c_str() ends at the first NUL, so without that check stat would test a shorter path than the
  // one returned. Whatever fails here falls back to the home directory.
  if (wanted && !wanted->empty() && (*wanted)[0] == '/' && wanted->find('\0') == std::string::npos) {
    struct stat st;
    if (stat(wanted->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(wanted->c_str(), X_OK) == 0)
      return *wanted;
  }
  const char* home = g_get_home_dir();
  return home ? home : "/";
}

// Builds one line for source-file to parse, each word in double quotes so that spaces and
// semicolons stay part of it. A line feed inside a word is written in octal and so cannot end the
// command early.
std::string TerminalSessionHost::quotedCommandLine(const std::vector<std::string>& words) {
  std::string out;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w) out.push_back(' ');
    out.push_back('"');
    for (unsigned char c : words[w]) {
      if (c == '\\' || c == '"' || c == '$' || c == '~') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20 || c >= 0x7F) {
        // Room for a backslash, three octal digits and the ending NUL: byte 0xC3 becomes \303. The
        // loop variable is unsigned, so high bytes do not turn negative.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        out += escape;
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    out.push_back('"');
  }
  out.push_back('\n');
  return out;
}

// Passes the creation by file, so the helper's arguments show only a path and not the command or
// its environment values. didConfigureServer_ is read but not set here; attach sets it once it has
// judged the answer.
HostResult<TerminalSessionHost::RunResult> TerminalSessionHost::runThroughFile(
    const std::vector<std::string>& creation, const TerminalCommand::Environment& environment) {
  std::string path = directory_ + "/create-" + Uuid::random().text() + ".conf";
  // O_EXCL makes an existing name an error instead of a file to write into, and mode 0600 keeps
  // other users from reading the values.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return HostError{HostError::Kind::posix, {}, errno, directory_};
  bool written = writeAll(fd, quotedCommandLine(creation));
  // Saved before close, which may overwrite errno.
  int writeError = errno;
  // close can report a write error late; it counts only if the writes passed, so the first error
  // is the one returned.
  if (close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    unlink(path.c_str());
    // A write that returns zero sets no error code, so EIO covers an errno of zero.
    return HostError{HostError::Kind::posix, {}, writeError ? writeError : EIO, directory_};
  }
  // A bare source-file finds no server; start-server makes sure there is one.
  std::vector<std::string> words{"start-server", ";"};
  // Sourced ahead of the creation in the same run, so the session starts under the configuration.
  if (!didConfigureServer_) words.insert(words.end(), {"source-file", configurationPath(), ";"});
  words.insert(words.end(), {"source-file", path});
  HostResult<RunResult> result = run(words, environment);
  // Only after the run returns, since the helper opens the file by its path; done on success and
  // failure alike.
  unlink(path.c_str());
  return result;
}

// The flag is set only after a run with status zero, so a failed start is tried again at the next
// call.
HostResult<Done> TerminalSessionHost::startServer(const TerminalCommand::Environment& environment) {
  if (didConfigureServer_) return Done{};
  HostResult<Done> prepared = prepare();
  if (!prepared.ok()) return prepared.error;
  HostResult<RunResult> started = run({"start-server", ";", "source-file", configurationPath()}, environment);
  if (!started.ok()) return started.error;
  if (started.value->status != 0) return HostError::of(HostError::Kind::commandFailed, started.value->output);
  didConfigureServer_ = true;
  return Done{};
}

// Makes sure the session exists and returns the words of the command that attaches to it, for the
// caller to run. restart matters only where the session was already there with a dead pane; size
// is columns, then rows.
HostResult<std::vector<std::string>> TerminalSessionHost::attach(const Uuid& pane, const TerminalCommand& command,
                                                                 const std::optional<std::string>& workingDirectory,
                                                                 bool restart, std::optional<std::pair<int, int>> size) {
  HostResult<Done> prepared = prepare();
  if (!prepared.ok()) return prepared.error;

  // The session is created without asking first whether it exists: each helper run costs a
  // process start and a client of the server, and the helper refuses a second session of the
  // same name with an answer of its own, which says that the session is there to attach to.
  auto withCommand = [&](std::vector<std::string> creation) {
    // Serves creation and respawn alike. The "-e" pairs go ahead of the command's own words, where
    // the helper's options end.
    for (const auto& [name, value] : command.environment) {
      if (name == "VESK" || name == "VESK_PANE" || name == "TERM") continue;
      creation.push_back("-e");
      creation.push_back(name + "=" + value);
    }
    creation.insert(creation.end(), command.arguments.begin(), command.arguments.end());
    return creation;
  };
  // Kept within what a window can be: a view measured at nothing still gets a cell.
  auto cells = [](int n) { return std::to_string(std::clamp(n, 1, 10000)); };
  // A size of 0 by 20000 becomes 1 by 10000; no size gives 100 by 30.
  const std::string columns = size ? cells(size->first) : "100", rows = size ? cells(size->second) : "30";
  HostResult<RunResult> created =
      runThroughFile(withCommand({"new-session", "-d", "-s", sessionName(pane), "-c",
                                  formatEscaped(attachDirectory(workingDirectory)), "-x", columns, "-y", rows}),
                     command.environment);
  if (!created.ok()) return created.error;
  // A nonzero status means an existing session or a real failure, and only the text tells them
  // apart. The whole output is compared, so the check depends on the helper's exact wording, line
  // feed included.
  const bool existed = created.value->status != 0;
  if (existed && created.value->output != "duplicate session: " + sessionName(pane) + "\n")
    return HostError::of(HostError::Kind::commandFailed, created.value->output);
  // A refused creation too came after the configuration was sourced in the same run.
  didConfigureServer_ = true;

  if (existed && restart) {
    // An unknown state leaves the pane alone, as a live one does; only a pane known to be dead
    // gets the command again.
    std::optional<State> state = paneState(pane);
    if (state && state->exited) {
      HostResult<RunResult> respawned =
          runThroughFile(withCommand({"respawn-pane", "-k", "-t", paneTarget(pane), "-c",
                                      formatEscaped(attachDirectory(workingDirectory))}),
                         command.environment);
      if (!respawned.ok()) return respawned.error;
      if (respawned.value->status != 0) return HostError::of(HostError::Kind::commandFailed, respawned.value->output);
    }
  }

  std::vector<std::string> words{executablePath_};
  for (const std::string& a : baseArguments()) words.push_back(a);
  words.insert(words.end(), {"attach-session", "-d", "-t", sessionTarget(pane)});
  return words;
}

// Only the first four line feeds separate fields, so the path, which comes last, may hold some
// itself: "0\n\n\nvim\n/a\nb\n" gives the path "/a\nb".
std::optional<TerminalSessionHost::State> TerminalSessionHost::parsePaneState(const std::string& output) {
  std::vector<std::string> fields(1);
  for (char c : output) {
    if (c == '\n' && fields.size() < 5)
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  if (fields.size() != 5 || (fields[0] != "0" && fields[0] != "1")) return std::nullopt;
  std::string path = fields[4];
  // Drops the single line feed that ends the answer. If the fifth field is empty, the last line
  // feed was the fourth separator and nothing is left to drop.
  if (!output.empty() && output.back() == '\n' && !path.empty()) path.pop_back();
  State state;
  state.exited = fields[0] == "1";
  // A pane ended by a signal reports no exit status.
  if (fields[2].empty() && !fields[1].empty()) state.exitStatus = parseInt32(fields[1]);
  if (!path.empty() && path[0] == '/') state.workingDirectory = path;
  if (fields[0] == "0" && !fields[3].empty()) state.foregroundCommand = fields[3];
  return state;
}

// The fields are asked for in the order parsePaneState reads them. None covers a failed run, a
// refusal and an answer that does not parse.
std::optional<TerminalSessionHost::State> TerminalSessionHost::paneState(const Uuid& pane) {
  HostResult<RunResult> r = run({"display-message", "-p", "-t", paneTarget(pane),
                                 "#{pane_dead}\n#{pane_dead_status}\n#{pane_dead_signal}\n"
                                 "#{pane_current_command}\n#{pane_current_path}"});
  if (!r.ok() || r.value->status != 0) return std::nullopt;
  return parsePaneState(r.value->output);
}

std::optional<std::string> TerminalSessionHost::foregroundCommand(const Uuid& pane) {
  HostResult<RunResult> r = run({"display-message", "-p", "-t", paneTarget(pane), "#{pane_dead}\n#{pane_current_command}"});
  if (!r.ok() || r.value->status != 0) return std::nullopt;
  // Empty pieces are dropped, so a missing command leaves one piece, while a name holding a line
  // feed gives three; both yield none.
  std::vector<std::string> pieces = splitDroppingEmpty(r.value->output, '\n');
  if (pieces.size() != 2 || pieces[0] != "0") return std::nullopt;
  return pieces[1];
}

bool TerminalSessionHost::selectionPresent(const Uuid& pane) {
  HostResult<RunResult> r = run({"display-message", "-p", "-t", paneTarget(pane), "#{selection_present}"});
  return r.ok() && r.value->status == 0 && r.value->output == "1\n";
}

// Copies into a helper buffer, finds it by its prefix, reads it from the helper's output and
// deletes it. None covers failure, no selection and an empty copy alike.
std::optional<std::string> TerminalSessionHost::copySelection(const Uuid& pane) {
  // A fresh prefix per copy, so the buffer found is the one this copy made.
  std::string prefix = "kavro-selection-" + Uuid::random().text() + "-";
  std::string filter = "#{m:" + prefix + "*,#{buffer_name}}";
  HostResult<RunResult> made = run({"send-keys", "-t", paneTarget(pane), "-X", "copy-selection-no-clear", "-C",
                                    prefix, ";", "list-buffers", "-f", filter, "-F", "#{buffer_name}"});
  if (!made.ok() || made.value->status != 0) return std::nullopt;
  std::vector<std::string> lines = splitDroppingEmpty(made.value->output, '\n');
  if (lines.size() != 1 || lines[0].rfind(prefix, 0) != 0) return std::nullopt;
  const std::string& buffer = lines[0];
  HostResult<RunResult> saved = run({"save-buffer", "-b", buffer, "-", ";", "delete-buffer", "-b", buffer});
  // A failed save drops the rest of its command list, the deletion included, so the buffer is
  // deleted in a run of its own.
  if (!saved.ok() || saved.value->status != 0) {
    (void)run({"delete-buffer", "-b", buffer});
    return std::nullopt;
  }
  if (saved.value->output.empty()) return std::nullopt;
  return saved.value->output;
}

// One run, in an order that matters: an old selection and rectangle mode go first, then the
// selection begins at the oldest history line and ends at the last.
void TerminalSessionHost::selectAll(const Uuid& pane) {
  std::string target = paneTarget(pane);
  std::vector<std::string> words{"copy-mode", "-eH", "-t", target};
  for (const char* step : {"clear-selection", "rectangle-off", "history-top", "start-of-line", "begin-selection",
                           "history-bottom", "end-of-line", "stop-selection"})
    words.insert(words.end(), {";", "send-keys", "-t", target, "-X", step});
  (void)run(words);
}

void TerminalSessionHost::cancelCopyMode(const Uuid& pane) {
  (void)run({"send-keys", "-t", paneTarget(pane), "-X", "cancel"});
}

// Leaves copy mode first, so that the line reaches the program. "-l" sends the text as characters,
// so "Enter" would type five letters, and "--" lets it begin with "-". A false result may come
// after the interrupt or the text was already sent.
bool TerminalSessionHost::typeLine(const Uuid& pane, const std::string& text) {
  cancelCopyMode(pane);
  std::string target = paneTarget(pane);
  for (const std::vector<std::string>& words : {std::vector<std::string>{"send-keys", "-t", target, "C-c"},
                                                std::vector<std::string>{"send-keys", "-t", target, "-l", "--", text},
                                                std::vector<std::string>{"send-keys", "-t", target, "Enter"}}) {
    HostResult<RunResult> r = run(words);
    if (!r.ok() || r.value->status != 0) return false;
  }
  return true;
}

bool TerminalSessionHost::clearHistory(const Uuid& pane) {
  HostResult<RunResult> r = run({"clear-history", "-S", "-t", paneTarget(pane)});
  if (r.ok() && r.value->status == 0) return true;
  sessionLog("Could not clear terminal history. If Kavro was just updated, quit and reopen it to load the new "
             "session helper.");
  return false;
}

}  // namespace kavro
