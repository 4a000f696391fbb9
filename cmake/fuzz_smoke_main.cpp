// The driver of a fuzz target in the sanitised test tree: the same target the fuzzing tree builds
// for libFuzzer, fed here without coverage guidance, so every test run compiles each target and
// puts it through inputs under the address and undefined-behaviour checks at no extra tree's cost.
//
// Usage: TARGET [--seconds S] [--seed N] [FILE...]
//   Each FILE is run once (a saved crash, say); then inputs from a generator seeded with N come
//   until S seconds have passed (default 3). The generator mixes tokens the project's formats are
//   made of (escape sequences, separators, format and command syntax, UTF-8 of every length) with
//   printable and arbitrary bytes, and reuses and cuts earlier inputs, so short runs reach past the
//   first byte checks. The same seed gives the same inputs in the same order.
//
// When a check fails, the input that made it fail is written to "fuzz-crash-<pid>" in the working
// directory before the process ends, and its path printed, so the failure can be run again.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

const std::string* g_current = nullptr;

void saveCurrentInput() {
  if (g_current == nullptr) return;
  std::string path = "fuzz-crash-" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "fuzz smoke: the failing input is in %s\n", path.c_str());
  }
}

constexpr std::string_view kTokens[] = {
    "\x1b", "\x1b[", "\x1b]", "\x1bP", "\x1b\\", "\x1b_", "\x1b^", "\x1b(", "\x07", "\x9b", "\x9c",
    "\x90", "\r", "\n", "\t", "\b", "\x7f", "\0", ";", ":", "?", ">", "=", ",", " ", "0", "1", "2",
    "9", "38;2;", "48;5;", "255", "65535", "4294967296", "-1", "#{", "}", "{", "(", ")", "[", "]",
    "\"", "'", "\\", "$", "%", "#", "/", "*", "-", "+", "|", "&&", "||", "==", "!=", "a", "Z", "~",
    "\xc3\xa9", "\xe2\x94\x80", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xcc\x81", "\xef\xb8\x8f",
    "\xe2\x80\x8d", "\xc0", "\xff", "\xed\xa0\x80", "true", "false", "null", "{\"", "\":", "[1,",
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  std::string next() {
    std::string out;
    uint64_t kind = pick(10);
    if (!earlier_.empty() && kind < 3) {
      // Cut, splice or flip an earlier input: nearby inputs reach deeper than fresh ones.
      out = earlier_[pick(earlier_.size())];
      size_t edits = 1 + pick(4);
      for (size_t i = 0; i < edits && !out.empty(); ++i) mutate(out);
    } else {
      size_t length = pick(8) == 0 ? pick(16384) : pick(512);
      while (out.size() < length) append(out);
    }
    if (earlier_.size() < 64)
      earlier_.push_back(out);
    else
      earlier_[pick(earlier_.size())] = out;
    return out;
  }

 private:
  uint64_t pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  void append(std::string& out) {
    uint64_t kind = pick(10);
    if (kind < 5)
      out += kTokens[pick(std::size(kTokens))];
    else if (kind < 8)
      out += static_cast<char>(0x20 + pick(0x5f));
    else
      out += static_cast<char>(pick(256));
  }

  void mutate(std::string& s) {
    size_t at = pick(s.size() + 1);
    switch (pick(5)) {
      case 0: s.erase(at, pick(s.size() - at + 1)); break;
      case 1: { std::string more; append(more); s.insert(at, more); break; }
      case 2: if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8))); break;
      case 3: if (!earlier_.empty()) s.insert(at, earlier_[pick(earlier_.size())].substr(0, 256)); break;
      default: s += s.substr(at, 64); break;
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> earlier_;
};

void runOne(const std::string& input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  __sanitizer_set_death_callback(saveCurrentInput);
  double seconds = 3;
  uint64_t seed = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "usage: %s [--seconds S] [--seed N] [FILE...]\n", argv[0]);
      return 2;
    } else
      files.push_back(arg);
  }
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz smoke: cannot read %s\n", path.c_str());
      return 2;
    }
    runOne(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  Generator generator(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  do {
    runOne(generator.next());
    ++runs;
  } while (std::chrono::steady_clock::now() < end);
  std::printf("fuzz smoke: %llu inputs from seed %llu\n", static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(seed));
  return 0;
}
