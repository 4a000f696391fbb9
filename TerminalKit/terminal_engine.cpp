/*
 * Makes surfaces over one shared core terminal: the configuration is reduced to the core's
 * settings, those obtain the terminal, and the surface is then built on it with the whole
 * configuration. The two prepare calls hand GDK's default display to the drawing layer and touch
 * no terminal.
 */
#include "TerminalKit/terminal_engine.h"

#include <gtk/gtk.h>

#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/corvath_terminal_surface.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/surface_widget.h"

namespace terminalkit {

namespace {

// The settings a surface of `configuration` registers with once it is set up as the configuration
// says (SurfaceState::settingsSnapshot), in the display's light or dark.
CorvathSettings firstSettings(const TerminalConfiguration& configuration) {
  CorvathSettings s;
  // Bounded before the core sees it; `initialFontSize` plays no part in these settings.
  s.fontSize = boundedFontSize(configuration.fontSize);
  s.scrollbackLines = configuration.scrollbackLines;
  s.optionAsMeta = configuration.optionAsMeta;
  s.isDark = platform::ui::settingsPreferDark(gtk_settings_get_default());
  s.isLifted = configuration.lifted;
  s.hostedSelection = configuration.hostedSelection;
  return s;
}

}  // namespace

TerminalColor TerminalBackground::color(bool isLifted, bool isDark) {
  // Lifted is tested first, so light or dark makes no difference to a clear background.
  if (isLifted) return {0, 0, 0, 0};
  if (isDark) return {30 / 255.f, 30 / 255.f, 30 / 255.f, 1};
  return {1, 1, 1, 1};
}

std::unique_ptr<TerminalSurface> TerminalEngine::makeSurface(const TerminalConfiguration& configuration) {
  CorvathTerminal* terminal = CorvathTerminal::shared(firstSettings(configuration));
  // Must come before the dereference below, which needs a core that started.
  if (terminal == nullptr) return nullptr;
  return std::make_unique<CorvathTerminalSurface>(*terminal, configuration);
}

void TerminalEngine::prepare() { platform::ui::prepareDrawing(gdk_display_get_default()); }

void TerminalEngine::prepareWindowRenderer() { platform::ui::prepareWindowRenderer(gdk_display_get_default()); }

}  // namespace terminalkit
