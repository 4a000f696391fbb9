// sessionctl: drives the application's session host from the command line, for scripts and
// end-to-end tests.
//
//   sessionctl --dir DIR --helper PATH COMMAND
//
// COMMAND: prepare | lock [--hold S] | attach UUID [--cwd PATH] [--restart] [--ssh DEST | -- ARGS...]
//   | state UUID | poll | kill UUID... | type UUID TEXT | select-all UUID | copy UUID | clear UUID
//   | cd-line SHELL PATH | command local [SHELL] | command ssh DEST
// Errors go to standard error with status 1.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Kavro/session/session_host.h"
#include "Kavro/session/terminal_command.h"
#include "Kavro/session/terminal_session.h"

using kavro::HostResult;
using kavro::TerminalCommand;
using kavro::TerminalSessionHost;
using kavro::Uuid;

namespace {

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

// Prints one line per pane, with "none" for each optional value that is absent, so the number of
// fields is the same for every pane.
void printState(const Uuid& pane, const TerminalSessionHost::State& s) {
  std::cout << pane.text() << " exited=" << (s.exited ? 1 : 0)
            << " status=" << (s.exitStatus ? std::to_string(*s.exitStatus) : "none")
            << " cwd=" << s.workingDirectory.value_or("none") << " command=" << s.foregroundCommand.value_or("none")
            << "\n";
}

// The header line comes first, then one argument per line, so arguments with spaces can be told
// apart.
void printCommand(const TerminalCommand& c) {
  std::cout << "kind=" << (c.kind == TerminalCommand::Kind::local ? "local" : "ssh") << " title=" << c.title
            << " symbol=" << c.symbol << "\n";
  for (const std::string& a : c.arguments) std::cout << a << "\n";
}

const char* const kUsage =
    "usage: sessionctl --dir DIR --helper PATH COMMAND\n"
    "COMMAND: prepare | lock [--hold S] | attach UUID [--cwd PATH] [--restart] [--ssh DEST | -- ARGS...]\n"
    "  | state UUID | poll | kill UUID... | type UUID TEXT | select-all UUID | copy UUID | clear UUID\n"
    "  | cd-line SHELL PATH | command local [SHELL] | command ssh DEST";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir = TerminalSessionHost::defaultDirectory(), helper = TerminalSessionHost::defaultExecutablePath();
  size_t i = 0;
  // Takes --dir and --helper in pairs, in either order, and stops at the first other word, which
  // becomes the command. Both options therefore have to come before it; the defaults above hold
  // for those not given.
  for (; i + 1 < args.size() && (args[i] == "--dir" || args[i] == "--helper"); i += 2)
    (args[i] == "--dir" ? dir : helper) = args[i + 1];
  if (i >= args.size()) return fail(kUsage);
  std::string command = args[i++];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
  TerminalSessionHost host(helper, dir);

  // Gives no value both for a missing argument and for one that does not parse as a UUID, so
  // callers handle the two alike.
  auto pane = [&](size_t k) -> std::optional<Uuid> {
    return k < rest.size() ? Uuid::parse(rest[k]) : std::nullopt;
  };

  // This command and cd-line only print what the command and session code would produce; neither
  // calls the host.
  if (command == "command") {
    if (rest.empty()) return fail(kUsage);
    if (rest[0] == "local") {
      printCommand(TerminalCommand::local(rest.size() > 1 ? std::optional(rest[1]) : std::nullopt,
                                          TerminalCommand::processEnvironment()));
      return 0;
    }
    if (rest[0] == "ssh" && rest.size() == 2) {
      std::optional<TerminalCommand> c = TerminalCommand::ssh(rest[1], TerminalCommand::processEnvironment());
      if (!c) return fail(kavro::kInvalidDestinationText);
      printCommand(*c);
      return 0;
    }
    return fail(kUsage);
  }
  if (command == "cd-line") {
    if (rest.size() != 2) return fail(kUsage);
    std::optional<std::string> line = kavro::TerminalSession::changeDirectoryLine(rest[0], rest[1]);
    // A refused path is a normal answer here: it prints "refused" with status 0, not an error.
    std::cout << line.value_or("refused") << "\n";
    return 0;
  }
  if (command == "prepare") {
    HostResult<kavro::Done> r = host.prepare();
    return r.ok() ? 0 : fail(r.error.description());
  }
  if (command == "lock") {
    HostResult<bool> r = host.acquireApplicationLock();
    if (!r.ok()) return fail(r.error.description());
    // std::endl flushes, which matters when the output is a pipe: a waiting script gets the answer
    // before the sleep below, while this process still runs.
    std::cout << (*r.value ? "true" : "false") << std::endl;
    // The process waits only when it got the lock, so a second instance that prints "false"
    // returns at once even with --hold.
    if (*r.value && rest.size() == 2 && rest[0] == "--hold") sleep(static_cast<unsigned>(std::stoul(rest[1])));
    return 0;
  }
  if (command == "poll") {
    std::map<Uuid, TerminalSessionHost::State> states = host.poll();
    if (states.empty()) std::cout << "none\n";
    for (const auto& [id, s] : states) printState(id, s);
    return 0;
  }
  if (command == "kill") {
    std::vector<Uuid> panes;
    // All ids are parsed before the host is called, so one bad id ends the command with nothing
    // killed.
    for (size_t k = 0; k < rest.size(); ++k) {
      if (!pane(k)) return fail("not a pane id: " + rest[k]);
      panes.push_back(*pane(k));
    }
    host.kill(panes);
    return 0;
  }
  // Every command handled below takes a pane id as its first argument, so a missing or malformed
  // id ends here for all of them, and so does an unknown command without one.
  if (command == "cd-line" || !pane(0)) return fail(kUsage);
  Uuid id = *pane(0);

  if (command == "attach") {
    std::optional<std::string> cwd;
    bool restart = false;
    // Starts as the local shell. --ssh replaces the whole command, while "--" replaces only its
    // arguments and keeps the rest.
    TerminalCommand pane = TerminalCommand::localShell();
    for (size_t k = 1; k < rest.size(); ++k) {
      if (rest[k] == "--cwd" && k + 1 < rest.size()) {
        cwd = rest[++k];
      } else if (rest[k] == "--restart") {
        restart = true;
      } else if (rest[k] == "--ssh" && k + 1 < rest.size()) {
        std::optional<TerminalCommand> c = TerminalCommand::ssh(rest[++k], TerminalCommand::processEnvironment());
        if (!c) return fail(kavro::kInvalidDestinationText);
        pane = *c;
      } else if (rest[k] == "--") {
        // Everything after "--" is taken as it stands, even words such as --restart, which is why
        // the loop stops here. An empty list is refused.
        pane.arguments.assign(rest.begin() + static_cast<long>(k) + 1, rest.end());
        if (pane.arguments.empty()) return fail(kUsage);
        break;
      } else {
        return fail(kUsage);
      }
    }
    HostResult<std::vector<std::string>> words = host.attach(id, pane, cwd, restart);
    if (!words.ok()) return fail(words.error.description());
    // The words of the attach command go out one per line, so a caller can rebuild the argument
    // list without shell quoting.
    for (const std::string& w : *words.value) std::cout << w << "\n";
    return 0;
  }
  if (command == "state") {
    std::optional<TerminalSessionHost::State> s = host.paneState(id);
    // A pane without a state prints "none" and still exits 0; scripts have to look at the text,
    // not the status.
    if (s)
      printState(id, *s);
    else
      std::cout << "none\n";
    return 0;
  }
  if (command == "type" && rest.size() == 2) return host.typeLine(id, rest[1]) ? 0 : fail("typing failed");
  if (command == "select-all") {
    host.selectAll(id);
    return 0;
  }
  if (command == "copy") {
    std::optional<std::string> text = host.copySelection(id);
    if (!text) return fail("no selection");
    // No newline is added, so the output is exactly the selected text.
    std::cout << *text;
    return 0;
  }
  if (command == "clear") return host.clearHistory(id) ? 0 : fail("clearing failed");
  return fail(kUsage);
}
