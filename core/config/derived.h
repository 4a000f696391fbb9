#pragma once
// The per-consumer copies of the configuration. No thread reads another thread's `Config`: the
// surface (main thread), the renderer thread and the io thread each own a reduced copy built
// here on the main thread; ownership moves with the mailbox message that delivers it.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"

typedef struct re_pattern_buffer* OnigRegex;

namespace corvath::config {

struct OnigRegexDeleter {
  void operator()(OnigRegex r) const;
};
using CompiledPattern = std::unique_ptr<std::remove_pointer_t<OnigRegex>, OnigRegexDeleter>;

// One `link` entry compiled with Oniguruma (UTF-8, its own syntax, no options).
struct DerivedLink {
  CompiledPattern pattern;
  Link::Highlight highlight;
  uint8_t action = 0;  // meaningful in the surface's copy only

  // The first match at or after `from`: its start and end offsets.
  std::optional<std::pair<size_t, size_t>> search(std::string_view text, size_t from = 0) const;
};

// Initialises the regular-expression library for UTF-8, once per process; the library's result
// (negative on failure), the same on every call.
int initOniguruma();

// A result of the regular-expression library: the code itself when it is zero or positive, else
// the name of the library's error constant without its prefix, in PascalCase ("Memory",
// "TooBigNumber"), or "Unknown" for a negative code the library does not define.
struct OnigResult {
  int value = 0;
  std::string_view error;  // empty when the result is a value
};
OnigResult onigErrorFromCode(int code);

struct LinkCompileError {
  Error error = Error::None;
  int onig_code = 0;  // the library's error code
  size_t index = 0;   // the link whose pattern failed
};

// The input from which the font grid key is made.
struct FontDerivedConfig {
  RepeatableString family, family_bold, family_italic, family_bold_italic;
  FontStyle style, style_bold, style_italic, style_bold_italic;
  RepeatableFontVariation variation, variation_bold, variation_italic, variation_bold_italic;
  FontCodepointMap codepoint_map;
  FontSyntheticStyle synthetic_style;
  std::array<std::optional<MetricModifier>, 13> metric_modifiers;  // adjust-cell-width .. adjust-icon-height
  bool operator==(const FontDerivedConfig&) const = default;
};
// The configuration's font settings, as every consumer's copy holds them.
FontDerivedConfig fontDerived(const Config& c);

struct SurfaceDerivedConfig {
  uint64_t click_repeat_interval_ns = 0;
  KeyRemapSet key_remap;
  Keybinds keybind;
  uint64_t notify_on_command_finish_after_ns = 0;
  std::vector<DerivedLink> links;
  std::optional<std::string> title;  // copied: valid after the configuration is gone
  std::vector<uint32_t> selection_word_chars;
  MouseScrollMultiplier mouse_scroll_multiplier;
  ClipboardCodepointMap clipboard_codepoint_map;
  FontDerivedConfig font;
  float font_size = 0;
  uint32_t window_width = 0, window_height = 0;
  WindowPadding window_padding_x, window_padding_y;
  Fullscreen fullscreen{};
  NonNativeFullscreen macos_non_native_fullscreen{};
  std::optional<OptionAsAlt> macos_option_as_alt;
  ConfirmCloseSurface confirm_close_surface{};
  uint32_t abnormal_command_exit_runtime_ms = 0;
  bool clipboard_paste_protection = false, clipboard_paste_bracketed_safe = false,
       clipboard_trim_trailing_spaces = false, selection_clear_on_copy = false,
       selection_clear_on_typing = false, vt_kam_allowed = false, vt_window_resize_allowed = false,
       wait_after_command = false, mouse_reporting = false, mouse_hide_while_typing = false,
       desktop_notifications = false, cursor_click_to_move = false, title_report = false,
       link_osc8 = false;
  WindowPaddingBalance window_padding_balance{};
  MouseShiftCapture mouse_shift_capture{};
  MiddleClickAction middle_click_action{};
  ClipboardAccess clipboard_read{}, clipboard_write{};
  LinkPreviews link_previews{};
  NotifyOnCommandFinish notify_on_command_finish{};
  CopyOnSelect copy_on_select{};
  RightClickAction right_click_action{};
  ScrollToBottom scroll_to_bottom;
  NotifyOnCommandFinishAction notify_on_command_finish_action;

  [[nodiscard]] static Error init(const Config& c, SurfaceDerivedConfig& out, LinkCompileError* err = nullptr);
};

struct RendererDerivedConfig {
  std::vector<DerivedLink> links;
  std::vector<std::string> font_features;
  // regular, bold, italic, bold-italic
  std::array<bool, 4> font_styles{true, true, true, true};
  std::optional<ConfigPath> background_image;
  std::vector<ConfigPath> custom_shaders;
  double cursor_opacity = 1, background_opacity = 1;
  bool background_opacity_cells = false;
  ConfirmCloseSurface custom_shader_animation{};
  float background_image_opacity = 1;
  BackgroundImagePosition background_image_position{};
  BackgroundImageFit background_image_fit{};
  bool background_image_repeat = false;
  float minimum_contrast = 1;
  Rgb background, foreground;
  std::optional<BoldColor> bold_color;
  uint8_t faint_opacity = 0;
  std::optional<TerminalColor> selection_foreground, selection_background, cursor_color, cursor_text;
  TerminalColor search_foreground, search_background, search_selected_foreground, search_selected_background;
  WindowPaddingColor window_padding_color{};
  bool font_shaping_break_cursor = false;
  bool font_thicken = false;
  uint8_t font_thicken_strength = 0;
  bool window_vsync = false;
  WindowColorspace window_colorspace{};
  AlphaBlending alpha_blending{};
  BackgroundBlur background_blur;
  bool scroll_to_bottom_output = false;

  [[nodiscard]] static Error init(const Config& c, RendererDerivedConfig& out, LinkCompileError* err = nullptr);
};

struct TermioDerivedConfig {
  uint64_t image_storage_limit = 0;
  uint64_t clipboard_write_limit_bytes = 0;
  std::string enquiry_response;
  std::array<uint32_t, 256> palette{};  // red bits 0-7, green 8-15, blue 16-23
  CursorStyle cursor_style{};
  std::optional<bool> cursor_style_blink;
  std::optional<TerminalColor> cursor_color;
  Rgb foreground, background;
  OscColorReportFormat osc_color_report_format{};
  ClipboardAccess clipboard_write{};
  bool vt_xt_checksum_report = false;
  uint8_t vt_xt_checksum_extension = 0;  // negate, attributes, trim stored inverted
  ConditionalState conditional_state;

  [[nodiscard]] static Error init(const Config& c, TermioDerivedConfig& out);
};

struct Lab {
  float l = 0, a = 0, b = 0;
};
Lab srgbToLab(uint32_t rgb);
uint32_t labToSrgb(Lab lab);
uint32_t packRgb(Rgb c);

// The 256 palette entries, generated in CIELAB from the background, foreground and entries 1-6
// when palette-generate is on and an entry was set explicitly.
std::array<uint32_t, 256> generatePalette(const Config& c);

}  // namespace corvath::config
