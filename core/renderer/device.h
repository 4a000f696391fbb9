#pragma once
// The GPU device record: one per renderer. Here the device is an OpenGL 4.5 context; a system
// that cannot make one has no device (NoMetalDevice). Storage modes have no counterpart in GL.
//
// Every GL call of the back end is made with this context current on the calling thread, which
// the frame draw arranges under the renderer's draw mutex (see frame_draw.h).

#include <memory>
#include <string>

#include "core/renderer/gpu_error.h"
#include "platform/gpu/gl_context.h"

namespace corvath::renderer {

class ProgramCache;

struct Device {
  std::unique_ptr<platform::gpu::GlContext> context;
  uint32_t max_texture_size = 0;  // GL_MAX_TEXTURE_SIZE
  // The application's linked built-in programs, shared with its other devices; it outlives the
  // device. None: every device compiles its own.
  ProgramCache* programs = nullptr;
};

// Makes the device; NoMetalDevice (with the reason in `why`) when no GL 4.5 context can be made.
GpuError chooseMetalDevice(Device* out, std::string* why = nullptr);

// Looks at the GL error state after a group of calls: GL_NO_ERROR is success; anything else is
// logged as error `metal` "metal error=" with the description, and is MetalFailed.
GpuError checkMetalError(std::string_view description = {});

}  // namespace corvath::renderer
