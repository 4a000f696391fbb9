/*
 * Pins the default record, the result of applying single keys, and the text that lists an
 * enumeration's names, all against literal expected values. The parsing tests start from a fresh
 * default record and then push a series of values through the same object, so later expectations
 * depend on the steps before them. Steps that merely prepare state use ASSERT, which ends the test
 * at once when they fail, while the EXPECT checks let it run on and report more.
 */
#include "core/config/config.h"

#include <gtest/gtest.h>

namespace corvath::config {
namespace {

TEST(ConfigDefaults, MatchTheDeclaredValues) {
  Config c = Config::makeDefault();
  EXPECT_EQ(configKeyCount(), 213u);
  EXPECT_EQ(c.term, "xterm-corvath");
  EXPECT_EQ(c.font_size, 13.0f);
  EXPECT_EQ(c.link.links.size(), 1u);
  // The length stands in for the whole pattern, so an edit to the built-in matcher that changes
  // its size has to be matched here.
  EXPECT_EQ(c.link.links[0].regex.size(), 675u);
  EXPECT_EQ(c.link.links[0].highlight, (Link::Highlight{3, mods::super_}));
  EXPECT_TRUE(c._diagnostics.empty());
  EXPECT_EQ(c._conditional_state.theme, ConditionalState::Theme::light);
  EXPECT_EQ(c.scrollback_limit_lines.value, UINT64_MAX);
  EXPECT_EQ(c.scrollback_limit_bytes.value, 50000000u);
  EXPECT_EQ(c.clipboard_write_limit_bytes.value, 67108864u);
  EXPECT_EQ(c.image_storage_limit, 320000000u);
  EXPECT_EQ(c.gtk_quick_terminal_namespace, "corvath-quick-terminal");
  EXPECT_EQ(c.resize_overlay_duration.ns, 750000000u);
  EXPECT_EQ(c.undo_timeout.ns, 5000000000u);
  EXPECT_EQ(c.background, (Rgb{0x28, 0x2C, 0x34}));
  EXPECT_EQ(c.search_selected_background.rgb, (Rgb{0xF2, 0xA5, 0x7E}));
  EXPECT_EQ(c.palette.colors[16], (Rgb{0, 0, 0}));
  // Cube entries follow 16 + 36r + 6g + b, so 231 is r = g = b = 5, the white corner. The gray
  // ramp then starts at 8 and climbs by 10: entry 255 is 8 + 10 * 23 = 238, or 0xEE.
  EXPECT_EQ(c.palette.colors[231], (Rgb{255, 255, 255}));
  EXPECT_EQ(c.palette.colors[232], (Rgb{8, 8, 8}));
  EXPECT_EQ(c.palette.colors[255], (Rgb{0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(c.palette.colors[1], (Rgb{0xCC, 0x66, 0x66}));
  // With an empty mask generatePalette returns the table unchanged, so default colours are never
  // recomputed, whatever palette_generate says.
  EXPECT_TRUE(c.palette.mask.none());
  EXPECT_EQ(c.freetype_load_flags.bits, 0b11001);
  EXPECT_EQ(c.shell_integration_features.bits, 0b100101);
  EXPECT_EQ(c.clipboard_read, ClipboardAccess::ask);
  EXPECT_EQ(c.clipboard_write, ClipboardAccess::allow);
  EXPECT_EQ(c.osc_color_report_format, OscColorReportFormat::bits_16_bit);
  EXPECT_EQ(c.keybind.root.size(), kDefaultBindingCount);
  EXPECT_EQ(c.command_palette_entry.entries.size(), kDefaultPaletteEntryCount);
  EXPECT_EQ(c.command_palette_entry.cforms.size(), kDefaultPaletteEntryCount);
}

TEST(ParseIntoField, AbsentEmptyAndGivenValues) {
  Config c = Config::makeDefault();
  // Key names are compared with case; a name in the wrong case fails just like one that is not a
  // key.
  EXPECT_EQ(parseIntoField(c, "Font-Size", "14"), Error::InvalidField);
  EXPECT_EQ(parseIntoField(c, "bold-is-bright", "true"), Error::InvalidField);

  // A boolean key without "=" means true, whereas an empty value puts the default back, here
  // false.
  ASSERT_EQ(parseIntoField(c, "font-thicken", std::nullopt), Error::None);
  EXPECT_TRUE(c.font_thicken);
  ASSERT_EQ(parseIntoField(c, "font-thicken", ""), Error::None);
  EXPECT_FALSE(c.font_thicken);

  ASSERT_EQ(parseIntoField(c, "cursor-style-blink", std::nullopt), Error::None);
  EXPECT_EQ(c.cursor_style_blink, true);
  ASSERT_EQ(parseIntoField(c, "cursor-style-blink", ""), Error::None);
  EXPECT_FALSE(c.cursor_style_blink);

  ASSERT_EQ(parseIntoField(c, "font-family", "A"), Error::None);
  // Repeating a list key appends, and the comma is part of the one name, not a separator. An empty
  // value clears the list, but leaving the value out is an error.
  ASSERT_EQ(parseIntoField(c, "font-family", "B, C"), Error::None);
  EXPECT_EQ(c.font_family.list, (std::vector<std::string>{"A", "B, C"}));
  ASSERT_EQ(parseIntoField(c, "font-family", ""), Error::None);
  EXPECT_TRUE(c.font_family.list.empty());
  EXPECT_EQ(parseIntoField(c, "font-family", std::nullopt), Error::ValueRequired);

  ASSERT_EQ(parseIntoField(c, "term", "xterm-256color"), Error::None);
  ASSERT_EQ(parseIntoField(c, "term", ""), Error::None);
  EXPECT_EQ(c.term, "xterm-corvath");

  // No text can define a link. The one accepted form is the empty value, which empties the list
  // instead of bringing the built-in link back.
  EXPECT_EQ(parseIntoField(c, "link", "x"), Error::NotImplemented);
  EXPECT_EQ(parseIntoField(c, "link", std::nullopt), Error::NotImplemented);
  ASSERT_EQ(parseIntoField(c, "link", ""), Error::None);
  EXPECT_TRUE(c.link.links.empty());

  // Here the empty value does the opposite of what it does for links: it restores the default
  // bindings, and removing them takes the word "clear".
  ASSERT_EQ(parseIntoField(c, "keybind", "clear"), Error::None);
  EXPECT_EQ(c.keybind.root.size(), 0u);
  ASSERT_EQ(parseIntoField(c, "keybind", ""), Error::None);
  EXPECT_EQ(c.keybind.root.size(), kDefaultBindingCount);

  ASSERT_EQ(parseIntoField(c, "key-remap", "ctrl=super"), Error::None);
  ASSERT_EQ(parseIntoField(c, "key-remap", std::nullopt), Error::None);
  EXPECT_TRUE(c.key_remap.entries.empty());

  ASSERT_EQ(parseIntoField(c, "window-decoration", std::nullopt), Error::None);
  EXPECT_EQ(c.window_decoration, WindowDecoration::auto_);
  ASSERT_EQ(parseIntoField(c, "background-blur", std::nullopt), Error::None);
  EXPECT_EQ(c.background_blur.kind, BackgroundBlur::Kind::on);

  // Palette indices end at 255, and going past that is reported as Overflow, while the
  // out-of-range window position below gives InvalidValue.
  EXPECT_EQ(parseIntoField(c, "palette", "256=#000000"), Error::Overflow);
  EXPECT_EQ(parseIntoField(c, "adjust-cell-height", "x"), Error::InvalidFormat);
  EXPECT_EQ(parseIntoField(c, "adjust-cell-height", "x%"), Error::InvalidFormat);
  // Neither failed parse left anything behind in the field.
  EXPECT_FALSE(c.adjust_cell_height);

  ASSERT_EQ(parseIntoField(c, "window-height", "0x10"), Error::None);
  EXPECT_EQ(c.window_height, 16u);
  EXPECT_EQ(parseIntoField(c, "window-position-x", "40000"), Error::InvalidValue);
  ASSERT_EQ(parseIntoField(c, "linux-cgroup-memory-limit", "-0"), Error::None);
  EXPECT_EQ(c.linux_cgroup_memory_limit, 0u);
  ASSERT_EQ(parseIntoField(c, "linux-cgroup-memory-limit", ""), Error::None);
  EXPECT_FALSE(c.linux_cgroup_memory_limit);

  // A duration needs a unit, so a bare number is invalid. A value of nothing but blanks counts as
  // missing.
  EXPECT_EQ(parseIntoField(c, "undo-timeout", "5"), Error::InvalidValue);
  EXPECT_EQ(parseIntoField(c, "undo-timeout", " "), Error::ValueRequired);

  // The leading "?" and the quotes are syntax and are stripped from the stored path; the "?" is
  // what sets the second member to false.
  ASSERT_EQ(parseIntoField(c, "background-image", "?\"extra.png\""), Error::None);
  EXPECT_EQ(c.background_image, (ConfigPath{"extra.png", false}));
  // Neither a missing value nor a lone "?" is an error, and neither disturbs the path set before.
  // The same lone "?" adds no entry to the config-file list below.
  ASSERT_EQ(parseIntoField(c, "background-image", std::nullopt), Error::None);
  ASSERT_EQ(parseIntoField(c, "background-image", "?"), Error::None);
  EXPECT_TRUE(c.background_image);
  ASSERT_EQ(parseIntoField(c, "config-file", "?\"extra.conf\""), Error::None);
  ASSERT_EQ(parseIntoField(c, "config-file", "?"), Error::None);
  EXPECT_EQ(c.config_file.list, (std::vector<ConfigPath>{{"extra.conf", false}}));
  ASSERT_EQ(parseIntoField(c, "config-file", ""), Error::None);
  EXPECT_TRUE(c.config_file.list.empty());
}

TEST(ParseIntoField, EnumerationsMatchExactNames) {
  Config c = Config::makeDefault();
  struct Case {
    const char* key;
    const char* value;
    Error err;
  };
  // Names must match to the letter, including case and the choice between "_" and "-", which
  // differs from name to name. The rows share one record, so the accepted "dark" is still in place
  // after the loop.
  const Case cases[] = {
      {"cursor-style", "block_hollow", Error::None}, {"cursor-style", "block-hollow", Error::InvalidValue},
      {"async-backend", "io_uring", Error::None},    {"async-backend", "io-uring", Error::InvalidValue},
      {"window-theme", "Dark", Error::InvalidValue}, {"window-theme", "dark", Error::None},
      {"auto-update", "weekly", Error::InvalidValue}, {"scrollbar", "sometimes", Error::InvalidValue},
      {"cursor-style", nullptr, Error::ValueRequired},
  };
  for (const auto& k : cases) {
    std::optional<std::string_view> v;
    // The null check matters: building a string_view from a null pointer is undefined, and the
    // null row has to arrive as an absent value.
    if (k.value) v = k.value;
    EXPECT_EQ(parseIntoField(c, k.key, v), k.err) << k.key << "=" << (k.value ? k.value : "(none)");
  }
  // Pins the numeric value of the enumerator, so reordering the enumeration shows up here.
  EXPECT_EQ(static_cast<int>(c.window_theme), 3);
  ASSERT_EQ(parseIntoField(c, "background-image-position", "top-left"), Error::None);
  ASSERT_EQ(parseIntoField(c, "background-image-position", ""), Error::None);
  EXPECT_EQ(c.background_image_position, BackgroundImagePosition::center);
  ASSERT_EQ(parseIntoField(c, "macos-option-as-alt", "left"), Error::None);
  ASSERT_EQ(parseIntoField(c, "macos-option-as-alt", ""), Error::None);
  EXPECT_FALSE(c.macos_option_as_alt);
  // Both clipboard keys have the same enumeration type but different defaults, so the reset must
  // go by key and not by type.
  ASSERT_EQ(parseIntoField(c, "clipboard-write", "deny"), Error::None);
  ASSERT_EQ(parseIntoField(c, "clipboard-write", ""), Error::None);
  ASSERT_EQ(parseIntoField(c, "clipboard-read", ""), Error::None);
  EXPECT_EQ(c.clipboard_write, ClipboardAccess::allow);
  EXPECT_EQ(c.clipboard_read, ClipboardAccess::ask);
}

TEST(WriteValidValues, ListsNamesOfNonOptionalEnumerationsOnly) {
  auto listing = [](std::string_view key) {
    std::string s;
    writeValidValues(key, s);
    return s;
  };
  EXPECT_EQ(listing("cursor-style"), ", valid values are: bar, block, underline, block_hollow");
  EXPECT_EQ(listing("window-decoration"), ", valid values are: auto, client, server, none");
  // These three give no text at all, not even the ", valid values are: " lead-in, so a caller can
  // append the result to a message unconditionally.
  EXPECT_EQ(listing("auto-update"), "");
  EXPECT_EQ(listing("background"), "");
  EXPECT_EQ(listing("nonexistent"), "");
}

}  // namespace
}  // namespace corvath::config
