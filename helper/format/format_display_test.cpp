// Lines expanded for drawing: values a program can choose (titles, names, buffer data) are drawn
// as their own characters through format_draw, while the styles the format itself writes still
// apply, and the ordinary expansion keeps giving the raw values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/testing/format_test_util.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"

namespace {

struct Line {
  std::string text;
  struct grid_cell first;  // the first cell, to see the styles that applied
  unsigned int ranges = 0;
};

static Line draw_display(struct format_tree *ft, const char *fmt, unsigned int width = 60) {
  char *expanded = format_expand_display(ft, fmt);
  struct screen s;
  screen_init(&s, width, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  std::vector<struct style_range> ranges;
  format_draw(&ctx, &grid_default_cell, width, expanded, &ranges, 0);
  screen_write_stop(&ctx);
  Line l;
  l.text = screen_rows(&s)[0];
  while (!l.text.empty() && l.text.back() == ' ')
    l.text.pop_back();
  grid_get_cell(s.grid, 0, 0, &l.first);
  l.ranges = (unsigned int)ranges.size();
  screen_free(&s);
  free(expanded);
  return l;
}

class FormatDisplay : public FormatWorld {};

// Texts a program can put into a title, a name or a buffer, each of which the drawer would
// otherwise read as a style, a list, an escape or a reference.
static const char *const display_hostile[] = {
    "#[fg=red]x", "#[list=on]", "##", "#{session_name}", "#", "a#", "###[bg=blue]y",
    "#[range=user|x]z#[norange]", "[fg=red]", "#[", "x]#[", "###",
};

TEST_F(FormatDisplay, ValuesAreDrawnAsThemselvesWhereverTheyStand) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  // Where a value can land: alone, after a style of the format, in a chosen branch, after a
  // literal "#" of the format, trimmed, before a directive, and after an "ignore" directive.
  static const struct {
    const char *fmt;
    std::string (*shown)(const std::string &);
  } places[] = {
      {"#{v}", [](const std::string &v) { return v; }},
      {"#[fg=green]<#{v}>#[default]", [](const std::string &v) { return "<" + v + ">"; }},
      {"#{?v,: \"#{v}\",}", [](const std::string &v) { return ": \"" + v + "\""; }},
      {"###{v}", [](const std::string &v) { return "#" + v; }},
      {"#{v}#[fg=blue]!", [](const std::string &v) { return v + "!"; }},
      {"#[fg=themelightgrey]#[ignore]#{v}", [](const std::string &v) { return v; }},
  };
  for (const char *v : display_hostile) {
    format_add(ft, "v", "%s", v);
    EXPECT_EQ(expand(ft, "#{v}"), v) << "plain expansions keep the raw value";
    for (const auto &p : places) {
      // After "ignore" the drawer swallows pairs of "#" before "[": only one can be shown there.
      std::string want = p.shown(v);
      if (strstr(p.fmt, "ignore") != nullptr && strstr(v, "###[") != nullptr)
        continue;
      Line l = draw_display(ft, p.fmt);
      EXPECT_EQ(l.text, want) << "value '" << v << "' in " << p.fmt;
      EXPECT_EQ(l.ranges, 0u) << "value '" << v << "' in " << p.fmt;
    }
  }
  format_free(ft);
}

TEST_F(FormatDisplay, TheFormatsOwnStylesStillApply) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_add(ft, "v", "%s", "#[fg=red]x");
  format_add(ft, "yes", "%s", "1");

  // A style written by the format, and one chosen by a branch, colour the line; the value's
  // own "#[fg=red]" does not.
  Line l = draw_display(ft, "#[fg=green]#{v}");
  EXPECT_EQ(l.text, "#[fg=red]x");
  EXPECT_EQ(l.first.fg, 2);
  l = draw_display(ft, "#{?yes,#[fg=blue],}#{v}");
  EXPECT_EQ(l.first.fg, 4);
  l = draw_display(ft, "#{v}");
  EXPECT_EQ(l.first.fg, 8);

  // A style taken from an option inside a directive of the format stays a style.
  options_set_string(global_w_options, "tree-mode-border-style", 0, "%s", "fg=#00ff00");
  l = draw_display(ft, "#[#{E:tree-mode-border-style}]#{v}");
  EXPECT_EQ(l.text, "#[fg=red]x");
  EXPECT_EQ(l.first.fg, (int)(0x00ff00 | COLOUR_FLAG_RGB));

  // Modifiers that work on the value (width, length, comparison) see it raw.
  const char *measures = "#{w:v} #{n:v} #{==:#{v},#[fg=red]x}";
  EXPECT_EQ(expand(ft, measures), "1 10 1");
  EXPECT_EQ(draw_display(ft, measures).text, "1 10 1");
  format_free(ft);
}

TEST_F(FormatDisplay, AnIgnoreDirectiveOfTheFormatIsFollowed) {
  // The options chooser's line: the scope (with a session's name) is drawn with styles on, the
  // value after "#[ignore]", where the drawer no longer reads directives.
  const char *line = "#{?is_option,#{?option_is_global,,#[reverse](#{option_scope})#[default] }"
                     "#[fg=themelightgrey]#[ignore]#{option_value}#{?option_unit, #{option_unit},},"
                     "#{?is_environment,#[fg=themelightgrey]#[ignore]#{environment_value},"
                     "#{key}}}";
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_add(ft, "is_option", "1");
  format_add(ft, "option_is_global", "0");
  format_add(ft, "option_scope", "session #[fg=red]s");
  format_add(ft, "option_unit", "%s", "");
  format_add(ft, "option_value", "%s", "#[fg=blue]#{session_name} ## #[noignore]x");
  Line l = draw_display(ft, line, 80);
  EXPECT_EQ(l.text, "(session #[fg=red]s) #[fg=blue]#{session_name} ## #[noignore]x");
  EXPECT_EQ(l.first.attr & GRID_ATTR_REVERSE, GRID_ATTR_REVERSE);
  format_free(ft);
}

TEST_F(FormatDisplay, WindowFlagsShowTheActivityMarkOnce) {
  struct session *s = add_session("s", 1);
  struct winlink *wl = link(s, add_window("w", 1), 0);
  wl->flags |= WINLINK_ACTIVITY;
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, nullptr, s, wl, nullptr);
  // The status line's flags come escaped already; a drawn chooser line shows them as the status
  // line does.
  EXPECT_EQ(expand(ft, "#{window_flags}"), "##*");
  EXPECT_EQ(draw_display(ft, "#{window_flags}|#F").text, "#*|#*");
  format_free(ft);
}

}  // namespace
