// The workspace file at its largest (128 tabs, 512 panes, 4096-byte titles, 16384-byte
// directories, about 9 MB): encode, save and load, each meant to stay under 40 ms; and the
// controller's own work in a checkpoint of 512 unchanged panes (the poll answer given), meant to
// stay under 0.3 ms.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/controller/terminal_tabs_fakes.h"
#include "Kavro/workspace/workspace_store.h"

namespace {

using namespace kavro;

// Each tab starts with one pane and gets three more by splitting, so kMaxTabs tabs hold four times
// as many panes. directoryBytes has to be at least 1, as one byte goes to the leading slash.
TerminalWorkspace largest(size_t titleBytes, size_t directoryBytes) {
  TerminalWorkspace w;
  for (size_t t = 0; t < TerminalTabList::kMaxTabs; ++t) {
    Uuid tab = Uuid::random(), pane = Uuid::random();
    w.list.appendTab(tab, pane);
    w.list.renameTab(tab, std::string(titleBytes, 't'));
    std::vector<Uuid> panes{pane};
    for (int p = 0; p < 3; ++p) {
      panes.push_back(Uuid::random());
      // The new pane is already in the list, so size() - 2 is the one added before it: each split
      // is made on the newest pane, going right, down, right.
      w.list.splitPane(panes[panes.size() - 2], p % 2 ? tabs::Direction::down : tabs::Direction::right, panes.back());
    }
    for (const Uuid& id : panes)
      w.sessions[id] = {TerminalWorkspace::Session::Kind::local, std::nullopt, "/" + std::string(directoryBytes - 1, 'd')};
  }
  return w;
}

// The caller hands the folder to removeFolder when done. GLib's string is copied before it is
// freed.
std::string scratchFolder() {
  char* made = g_dir_make_tmp("bench-workspace-XXXXXX", nullptr);
  std::string dir = made;
  g_free(made);
  return dir;
}

void removeFolder(const std::string& dir) {
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::abort();
}

void BM_Encode(benchmark::State& state) {
  TerminalWorkspace w = largest(4096, 16384);
  for (auto _ : state) benchmark::DoNotOptimize(encodeWorkspace(w));
  // Encoded once more after the timed loop, so that taking the size adds nothing to the
  // measurement.
  state.counters["bytes"] = static_cast<double>(encodeWorkspace(w).size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  TerminalWorkspace w = largest(4096, 16384);
  std::string dir = scratchFolder();
  TerminalWorkspaceStore store(dir + "/workspace.json");
  for (auto _ : state)
    if (store.save(w)) state.SkipWithError("save failed");
  removeFolder(dir);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  TerminalWorkspace w = largest(4096, 16384);
  std::string dir = scratchFolder();
  TerminalWorkspaceStore store(dir + "/workspace.json");
  // Written once before the loop, so that the timing covers reading alone.
  if (store.save(w)) state.SkipWithError("save failed");
  for (auto _ : state)
    if (!readWorkspaceFile(store.path()).workspace) state.SkipWithError("load failed");
  removeFolder(dir);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Everything of a checkpoint but the helper run: applying 512 states, the items and the
// comparison that finds nothing to write.
void BM_CheckpointUnchanged(benchmark::State& state) {
  fakes::Record record;
  // makeSession and poll capture defaults and states by reference; declared before tabs, both are
  // destroyed after it.
  fakes::MemoryDefaults defaults;
  std::map<Uuid, TerminalSessionHost::State> states;
  TerminalTabsEnvironment env = fakes::fakeViewsEnvironment(record);
  env.makeSession = [&](const TerminalCommand& c, const Uuid& id, const std::optional<std::string>& dir) {
    return fakes::idleSession(c, id, dir, defaults);
  };
  // Reads states at each call, so the entries filled in after restore are seen. The copy of the
  // map is part of the time measured.
  env.poll = [&] { return states; };
  env.kill = [](const std::vector<Uuid>&) {};
  env.beep = [] {};
  env.log = [](const std::string&) {};
  env.runOnMainQueue = [](std::function<void()>) {};
  env.localShell = [] { return TerminalCommand::local("/bin/sh", {}); };
  env.defaults = &defaults;
  std::string dir = scratchFolder();
  TerminalWorkspaceStore store(dir + "/workspace.json");
  if (store.save(largest(24, 32))) state.SkipWithError("save failed");
  auto tabs = std::make_shared<TerminalTabs>(std::move(env), store, false);
  tabs->restore();
  for (const TerminalTabList::Tab& tab : tabs->list.tabs)
    for (const tabs::Pane& pane : tab.layout.panes()) {
      tabs->paneView(pane.id)->session().phase.set(TerminalSession::Phase::connected);
      // The directory is a slash and 31 letters, the same 32 bytes that largest(24, 32) saved, so
      // the poll reports no change of directory.
      states[pane.id] = {false, std::nullopt, "/" + std::string(31, 'd'), "vim"};
    }
  // Takes in the polled states before timing starts, so that the timed checkpoints meet values
  // they have already seen.
  tabs->checkpoint();
  for (auto _ : state) tabs->checkpoint();
  removeFolder(dir);
}
BENCHMARK(BM_CheckpointUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
