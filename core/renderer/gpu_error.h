#pragma once
// Errors of the GPU back end, as values. Their names are what logs print after "error.".

#include <cstdint>
#include <string_view>

namespace corvath::renderer {

enum class GpuError : uint8_t {
  ok = 0,
  OutOfMemory,
  NoMetalDevice,
  MetalFailed,
  UploadFailed,
  WuffsError,
  GlslangFailed,
  SpirvInvalid,
  SpvcFailed,
  FileNotFound,
  FileTooBig,
  ReadFailed,
};

std::string_view errorName(GpuError e);

}  // namespace corvath::renderer
