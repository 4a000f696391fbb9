#pragma once
// Which way the terminals draw: with GL, or by the processor (the renderer's CPU frame back end).
// Where the machine's GL is itself drawn by the processor (no GPU to run it), its driver costs
// some 65 MiB of code and data in the process (the rasteriser and its code generator) and draws
// no faster than the CPU back end: the processor draws then, and where the windows compose in
// memory the driver is never loaded. Where GTK's GL renderer composes the windows on such a GL all
// the same, the processor draws too: GL would draw each frame's every pixel again on the threads
// that draw GTK's window next, where a frame drawn in memory reaches GTK with only its changed
// rows uploaded. Custom shaders need GL, and keep it.
//
// The answer is found without loading any GL driver and without waiting on anything: from the
// devices a GPU would have, and from the environment.

#include <cstdint>
#include <string>

namespace platform::gpu {

// Whether this machine's GL can only be drawn by the processor: no render node of a GPU in
// `devices` (/dev/dri/renderD*) and no NVIDIA device, or LIBGL_ALWAYS_SOFTWARE asks for it.
bool glIsSoftwareOnly(const std::string& devices = "/dev");

enum class DrawingPath : uint8_t { gl, processor };

struct DrawingChoice {
  DrawingPath path = DrawingPath::gl;
  // Why, for the log line that says which way the terminals draw.
  std::string why;
  // KAVRO_GL chose it: it holds also where the window's own GL could be drawn with.
  bool forced = false;
};

// The choice for a forced path (`forced`, the value of KAVRO_GL: "1" GL, "0" the processor;
// anything else or null forces nothing), a machine whose GL is software only or not, and
// terminals with custom shaders or none.
DrawingChoice chooseDrawingPath(const char* forced, bool software_only, bool custom_shaders);

// This process's choice for terminals with custom shaders or none: KAVRO_GL, and
// glIsSoftwareOnly of /dev (looked at once). Any thread.
DrawingChoice drawingPath(bool custom_shaders);
// Whether the application's configuration names custom shaders, for choosing before any terminal
// exists (the context made ahead, platform/ui's prepareTerminalDrawing); the application sets it
// whenever its configuration changes. Any thread.
void setCustomShadersWanted(bool wanted);
bool customShadersWanted();

}  // namespace platform::gpu
