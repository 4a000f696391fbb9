// The session helper's command parser on large inputs: a configuration file of N lines through
// the lexer and grammar, and one command line of N words as a client sends it. Each is run at N
// and 2N: the time per line or word must stay flat (twice the input, twice the time).

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/vesk.h"

namespace {

// Both benchmarks call this, and the library may enter each function several times while it
// settles on an iteration count, so the flag keeps the global tables from being built twice. The
// flag has no lock: it relies on the benchmarks running on one thread.
void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  setlocale(LC_CTYPE, "C.UTF-8");
  global_environ = environ_create();
  global_options = options_create(nullptr);
  // The table ends at an entry with a null name; scope is a bit mask, so an entry shared with
  // other scopes still gets its server default.
  for (const struct options_table_entry* oe = options_table; oe->name != nullptr; oe++) {
    if (oe->scope & OPTIONS_TABLE_SERVER) options_default(global_options, oe);
  }
}

// Cycles through the four lines, so 50000 lines hold 12500 of each; the comment lines count as
// items too.
std::string makeFile(size_t lines) {
  static const char* const kLines[] = {
      "set-option -g status-left '#[fg=green]#S #{pane_id}'\n",
      "send-keys -t %1 \"echo hello\" Enter ; display-message -p 'done'\n",
      "# a comment line\n",
      "if-shell -F '#{pane_in_mode}' { send-keys q } { display-message \"x\" }\n",
  };
  std::string s;
  for (size_t i = 0; i < lines; i++) s += kLines[i % std::size(kLines)];
  return s;
}

void BM_CommandFile(benchmark::State& state) {
  setUp();
  const size_t lines = static_cast<size_t>(state.range(0));
  const std::string text = makeFile(lines);
  for (auto _ : state) {
    struct cmd_parse_input pi = {};
    pi.flags = CMD_PARSE_PARSEONLY;
    struct cmd_parse_result* pr = cmd_parse_from_buffer(text.data(), text.size(), &pi);
    if (pr->status != CMD_PARSE_SUCCESS) {
      // The state keeps its own copy of the message, so the string can be freed right after.
      state.SkipWithError(pr->error);
      free(pr->error);
      return;
    }
    cmd_list_free(pr->cmdlist);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_CommandFile)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ArgumentLine(benchmark::State& state) {
  setUp();
  const size_t words = static_cast<size_t>(state.range(0));
  std::vector<std::string> storage = {"send-keys"};
  for (size_t i = 1; i < words; i++) storage.push_back("key" + std::to_string(i));
  // Pointers are taken only once storage is full: growing it moves the strings, and short ones
  // hold their text inside the object.
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  for (auto _ : state) {
    struct args_value* values = args_from_vector(static_cast<int>(words), argv.data());
    struct cmd_parse_result* pr =
        cmd_parse_from_arguments(values, static_cast<unsigned int>(words), nullptr);
    // The contents go first, then the array itself, both before the status check so that the error
    // return leaks neither.
    args_free_values(values, static_cast<unsigned int>(words));
    free(values);
    if (pr->status != CMD_PARSE_SUCCESS) {
      state.SkipWithError(pr->error);
      free(pr->error);
      return;
    }
    // Printing is inside the timed loop, so the time per word covers parsing, printing and
    // freeing.
    char* printed = cmd_list_print(pr->cmdlist, 0);
    free(printed);
    cmd_list_free(pr->cmdlist);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words));
}
BENCHMARK(BM_ArgumentLine)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
