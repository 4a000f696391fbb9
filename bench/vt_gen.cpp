// Writes the inputs of the VT throughput benchmarks (vt_inputs.h) into a directory as NAME.vt,
// 32 MB each unless told otherwise, always the same bytes.
// Usage: vt_gen DIR [MEGABYTES]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/vt_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vt_gen DIR [MEGABYTES]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32) * 1000 * 1000;
  for (const kavro::bench::Input& in : kavro::bench::kInputs) {
    const std::string out = kavro::bench::generate(in.gen, size);
    const std::string path = dir + "/" + in.name + ".vt";
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp || std::fwrite(out.data(), 1, out.size(), fp) != out.size() || std::fclose(fp) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    std::printf("%s %zu\n", path.c_str(), out.size());
  }
  return 0;
}
