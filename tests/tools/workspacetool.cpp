// workspacetool: reads and writes the terminal workspace file as the application does, for scripts
// and end-to-end tests.
//
//   workspacetool check FILE        decode only: "valid: T tabs, P panes" (0) or "absent: REASON" (1)
//   workspacetool load DIR          the start-up load of DIR/workspace.json, then "kept: NAME" when
//                                   an unusable file was set aside
//   workspacetool rewrite FILE DIR  decode FILE and save it into DIR: nothing, or "error: TEXT" (1)

#include <cstdio>
#include <string>

#include "Kavro/workspace/workspace_store.h"

using kavro::TerminalWorkspace;
using kavro::TerminalWorkspaceStore;
using kavro::WorkspaceReading;

namespace {

int report(const WorkspaceReading& reading) {
  if (reading.workspace) {
    size_t panes = reading.workspace->sessions.size();
    std::printf("valid: %zu tabs, %zu panes\n", reading.workspace->list.tabs.size(), panes);
  } else {
    std::printf("absent: %s\n", reading.reason.c_str());
  }
  if (reading.keptName) std::printf("kept: %s\n", reading.keptName->c_str());
  return reading.workspace ? 0 : 1;
}

int usage() {
  std::fprintf(stderr, "usage: workspacetool check FILE | load DIR | rewrite FILE DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string command = argv[1];
  if (command == "check" && argc == 3) return report(kavro::readWorkspaceFile(argv[2]));
  if (command == "load" && argc == 3) {
    TerminalWorkspaceStore store(std::string(argv[2]) + "/workspace.json");
    return report(store.loadReporting());
  }
  if (command == "rewrite" && argc == 4) {
    WorkspaceReading reading = kavro::readWorkspaceFile(argv[2]);
    if (!reading.workspace) {
      std::printf("error: %s\n", reading.reason.c_str());
      return 1;
    }
    TerminalWorkspaceStore store(std::string(argv[3]) + "/workspace.json");
    if (auto error = store.save(*reading.workspace)) {
      std::printf("error: %s\n", error->description().c_str());
      return 1;
    }
    return 0;
  }
  return usage();
}
