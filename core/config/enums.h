#pragma once
// The enumerated configuration values: each a distinct type whose numeric value is the position
// of its name in the declaration order; names are matched byte for byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvath::config {

template <typename E>
struct EnumNames;

enum class AlphaBlending : uint8_t { native, linear, linear_corrected };
template <>
struct EnumNames<AlphaBlending> {
  static constexpr std::string_view names[] = {"native", "linear", "linear-corrected"};
};
enum class GraphemeWidthMethod : uint8_t { legacy, unicode };
template <>
struct EnumNames<GraphemeWidthMethod> {
  static constexpr std::string_view names[] = {"legacy", "unicode"};
};
enum class BackgroundImagePosition : uint8_t { top_left, top_center, top_right, center_left, center_center, center_right, bottom_left, bottom_center, bottom_right, center };
template <>
struct EnumNames<BackgroundImagePosition> {
  static constexpr std::string_view names[] = {"top-left", "top-center", "top-right", "center-left", "center-center", "center-right", "bottom-left", "bottom-center", "bottom-right", "center"};
};
enum class BackgroundImageFit : uint8_t { contain, cover, stretch, none_ };
template <>
struct EnumNames<BackgroundImageFit> {
  static constexpr std::string_view names[] = {"contain", "cover", "stretch", "none"};
};
enum class CursorStyle : uint8_t { bar, block, underline, block_hollow };
template <>
struct EnumNames<CursorStyle> {
  static constexpr std::string_view names[] = {"bar", "block", "underline", "block_hollow"};
};
enum class MouseShiftCapture : uint8_t { false_, true_, always, never };
template <>
struct EnumNames<MouseShiftCapture> {
  static constexpr std::string_view names[] = {"false", "true", "always", "never"};
};
enum class NotifyOnCommandFinish : uint8_t { never, unfocused, always };
template <>
struct EnumNames<NotifyOnCommandFinish> {
  static constexpr std::string_view names[] = {"never", "unfocused", "always"};
};
enum class Scrollbar : uint8_t { system, never };
template <>
struct EnumNames<Scrollbar> {
  static constexpr std::string_view names[] = {"system", "never"};
};
enum class LinkPreviews : uint8_t { false_, true_, osc8 };
template <>
struct EnumNames<LinkPreviews> {
  static constexpr std::string_view names[] = {"false", "true", "osc8"};
};
enum class Fullscreen : uint32_t { false_, true_, non_native, non_native_visible_menu, non_native_padded_notch };
template <>
struct EnumNames<Fullscreen> {
  static constexpr std::string_view names[] = {"false", "true", "non-native", "non-native-visible-menu", "non-native-padded-notch"};
};
enum class WindowPaddingBalance : uint8_t { false_, true_, equal };
template <>
struct EnumNames<WindowPaddingBalance> {
  static constexpr std::string_view names[] = {"false", "true", "equal"};
};
enum class WindowPaddingColor : uint8_t { background, extend, extend_always };
template <>
struct EnumNames<WindowPaddingColor> {
  static constexpr std::string_view names[] = {"background", "extend", "extend-always"};
};
enum class WindowSubtitle : uint8_t { false_, working_directory };
template <>
struct EnumNames<WindowSubtitle> {
  static constexpr std::string_view names[] = {"false", "working-directory"};
};
enum class WindowTheme : uint8_t { auto_, system, light, dark, corvath };
template <>
struct EnumNames<WindowTheme> {
  static constexpr std::string_view names[] = {"auto", "system", "light", "dark", "corvath"};
};
enum class WindowColorspace : uint8_t { srgb, display_p3 };
template <>
struct EnumNames<WindowColorspace> {
  static constexpr std::string_view names[] = {"srgb", "display-p3"};
};
enum class WindowSaveState : uint8_t { default_, never, always };
template <>
struct EnumNames<WindowSaveState> {
  static constexpr std::string_view names[] = {"default", "never", "always"};
};
enum class WindowNewTabPosition : uint8_t { current, end };
template <>
struct EnumNames<WindowNewTabPosition> {
  static constexpr std::string_view names[] = {"current", "end"};
};
enum class WindowShowTabBar : uint8_t { always, auto_, never };
template <>
struct EnumNames<WindowShowTabBar> {
  static constexpr std::string_view names[] = {"always", "auto", "never"};
};
enum class ResizeOverlay : uint8_t { always, never, after_first };
template <>
struct EnumNames<ResizeOverlay> {
  static constexpr std::string_view names[] = {"always", "never", "after-first"};
};
enum class ResizeOverlayPosition : uint8_t { center, top_left, top_center, top_right, bottom_left, bottom_center, bottom_right };
template <>
struct EnumNames<ResizeOverlayPosition> {
  static constexpr std::string_view names[] = {"center", "top-left", "top-center", "top-right", "bottom-left", "bottom-center", "bottom-right"};
};
enum class ClipboardAccess : uint8_t { allow, deny, ask };
template <>
struct EnumNames<ClipboardAccess> {
  static constexpr std::string_view names[] = {"allow", "deny", "ask"};
};
enum class CopyOnSelect : uint8_t { none_, primary, clipboard, both };
template <>
struct EnumNames<CopyOnSelect> {
  static constexpr std::string_view names[] = {"none", "primary", "clipboard", "both"};
};
enum class RightClickAction : uint8_t { ignore, paste, copy, copy_or_paste, context_menu };
template <>
struct EnumNames<RightClickAction> {
  static constexpr std::string_view names[] = {"ignore", "paste", "copy", "copy-or-paste", "context-menu"};
};
enum class MiddleClickAction : uint8_t { primary_paste, clipboard_paste, ignore };
template <>
struct EnumNames<MiddleClickAction> {
  static constexpr std::string_view names[] = {"primary-paste", "clipboard-paste", "ignore"};
};
enum class ConfirmCloseSurface : uint32_t { false_, true_, always };
template <>
struct EnumNames<ConfirmCloseSurface> {
  static constexpr std::string_view names[] = {"false", "true", "always"};
};
enum class QuickTerminalPosition : uint8_t { top, bottom, left, right, center };
template <>
struct EnumNames<QuickTerminalPosition> {
  static constexpr std::string_view names[] = {"top", "bottom", "left", "right", "center"};
};
enum class QuickTerminalLayer : uint8_t { overlay, top, bottom, background };
template <>
struct EnumNames<QuickTerminalLayer> {
  static constexpr std::string_view names[] = {"overlay", "top", "bottom", "background"};
};
enum class QuickTerminalScreen : uint8_t { main, mouse, macos_menu_bar };
template <>
struct EnumNames<QuickTerminalScreen> {
  static constexpr std::string_view names[] = {"main", "mouse", "macos-menu-bar"};
};
enum class QuickTerminalSpaceBehavior : uint8_t { remain, move };
template <>
struct EnumNames<QuickTerminalSpaceBehavior> {
  static constexpr std::string_view names[] = {"remain", "move"};
};
enum class QuickTerminalKeyboardInteractivity : uint8_t { none_, on_demand, exclusive };
template <>
struct EnumNames<QuickTerminalKeyboardInteractivity> {
  static constexpr std::string_view names[] = {"none", "on-demand", "exclusive"};
};
enum class ShellIntegration : uint8_t { none_, detect, bash, elvish, fish, nushell, zsh };
template <>
struct EnumNames<ShellIntegration> {
  static constexpr std::string_view names[] = {"none", "detect", "bash", "elvish", "fish", "nushell", "zsh"};
};
enum class OscColorReportFormat : uint8_t { none_, bits_8_bit, bits_16_bit };
template <>
struct EnumNames<OscColorReportFormat> {
  static constexpr std::string_view names[] = {"none", "8-bit", "16-bit"};
};
enum class NonNativeFullscreen : uint32_t { false_, true_, visible_menu, padded_notch };
template <>
struct EnumNames<NonNativeFullscreen> {
  static constexpr std::string_view names[] = {"false", "true", "visible-menu", "padded-notch"};
};
enum class MacWindowButtons : uint8_t { visible, hidden };
template <>
struct EnumNames<MacWindowButtons> {
  static constexpr std::string_view names[] = {"visible", "hidden"};
};
enum class MacTitlebarStyle : uint8_t { native, transparent, tabs, hidden };
template <>
struct EnumNames<MacTitlebarStyle> {
  static constexpr std::string_view names[] = {"native", "transparent", "tabs", "hidden"};
};
enum class MacDockDropBehavior : uint8_t { new_tab, new_window };
template <>
struct EnumNames<MacDockDropBehavior> {
  static constexpr std::string_view names[] = {"new-tab", "new-window"};
};
enum class OptionAsAlt : uint32_t { false_, true_, left, right };
template <>
struct EnumNames<OptionAsAlt> {
  static constexpr std::string_view names[] = {"false", "true", "left", "right"};
};
enum class MacHidden : uint8_t { never, always };
template <>
struct EnumNames<MacHidden> {
  static constexpr std::string_view names[] = {"never", "always"};
};
enum class MacIcon : uint8_t { official, blueprint, chalkboard, microchip, glass, holographic, paper, retro, xray, custom, custom_style };
template <>
struct EnumNames<MacIcon> {
  static constexpr std::string_view names[] = {"official", "blueprint", "chalkboard", "microchip", "glass", "holographic", "paper", "retro", "xray", "custom", "custom-style"};
};
enum class MacIconFrame : uint8_t { aluminum, beige, plastic, chrome };
template <>
struct EnumNames<MacIconFrame> {
  static constexpr std::string_view names[] = {"aluminum", "beige", "plastic", "chrome"};
};
enum class LinuxCgroup : uint8_t { never, always, single_instance };
template <>
struct EnumNames<LinuxCgroup> {
  static constexpr std::string_view names[] = {"never", "always", "single-instance"};
};
enum class GtkSingleInstance : uint8_t { false_, true_, detect };
template <>
struct EnumNames<GtkSingleInstance> {
  static constexpr std::string_view names[] = {"false", "true", "detect"};
};
enum class GtkTabsLocation : uint8_t { top, bottom };
template <>
struct EnumNames<GtkTabsLocation> {
  static constexpr std::string_view names[] = {"top", "bottom"};
};
enum class GtkToolbarStyle : uint8_t { flat, raised, raised_border };
template <>
struct EnumNames<GtkToolbarStyle> {
  static constexpr std::string_view names[] = {"flat", "raised", "raised-border"};
};
enum class GtkTitlebarStyle : uint32_t { native, tabs };
template <>
struct EnumNames<GtkTitlebarStyle> {
  static constexpr std::string_view names[] = {"native", "tabs"};
};
enum class AsyncBackend : uint8_t { auto_, epoll, io_uring };
template <>
struct EnumNames<AsyncBackend> {
  static constexpr std::string_view names[] = {"auto", "epoll", "io_uring"};
};
enum class AutoUpdate : uint8_t { off, check, download };
template <>
struct EnumNames<AutoUpdate> {
  static constexpr std::string_view names[] = {"off", "check", "download"};
};
enum class AutoUpdateChannel : uint8_t { tip, stable };
template <>
struct EnumNames<AutoUpdateChannel> {
  static constexpr std::string_view names[] = {"tip", "stable"};
};

// The value whose name equals the text exactly, or none.
template <typename E>
std::optional<E> enumFromName(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < std::size(names); ++i) {
    if (names[i].size() == text.size() && names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <typename E>
std::string_view enumName(E value) {
  return EnumNames<E>::names[static_cast<size_t>(value)];
}

template <typename E>
std::span<const std::string_view> enumNameList() {
  return EnumNames<E>::names;
}

}  // namespace corvath::config
