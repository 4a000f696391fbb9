#include "core/renderer/device.h"

#include <epoxy/gl.h>

#include "core/support/log.h"

namespace corvath::renderer {

std::string_view errorName(GpuError e) {
  switch (e) {
    case GpuError::ok: return "ok";
    case GpuError::OutOfMemory: return "OutOfMemory";
    case GpuError::NoMetalDevice: return "NoMetalDevice";
    case GpuError::MetalFailed: return "MetalFailed";
    case GpuError::UploadFailed: return "UploadFailed";
    case GpuError::WuffsError: return "WuffsError";
    case GpuError::GlslangFailed: return "GlslangFailed";
    case GpuError::SpirvInvalid: return "SpirvInvalid";
    case GpuError::SpvcFailed: return "SpvcFailed";
    case GpuError::FileNotFound: return "FileNotFound";
    case GpuError::FileTooBig: return "FileTooBig";
    case GpuError::ReadFailed: return "ReadFailed";
  }
  return "unknown";
}

GpuError chooseMetalDevice(Device* out, std::string* why) {
  std::string reason;
  auto ctx = platform::gpu::GlContext::create(&reason);
  if (!ctx) {
    if (why) *why = reason;
    return GpuError::NoMetalDevice;
  }
  out->max_texture_size = ctx->maxTextureSize();
  out->context = std::move(ctx);
  return GpuError::ok;
}

namespace {
const char* glErrorText(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
  }
}
}  // namespace

GpuError checkMetalError(std::string_view description) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return GpuError::ok;
  // Drain the queue so the next check sees only its own calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (description.empty()) description = glErrorText(e);
  log::err("metal", "metal error=", description);
  return GpuError::MetalFailed;
}

}  // namespace corvath::renderer
