/*
 * Turns a Config into the smaller records that the surface, the renderer and the terminal I/O side
 * work from, copying most values and converting a few. Each init fills a local record and moves it
 * into the output as its last step, so a link pattern that fails to compile leaves the caller's
 * previous record as it was. Link patterns are compiled with Oniguruma separately for the surface
 * and the renderer. The terminal record gets a 256-colour table, part of which can be interpolated
 * in Lab space from a few base colours.
 */
#include "core/config/derived.h"

#include <oniguruma.h>

#include <cmath>
#include <mutex>

namespace corvath::config {

// The handle is made by onig_new in compileLinks, so it has to be released by the library and not
// with delete.
void OnigRegexDeleter::operator()(OnigRegex r) const { onig_free(r); }

// Finds the first match starting at or after `from` and returns its begin and end as byte offsets
// from the start of the text, not from `from`. For the pattern "foo" in "see foo", a search from 2
// gives {4, 7}. Because the library is given the whole text, a look-behind can still see the bytes
// before `from`.
std::optional<std::pair<size_t, size_t>> DerivedLink::search(std::string_view text, size_t from) const {
  // `from` equal to the size is allowed, since a pattern that matches the empty string can still
  // match at the end.
  if (!pattern || from > text.size()) return std::nullopt;
  auto* start = reinterpret_cast<const OnigUChar*>(text.data());
  auto* end = start + text.size();
  OnigRegion* region = onig_region_new();
  if (!region) return std::nullopt;
  std::optional<std::pair<size_t, size_t>> found;
  // The return value is the match position, so 0 is a match. A negative value is either a mismatch
  // or an error such as an exceeded retry limit; both come back as "nothing found".
  if (onig_search(pattern.get(), start, end, start + from, end, region, ONIG_OPTION_NONE) >= 0)
    found = {static_cast<size_t>(region->beg[0]), static_cast<size_t>(region->end[0])};
  // The 1 frees the region object itself along with its offset arrays; the offsets were copied out
  // above.
  onig_region_free(region, 1);
  return found;
}

// Can be called repeatedly and from several threads: the first call does the work and others wait
// for it. The stored result is returned from then on, so a failed initialisation is not tried
// again.
int initOniguruma() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    result = onig_initialize(encodings, 1);
  });
  return result;
}

// Pairs a return code with a readable name. Zero and positive codes are not errors and get an
// empty name.
OnigResult onigErrorFromCode(int code) {
  if (code >= 0) return {code, {}};
  // The library's own constants; where two names share a code, the one it does not mark as
  // outdated.
  static constexpr struct {
    int code;
    std::string_view name;
  } kErrors[] = {
    {ONIGERR_MEMORY, "Memory"},
    {ONIGERR_TYPE_BUG, "TypeBug"},
    {ONIGERR_PARSER_BUG, "ParserBug"},
    {ONIGERR_STACK_BUG, "StackBug"},
    {ONIGERR_UNDEFINED_BYTECODE, "UndefinedBytecode"},
    {ONIGERR_UNEXPECTED_BYTECODE, "UnexpectedBytecode"},
    {ONIGERR_MATCH_STACK_LIMIT_OVER, "MatchStackLimitOver"},
    {ONIGERR_PARSE_DEPTH_LIMIT_OVER, "ParseDepthLimitOver"},
    {ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, "RetryLimitInMatchOver"},
    {ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER, "RetryLimitInSearchOver"},
    {ONIGERR_SUBEXP_CALL_LIMIT_IN_SEARCH_OVER, "SubexpCallLimitInSearchOver"},
    {ONIGERR_DEFAULT_ENCODING_IS_NOT_SET, "DefaultEncodingIsNotSet"},
    {ONIGERR_SPECIFIED_ENCODING_CANT_CONVERT_TO_WIDE_CHAR, "SpecifiedEncodingCantConvertToWideChar"},
    {ONIGERR_FAIL_TO_INITIALIZE, "FailToInitialize"},
    {ONIGERR_INVALID_ARGUMENT, "InvalidArgument"},
    {ONIGERR_END_PATTERN_AT_LEFT_BRACE, "EndPatternAtLeftBrace"},
    {ONIGERR_END_PATTERN_AT_LEFT_BRACKET, "EndPatternAtLeftBracket"},
    {ONIGERR_EMPTY_CHAR_CLASS, "EmptyCharClass"},
    {ONIGERR_PREMATURE_END_OF_CHAR_CLASS, "PrematureEndOfCharClass"},
    {ONIGERR_END_PATTERN_AT_ESCAPE, "EndPatternAtEscape"},
    {ONIGERR_END_PATTERN_AT_META, "EndPatternAtMeta"},
    {ONIGERR_END_PATTERN_AT_CONTROL, "EndPatternAtControl"},
    {ONIGERR_META_CODE_SYNTAX, "MetaCodeSyntax"},
    {ONIGERR_CONTROL_CODE_SYNTAX, "ControlCodeSyntax"},
    {ONIGERR_CHAR_CLASS_VALUE_AT_END_OF_RANGE, "CharClassValueAtEndOfRange"},
    {ONIGERR_CHAR_CLASS_VALUE_AT_START_OF_RANGE, "CharClassValueAtStartOfRange"},
    {ONIGERR_UNMATCHED_RANGE_SPECIFIER_IN_CHAR_CLASS, "UnmatchedRangeSpecifierInCharClass"},
    {ONIGERR_TARGET_OF_REPEAT_OPERATOR_NOT_SPECIFIED, "TargetOfRepeatOperatorNotSpecified"},
    {ONIGERR_TARGET_OF_REPEAT_OPERATOR_INVALID, "TargetOfRepeatOperatorInvalid"},
    {ONIGERR_NESTED_REPEAT_OPERATOR, "NestedRepeatOperator"},
    {ONIGERR_UNMATCHED_CLOSE_PARENTHESIS, "UnmatchedCloseParenthesis"},
    {ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS, "EndPatternWithUnmatchedParenthesis"},
    {ONIGERR_END_PATTERN_IN_GROUP, "EndPatternInGroup"},
    {ONIGERR_UNDEFINED_GROUP_OPTION, "UndefinedGroupOption"},
    {ONIGERR_INVALID_GROUP_OPTION, "InvalidGroupOption"},
    {ONIGERR_INVALID_POSIX_BRACKET_TYPE, "InvalidPosixBracketType"},
    {ONIGERR_INVALID_LOOK_BEHIND_PATTERN, "InvalidLookBehindPattern"},
    {ONIGERR_INVALID_REPEAT_RANGE_PATTERN, "InvalidRepeatRangePattern"},
    {ONIGERR_TOO_BIG_NUMBER, "TooBigNumber"},
    {ONIGERR_TOO_BIG_NUMBER_FOR_REPEAT_RANGE, "TooBigNumberForRepeatRange"},
    {ONIGERR_UPPER_SMALLER_THAN_LOWER_IN_REPEAT_RANGE, "UpperSmallerThanLowerInRepeatRange"},
    {ONIGERR_EMPTY_RANGE_IN_CHAR_CLASS, "EmptyRangeInCharClass"},
    {ONIGERR_MISMATCH_CODE_LENGTH_IN_CLASS_RANGE, "MismatchCodeLengthInClassRange"},
    {ONIGERR_TOO_MANY_MULTI_BYTE_RANGES, "TooManyMultiByteRanges"},
    {ONIGERR_TOO_SHORT_MULTI_BYTE_STRING, "TooShortMultiByteString"},
    {ONIGERR_TOO_BIG_BACKREF_NUMBER, "TooBigBackrefNumber"},
    {ONIGERR_INVALID_BACKREF, "InvalidBackref"},
    {ONIGERR_NUMBERED_BACKREF_OR_CALL_NOT_ALLOWED, "NumberedBackrefOrCallNotAllowed"},
    {ONIGERR_TOO_MANY_CAPTURES, "TooManyCaptures"},
    {ONIGERR_TOO_LONG_WIDE_CHAR_VALUE, "TooLongWideCharValue"},
    {ONIGERR_UNDEFINED_OPERATOR, "UndefinedOperator"},
    {ONIGERR_EMPTY_GROUP_NAME, "EmptyGroupName"},
    {ONIGERR_INVALID_GROUP_NAME, "InvalidGroupName"},
    {ONIGERR_INVALID_CHAR_IN_GROUP_NAME, "InvalidCharInGroupName"},
    {ONIGERR_UNDEFINED_NAME_REFERENCE, "UndefinedNameReference"},
    {ONIGERR_UNDEFINED_GROUP_REFERENCE, "UndefinedGroupReference"},
    {ONIGERR_MULTIPLEX_DEFINED_NAME, "MultiplexDefinedName"},
    {ONIGERR_MULTIPLEX_DEFINITION_NAME_CALL, "MultiplexDefinitionNameCall"},
    {ONIGERR_NEVER_ENDING_RECURSION, "NeverEndingRecursion"},
    {ONIGERR_GROUP_NUMBER_OVER_FOR_CAPTURE_HISTORY, "GroupNumberOverForCaptureHistory"},
    {ONIGERR_INVALID_CHAR_PROPERTY_NAME, "InvalidCharPropertyName"},
    {ONIGERR_INVALID_IF_ELSE_SYNTAX, "InvalidIfElseSyntax"},
    {ONIGERR_INVALID_ABSENT_GROUP_PATTERN, "InvalidAbsentGroupPattern"},
    {ONIGERR_INVALID_ABSENT_GROUP_GENERATOR_PATTERN, "InvalidAbsentGroupGeneratorPattern"},
    {ONIGERR_INVALID_CALLOUT_PATTERN, "InvalidCalloutPattern"},
    {ONIGERR_INVALID_CALLOUT_NAME, "InvalidCalloutName"},
    {ONIGERR_UNDEFINED_CALLOUT_NAME, "UndefinedCalloutName"},
    {ONIGERR_INVALID_CALLOUT_BODY, "InvalidCalloutBody"},
    {ONIGERR_INVALID_CALLOUT_TAG_NAME, "InvalidCalloutTagName"},
    {ONIGERR_INVALID_CALLOUT_ARG, "InvalidCalloutArg"},
    {ONIGERR_INVALID_CODE_POINT_VALUE, "InvalidCodePointValue"},
    {ONIGERR_TOO_BIG_WIDE_CHAR_VALUE, "TooBigWideCharValue"},
    {ONIGERR_NOT_SUPPORTED_ENCODING_COMBINATION, "NotSupportedEncodingCombination"},
    {ONIGERR_INVALID_COMBINATION_OF_OPTIONS, "InvalidCombinationOfOptions"},
    {ONIGERR_TOO_MANY_USER_DEFINED_OBJECTS, "TooManyUserDefinedObjects"},
    {ONIGERR_TOO_LONG_PROPERTY_NAME, "TooLongPropertyName"},
    {ONIGERR_VERY_INEFFICIENT_PATTERN, "VeryInefficientPattern"},
    {ONIGERR_LIBRARY_IS_NOT_INITIALIZED, "LibraryIsNotInitialized"},
  };
  // A linear scan is enough for a table of this size, and the order of the rows has no meaning as
  // long as no code appears twice.
  for (const auto& e : kErrors)
    if (e.code == code) return {code, e.name};
  // An unlisted code keeps its number, so it can still be told apart in a report.
  return {code, "Unknown"};
}

namespace {

// Compiles the patterns in list order, all or nothing: `out` is replaced only when every one
// succeeded, so position i in the result is position i in the configuration. Without `withAction`
// the stored action is 0. `err` may be null.
Error compileLinks(const LinkList& list, bool withAction, std::vector<DerivedLink>& out, LinkCompileError* err) {
  (void)initOniguruma();
  std::vector<DerivedLink> links;
  links.reserve(list.links.size());
  for (size_t i = 0; i < list.links.size(); ++i) {
    const Link& l = list.links[i];
    OnigRegex reg = nullptr;
    auto* start = reinterpret_cast<const OnigUChar*>(l.regex.data());
    // The pattern is passed as a begin and end pointer, so it needs no terminator. The final null
    // declines the library's detailed error information; the return code is all that is kept.
    int rc = onig_new(&reg, start, start + l.regex.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                      ONIG_SYNTAX_ONIGURUMA, nullptr);
    if (rc != ONIG_NORMAL) {
      // Records which link failed, counted from 0, next to the library's own code, which
      // onigErrorFromCode can name.
      if (err) *err = {Error::InvalidValue, rc, i};
      return Error::InvalidValue;  // the patterns compiled so far are freed with `links`
    }
    // The raw handle gets its owner here, right after the success check, so a failure on a later
    // link releases it.
    links.push_back({CompiledPattern(reg), l.highlight, withAction ? l.action : uint8_t{0}});
  }
  out = std::move(links);
  return Error::None;
}

}  // namespace

FontDerivedConfig fontDerived(const Config& c) {
  FontDerivedConfig f;
  f.family = c.font_family;
  f.family_bold = c.font_family_bold;
  f.family_italic = c.font_family_italic;
  f.family_bold_italic = c.font_family_bold_italic;
  f.style = c.font_style;
  f.style_bold = c.font_style_bold;
  f.style_italic = c.font_style_italic;
  f.style_bold_italic = c.font_style_bold_italic;
  f.variation = c.font_variation;
  f.variation_bold = c.font_variation_bold;
  f.variation_italic = c.font_variation_italic;
  f.variation_bold_italic = c.font_variation_bold_italic;
  f.codepoint_map = c.font_codepoint_map;
  f.synthetic_style = c.font_synthetic_style;
  // The modifiers are told apart by position alone, from cell width first to icon height last, so
  // this order has to agree with the code that reads them.
  f.metric_modifiers = {c.adjust_cell_width, c.adjust_cell_height, c.adjust_font_baseline,
                        c.adjust_underline_position, c.adjust_underline_thickness,
                        c.adjust_strikethrough_position, c.adjust_strikethrough_thickness,
                        c.adjust_overline_position, c.adjust_overline_thickness,
                        c.adjust_cursor_thickness, c.adjust_cursor_height, c.adjust_box_thickness,
                        c.adjust_icon_height};
  return f;
}

Error SurfaceDerivedConfig::init(const Config& c, SurfaceDerivedConfig& out, LinkCompileError* err) {
  SurfaceDerivedConfig d;
  // Links come first because they are the one step that can fail; everything after is plain
  // copying.
  if (Error e = compileLinks(c.link, true, d.links, err); e != Error::None) return e;
  // Milliseconds to nanoseconds: 500 becomes 500000000. The value is widened before the
  // multiplication because 5000 already gives 5000000000, more than 32 bits can hold.
  d.click_repeat_interval_ns = uint64_t{c.click_repeat_interval} * 1000000;
  d.key_remap = c.key_remap;
  d.keybind = c.keybind;
  d.notify_on_command_finish_after_ns = c.notify_on_command_finish_after.ns;
  d.title = c.title;
  d.selection_word_chars = c.selection_word_chars.codepoints;
  d.mouse_scroll_multiplier = c.mouse_scroll_multiplier;
  d.clipboard_codepoint_map = c.clipboard_codepoint_map;
  d.font = fontDerived(c);
  d.font_size = c.font_size;
  d.window_width = c.window_width;
  d.window_height = c.window_height;
  d.window_padding_x = c.window_padding_x;
  d.window_padding_y = c.window_padding_y;
  d.fullscreen = c.fullscreen;
  d.macos_non_native_fullscreen = c.macos_non_native_fullscreen;
  d.macos_option_as_alt = c.macos_option_as_alt;
  d.confirm_close_surface = c.confirm_close_surface;
  // Copied without conversion; the new name just spells out that the unit is milliseconds.
  d.abnormal_command_exit_runtime_ms = c.abnormal_command_exit_runtime;
  d.clipboard_paste_protection = c.clipboard_paste_protection;
  d.clipboard_paste_bracketed_safe = c.clipboard_paste_bracketed_safe;
  d.clipboard_trim_trailing_spaces = c.clipboard_trim_trailing_spaces;
  d.selection_clear_on_copy = c.selection_clear_on_copy;
  d.selection_clear_on_typing = c.selection_clear_on_typing;
  d.vt_kam_allowed = c.vt_kam_allowed;
  d.vt_window_resize_allowed = c.vt_window_resize_allowed;
  d.wait_after_command = c.wait_after_command;
  d.mouse_reporting = c.mouse_reporting;
  d.mouse_hide_while_typing = c.mouse_hide_while_typing;
  d.desktop_notifications = c.desktop_notifications;
  d.cursor_click_to_move = c.cursor_click_to_move;
  d.title_report = c.title_report;
  d.link_osc8 = c.link_osc8;
  d.window_padding_balance = c.window_padding_balance;
  d.mouse_shift_capture = c.mouse_shift_capture;
  d.middle_click_action = c.middle_click_action;
  d.clipboard_read = c.clipboard_read;
  d.clipboard_write = c.clipboard_write;
  d.link_previews = c.link_previews;
  d.notify_on_command_finish = c.notify_on_command_finish;
  d.copy_on_select = c.copy_on_select;
  d.right_click_action = c.right_click_action;
  d.scroll_to_bottom = c.scroll_to_bottom;
  d.notify_on_command_finish_action = c.notify_on_command_finish_action;
  out = std::move(d);
  return Error::None;
}

Error RendererDerivedConfig::init(const Config& c, RendererDerivedConfig& out, LinkCompileError* err) {
  RendererDerivedConfig d;
  // The renderer compiles its own set of patterns and does not receive the actions, which stay 0
  // here.
  if (Error e = compileLinks(c.link, false, d.links, err); e != Error::None) return e;
  d.font_features = c.font_feature.list;
  // The regular style is always on; the other three are off only when their setting is the
  // explicit "disabled" kind.
  d.font_styles = {true, c.font_style_bold.kind != FontStyle::Kind::disabled,
                   c.font_style_italic.kind != FontStyle::Kind::disabled,
                   c.font_style_bold_italic.kind != FontStyle::Kind::disabled};
  d.background_image = c.background_image;
  d.custom_shaders = c.custom_shader.list;
  // Clamps to 0..1, so 1.5 becomes 1. The argument order also settles NaN: std::min returns its
  // first argument when the comparison is false, which yields 1 and not NaN.
  d.cursor_opacity = std::max(0.0, std::min(1.0, c.cursor_opacity));
  d.background_opacity = std::max(0.0, std::min(1.0, c.background_opacity));
  d.background_opacity_cells = c.background_opacity_cells;
  d.custom_shader_animation = c.custom_shader_animation;
  d.background_image_opacity = c.background_image_opacity;
  d.background_image_position = c.background_image_position;
  d.background_image_fit = c.background_image_fit;
  d.background_image_repeat = c.background_image_repeat;
  d.minimum_contrast = static_cast<float>(c.minimum_contrast);
  d.background = c.background;
  d.foreground = c.foreground;
  d.bold_color = c.bold_color;
  // Rounds up, so 0.5 becomes 128 and any opacity above zero stays at least 1. The input has to
  // lie in 0..1 for the result to fit a byte.
  d.faint_opacity = static_cast<uint8_t>(std::ceil(c.faint_opacity * 255.0));
  d.selection_foreground = c.selection_foreground;
  d.selection_background = c.selection_background;
  d.cursor_color = c.cursor_color;
  d.cursor_text = c.cursor_text;
  d.search_foreground = c.search_foreground;
  d.search_background = c.search_background;
  d.search_selected_foreground = c.search_selected_foreground;
  d.search_selected_background = c.search_selected_background;
  d.window_padding_color = c.window_padding_color;
  // Flags are addressed by position, so reordering the flags of this key would change what is read
  // here. The same goes for flag 1 of scroll_to_bottom below, of which the surface record keeps
  // the whole set.
  d.font_shaping_break_cursor = c.font_shaping_break.has(0);
  d.font_thicken = c.font_thicken;
  d.font_thicken_strength = c.font_thicken_strength;
  d.window_vsync = c.window_vsync;
  d.window_colorspace = c.window_colorspace;
  d.alpha_blending = c.alpha_blending;
  d.background_blur = c.background_blur;
  d.scroll_to_bottom_output = c.scroll_to_bottom.has(1);
  out = std::move(d);
  return Error::None;
}

// Has no step that can fail, so it returns None on every path; it compiles no links and takes no
// error record.
Error TermioDerivedConfig::init(const Config& c, TermioDerivedConfig& out) {
  TermioDerivedConfig d;
  d.image_storage_limit = c.image_storage_limit;
  d.clipboard_write_limit_bytes = c.clipboard_write_limit_bytes.value;
  d.enquiry_response = c.enquiry_response;
  d.palette = generatePalette(c);
  d.cursor_style = c.cursor_style;
  d.cursor_style_blink = c.cursor_style_blink;
  d.cursor_color = c.cursor_color;
  d.foreground = c.foreground;
  d.background = c.background;
  d.osc_color_report_format = c.osc_color_report_format;
  d.clipboard_write = c.clipboard_write;
  d.vt_xt_checksum_report = c.vt_xt_checksum_report;
  // The low three bits are stored inverted relative to the configuration, bits 3 and 4 pass
  // through, and higher bits are dropped. So 0b00000 becomes 0b00111 and 0b11111 becomes 0b11000.
  d.vt_xt_checksum_extension = static_cast<uint8_t>((c.vt_xt_checksum_extension.bits ^ 0b111) & 0b11111);
  // Keeps the state the values were resolved for next to the values themselves.
  d.conditional_state = c._conditional_state;
  out = std::move(d);
  return Error::None;
}

// Red goes in the lowest byte and the top byte stays zero: {0x28, 0x2C, 0x34} packs to 0x342C28.
// srgbToLab and labToSrgb rely on this layout.
uint32_t packRgb(Rgb c) { return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16; }

// Undoes the sRGB transfer curve, goes through XYZ scaled to the D65 white point, and ends in
// CIELAB. White comes out near L = 100 and black near L = 0, both with a and b close to 0.
Lab srgbToLab(uint32_t rgb) {
  auto lin = [](uint32_t ch) {
    float v = static_cast<float>(ch) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  float r = lin(rgb & 0xFF), g = lin((rgb >> 8) & 0xFF), b = lin((rgb >> 16) & 0xFF);
  float x = ((r * 0.4124564f + g * 0.3575761f) + b * 0.1804375f) / 0.95047f;
  float y = (r * 0.2126729f + g * 0.7151522f) + b * 0.072175f;
  float z = ((r * 0.0193339f + g * 0.119192f) + b * 0.9503041f) / 1.08883f;
  // Near zero a straight line replaces the cube root, whose slope grows without bound there. The
  // offset 0.13793103 is 16/116, which is what makes black land on L = 0 in the return below.
  auto f = [](float t) { return t <= 0.008856f ? t * 7.787f + 0.13793103f : std::cbrt(t); };
  float fx = f(x), fy = f(y), fz = f(z);
  return {fy * 116.0f + (-16.0f), (fx - fy) * 500.0f, (fy - fz) * 200.0f};
}

// Runs the steps of srgbToLab backwards. Lab can describe colours that sRGB cannot show, so the
// result is clipped per channel and may not convert back to the same Lab value.
uint32_t labToSrgb(Lab lab) {
  float fy = (lab.l + 16.0f) / 116.0f;
  float fx = lab.a / 500.0f + fy;
  float fz = fy + lab.b / (-200.0f);
  auto inv = [](float v) {
    float cube = v * (v * v);
    // The test is made on the cube so that the same 0.008856 limit divides the two branches in
    // both directions.
    return cube > 0.008856f ? cube : (v + (-0.13793103f)) / 7.787f;
  };
  float x = inv(fx) * 0.95047f;
  float y = inv(fy);
  float z = inv(fz) * 1.08883f;
  float rgb[3] = {(x * 3.2404542f + y * (-1.5371385f)) + z * (-0.4985314f),
                  (y * 1.8760108f + x * (-0.969266f)) + z * 0.041556f,
                  (x * 0.0556434f + y * (-0.2040259f)) + z * 1.0572252f};
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    float c = rgb[i];
    // The exponent is 1/2.4. Channels below zero, which out-of-range colours produce, take the
    // linear branch, so pow is not given a negative base and cannot return NaN for them.
    c = c <= 0.0031308f ? c * 12.92f : std::pow(c, 0.41666666f) * 1.055f + (-0.055f);
    c = std::min(std::max(c, 0.0f), 1.0f);
    // Adding 0.5 before truncation rounds to nearest, and 1.0 gives 255.5, which still truncates
    // to 255. Channel 0 is red and lands in the low byte, as in packRgb.
    out |= static_cast<uint32_t>(static_cast<uint8_t>(c * 255.0f + 0.5f)) << (8 * i);
  }
  return out;
}

// Starts from the configured table and, when generation applies, overwrites entries 16 to 255
// whose mask bit is clear. Entries 0 to 15 are never changed, and a set mask bit protects an entry
// from being recomputed.
std::array<uint32_t, 256> generatePalette(const Config& c) {
  std::array<uint32_t, 256> out;
  for (size_t i = 0; i < 256; ++i) out[i] = packRgb(c.palette.colors[i]);
  // An empty mask turns generation off as well, so at least one marked entry is needed before
  // anything is derived.
  if (!c.palette_generate || c.palette.mask.none()) return out;
  Lab bg = srgbToLab(packRgb(c.background)), fg = srgbToLab(packRgb(c.foreground));
  // Indexed by palette number, so slot 0 is not filled and must not be read.
  Lab base[7];
  for (size_t i = 1; i <= 6; ++i) base[i] = srgbToLab(out[i]);
  // Normally k is the darker of background and foreground, so the ramps run from dark to light.
  // With palette_harmonious, k is the background even when it is the lighter one, and a light
  // background then gives ramps that run from light to dark.
  bool bgDark = bg.l <= fg.l || c.palette_harmonious;
  Lab k = bgDark ? bg : fg, w = bgDark ? fg : bg;
  // The product and the sum are rounded separately (the build contracts nothing into a fused
  // multiply-add), so the palette is the same on every machine.
  auto lerp = [](Lab p, Lab q, float t) {
    float tl = (q.l - p.l) * t, ta = (q.a - p.a) * t, tb = (q.b - p.b) * t;
    return Lab{p.l + tl, p.a + ta, p.b + tb};
  };
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int bl = 0; bl < 6; ++bl) {
        // r = 1, g = 2, bl = 3 gives 16 + 36 + 12 + 3 = 67; the loops cover 16 to 231.
        size_t i = 16 + 36 * static_cast<size_t>(r) + 6 * static_cast<size_t>(g) + static_cast<size_t>(bl);
        if (c.palette.mask.test(i)) continue;
        float tr = static_cast<float>(r) / 5.0f, tg = static_cast<float>(g) / 5.0f, tb = static_cast<float>(bl) / 5.0f;
        // Trilinear interpolation in a cube whose eight corners are k, base colours 1 to 6 and w.
        // Red is blended first, along four edges, then green, then blue. Entry 196 (5, 0, 0)
        // therefore ends up at base colour 1, entry 21 (0, 0, 5) at base colour 4, entry 16 at k
        // and entry 231 at w.
        Lab e1 = lerp(k, base[1], tr), e2 = lerp(base[2], base[3], tr), e3 = lerp(base[4], base[5], tr),
            e4 = lerp(base[6], w, tr);
        // f1 lies on the face without blue and f2 on the face with full blue.
        Lab f1 = lerp(e1, e2, tg), f2 = lerp(e3, e4, tg);
        out[i] = labToSrgb(lerp(f1, f2, tb));
      }
    }
  }
  for (int n = 1; n <= 24; ++n) {
    size_t i = 231 + static_cast<size_t>(n);
    if (c.palette.mask.test(i)) continue;
    // Dividing by 25 and not 24 keeps the ramp strictly between k and w, which the cube already
    // holds at its corners. Entry 232 sits at 1/25 of the way and entry 255 at 24/25.
    out[i] = labToSrgb(lerp(k, w, static_cast<float>(n) / 25.0f));
  }
  return out;
}

}  // namespace corvath::config
