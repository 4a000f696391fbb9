#pragma once
// A recording stand-in for the core's embedding interface, linked into TerminalKit's tests in
// place of the core: every call is recorded as one line of text, and the answers the core would
// give are set by the test. Main thread only, like the interface itself.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/include/corvath.h"

namespace terminalkit::testing {

struct FakeCorvath {
  // Every call, in order, e.g. "surface_set_size 800 600", "binding_action text:a".
  std::vector<std::string> calls;

  // Answers.
  std::function<int()> init = [] { return 0; };
  bool config_new_fails = false;
  bool app_new_fails = false;
  bool surface_new_fails = false;
  std::vector<std::string> diagnostics;  // of every finalised configuration
  bool binding_action_result = true;
  float inherited_font_size = 0;
  uint64_t foreground_pid = 0;
  bool has_selection = false;
  std::optional<std::string> selection;
  bool key_result = true;                      // what corvath_surface_key answers
  bool key_is_binding = false;
  std::function<int32_t(int32_t)> translation_mods = [](int32_t m) { return m; };
  double ime_x = 0, ime_y = 0;                 // the point corvath_surface_ime_point gives
  bool mouse_captured = false;
  std::optional<std::string> screen_text;      // what corvath_surface_read_text reads; fails when none
  uint32_t selection_offset = 0;               // the selection's start offset corvath_surface_read_selection gives
  std::optional<std::string> font_family;      // the quicklook font; none when absent
  std::function<void()> on_binding_action;     // runs inside every binding action
  std::function<void()> on_mouse_button;       // runs inside every mouse button call

  // What was handed over.
  corvath_runtime_config_s runtime{};
  std::vector<std::string> loaded_texts;       // the text of every configuration file loaded
  std::vector<std::string> loaded_paths;
  struct SurfaceRecord {
    void* userdata = nullptr;
    void* platform = nullptr;
    int32_t platform_tag = 0;
    double scale_factor = 0;
    float font_size = 0;
    uint32_t width = 0, height = 0;
    std::optional<std::string> working_directory;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    bool hidden = false;  // made out of sight, its renderer left for its first showing
    corvath_backdrop_s backdrop{};  // as made, then as last set
    bool freed = false;
  };
  std::vector<SurfaceRecord> surfaces;  // in creation order; the handle is the index + 1
  int ticks = 0;
  std::function<void()> on_tick;  // runs inside every tick

  // The calls whose text starts with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  void reset();
};

FakeCorvath& fake();

// The handle of the n-th surface made (0-based).
corvath_surface_t surfaceHandle(size_t n);

}  // namespace terminalkit::testing
