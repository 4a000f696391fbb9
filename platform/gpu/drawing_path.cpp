/*
 * Decides between GL and the processor from the environment and from the names of device entries,
 * without making a GL call. drawingPath gathers the inputs and chooseDrawingPath only ranks them,
 * so the ranking can be tested with a table of cases. The custom-shader flag is a separate
 * process-wide value: drawingPath does not read it but takes the answer as a parameter.
 */
#include "platform/gpu/drawing_path.h"

#include <glib.h>

#include <atomic>
#include <cstring>

namespace platform::gpu {

namespace {

// Mesa's reading of a yes-or-no variable: only these count as yes.
bool mesaYes(const char* value) {
  if (!value) return false;
  for (const char* yes : {"1", "true", "y", "yes"})
    if (g_ascii_strcasecmp(value, yes) == 0) return true;
  return false;
}

bool anyEntryStartsWith(const std::string& folder, const char* prefix) {
  // A folder that cannot be opened counts as empty, so a machine without /dev/dri reads as having
  // no render node.
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, prefix)) {
      found = true;
      break;
    }
  g_dir_close(dir);
  return found;
}

std::atomic<bool> g_custom_shaders{false};

}  // namespace

bool glIsSoftwareOnly(const std::string& devices) {
  if (mesaYes(g_getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  return !anyEntryStartsWith(devices + "/dri", "renderD") && !anyEntryStartsWith(devices, "nvidia");
}

DrawingChoice chooseDrawingPath(const char* forced, bool software_only, bool custom_shaders) {
  // The order of these tests is the ranking. With "0" and custom shaders both given, the second
  // line returns the processor before the shaders are looked at.
  if (forced && std::strcmp(forced, "1") == 0) return {DrawingPath::gl, "KAVRO_GL=1", true};
  if (forced && std::strcmp(forced, "0") == 0) return {DrawingPath::processor, "KAVRO_GL=0", true};
  if (!software_only) return {DrawingPath::gl, "a GPU"};
  if (custom_shaders) return {DrawingPath::gl, "custom shaders need GL"};
  return {DrawingPath::processor, "this machine's GL would be drawn by the processor (no GPU render node)"};
}

DrawingChoice drawingPath(bool custom_shaders) {
  // The devices do not come and go while the program runs.
  static const bool software_only = glIsSoftwareOnly();
  return chooseDrawingPath(g_getenv("KAVRO_GL"), software_only, custom_shaders);
}

// Relaxed order is enough because the flag stands alone and publishes no other data.
void setCustomShadersWanted(bool wanted) { g_custom_shaders.store(wanted, std::memory_order_relaxed); }
bool customShadersWanted() { return g_custom_shaders.load(std::memory_order_relaxed); }

}  // namespace platform::gpu
