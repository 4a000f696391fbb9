// Any bytes through the PNG decoder and the inflater, each with a small output cap.
#include <cstddef>
#include <cstdint>

#include "platform/imagecodec/imagecodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  (void)platform::imagecodec::decodePng(in, 1 << 24);
  (void)platform::imagecodec::inflateZlib(in, size * 2, 1 << 24);
  return 0;
}
