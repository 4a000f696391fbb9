// The C functions of the embedding interface over the core's records. Each constructor logs its
// own failure and returns null; nothing here throws across the interface.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fontconfig/fontconfig.h>

#include "core/app/embed/interface_failure.h"
#include "core/app/process/checking_allocator.h"
#include "core/app/process/global_state.h"
#include "core/app/surface/surface.h"
#include "core/include/corvath.h"
#include "core/support/log.h"

namespace corvath::app {
// Turns the opaque C handles into the core's config, app and surface records, calls into them, and
// turns errors back into log lines and a neutral result such as null or false. A host makes a
// config, can load files into it and finalize it, then creates an app from it and surfaces from
// that app. Surface calls then read text, take in sizes, display changes and backdrops, and pass
// some of them on to the renderer as queued messages. Where a function body is a try block, its
// handler is the last stop for exceptions before the C caller.
bool readRange(EmbeddedSurface& es, const corvath_selection_s& range, corvath_text_s* out);
bool readSelection(EmbeddedSurface& es, corvath_text_s* out);
bool hasSelection(EmbeddedSurface& es);
}  // namespace corvath::app

using corvath::app::EmbeddedApp;
using corvath::app::EmbeddedSurface;
using corvath::app::interfaceError;
using corvath::app::logInterfaceFailure;
namespace cfgs = corvath::config;
namespace logs = corvath::log;

namespace {

// The C handle is the address of the Config itself, so this cast has to mirror the one in
// corvath_config_new. A null handle stays null.
cfgs::Config* asConfig(corvath_config_t c) { return reinterpret_cast<cfgs::Config*>(c); }

// Holds a font grid's reader lock until released, or until the scope ends when reading throws.
class GridReadLock {
 public:
  // Takes the lock in shared mode, so several readers can hold it together. A pointer is kept
  // rather than a reference because unlock marks the release by setting it to null.
  explicit GridReadLock(corvath::font::RwLock& lock) : lock_(&lock) { lock.lockShared(); }
  ~GridReadLock() { unlock(); }
  // A copy would release the same shared lock a second time.
  GridReadLock(const GridReadLock&) = delete;
  GridReadLock& operator=(const GridReadLock&) = delete;
  // May be called before the scope ends. The null it leaves behind makes the destructor's later
  // call, or a repeated one, do nothing.
  void unlock() {
    if (lock_ != nullptr) lock_->unlock();
    lock_ = nullptr;
  }

 private:
  corvath::font::RwLock* lock_;
};

}  // namespace

extern "C" {

int corvath_init(uintptr_t argc, char** argv) try {
  // The host gets initProcess's own status; an exception is turned into status 1 by the handler.
  return corvath::app::initProcess(argc, argv);
} catch (...) {
  logInterfaceFailure(logs::Level::err, "", "failed to initialize corvath error=");
  return 1;
}

corvath_config_t corvath_config_new(void) try {
  // The record first, then its defaults: building them allocates too, and a failure there is a
  // failure of its own, reported as such, never an exception through the C interface.
  void* mem = corvath::app::processAlloc(sizeof(cfgs::Config), alignof(cfgs::Config));
  if (mem == nullptr) {
    logs::err("config", "error allocating config err=", logs::Err{"OutOfMemory"});
    return nullptr;
  }
  // The two empty handlers let memory failures fall through to the OutOfMemory report below.
  // length_error is treated as one of them, since a container throws it when asked for more than
  // it can hold. Other exceptions are reported and cleaned up in their own handler.
  try {
    return reinterpret_cast<corvath_config_t>(new (mem) cfgs::Config(cfgs::Config::makeDefault()));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (...) {
    logInterfaceFailure(logs::Level::err, "config", "error creating config err=");
    // Placement new does not give the block back when the constructor throws, so each failing path
    // has to free it by hand.
    corvath::app::processFree(mem);
    return nullptr;
  }
  logs::err("config", "error creating config err=", logs::Err{"OutOfMemory"});
  corvath::app::processFree(mem);
  return nullptr;
} catch (...) {
  // Writing the line above or giving the record back failed as well.
  logInterfaceFailure(logs::Level::err, "config", "error creating config err=");
  return nullptr;
}

void corvath_config_free(corvath_config_t config) try {
  // The record's memory came from processAlloc, so it is destroyed through the process functions
  // and not with plain delete.
  corvath::app::processDelete(asConfig(config));
} catch (...) {
  logInterfaceFailure(logs::Level::err, "config", "error freeing config err=");
}

void corvath_config_load_file(corvath_config_t config, const char* path) try {
  if (config == nullptr || path == nullptr) return;
  // The function returns nothing, so a load error goes to the log only. The config is not freed on
  // failure, and the host still owns the handle.
  if (const cfgs::Error e = asConfig(config)->loadOptionalFile(path); e != cfgs::Error::None)
    logs::err("config", "error loading config from file path=", logs::Escaped{path}, " err=",
             logs::Err{cfgs::errorName(e)});
} catch (...) {
  logInterfaceFailure(logs::Level::err, "config", "error loading config from file path=", logs::Escaped{path ? path : ""},
                      " err=");
}

void corvath_config_finalize(corvath_config_t config) try {
  if (config == nullptr) return;
  if (const cfgs::Error e = asConfig(config)->finalize(); e != cfgs::Error::None)
    logs::err("config", "error finalizing config err=", logs::Err{cfgs::errorName(e)});
} catch (...) {
  logInterfaceFailure(logs::Level::err, "config", "error finalizing config err=");
}

uint32_t corvath_config_diagnostics_count(corvath_config_t config) {
  // A null config counts as having no diagnostics, so a host can loop from 0 up to the count
  // without a check of its own.
  return config ? static_cast<uint32_t>(asConfig(config)->_diagnostics.size()) : 0;
}

corvath_diagnostic_s corvath_config_get_diagnostic(corvath_config_t config, uint32_t index) {
  // An index past the end gives an empty message instead of a null pointer. With three
  // diagnostics, indexes 0 to 2 are answered from the list and 3 gets the empty string.
  if (config == nullptr || index >= asConfig(config)->_diagnostics.size()) return {""};
  return {asConfig(config)->_diagnostics.text(index).c_str()};
}

corvath_app_t corvath_app_new(const corvath_runtime_config_s* runtime, corvath_config_t config) try {
  if (runtime == nullptr || config == nullptr) {
    logs::err("embedded_window", "error initializing app err=", logs::Err{"InvalidValue"});
    return nullptr;
  }
  corvath::app::startWarmups();
  EmbeddedApp* a = nullptr;
  try {
    // The app is built from a clone, so the caller keeps its own config and still has to free it.
    // Lack of memory can show up as a null result or as either exception caught below; a is null
    // in all three cases, and the check after the handlers reports them alike.
    a = corvath::app::processNew<EmbeddedApp>(*runtime, asConfig(config)->clone());
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (a == nullptr) {
    logs::err("embedded_window", "error initializing app err=", logs::Err{"OutOfMemory"});
    return nullptr;
  }
  return a->handle();
} catch (...) {
  interfaceError("error initializing app err=");
  return nullptr;
}

void corvath_app_tick(corvath_app_t app) try {
  if (app) EmbeddedApp::from(app)->tick();
} catch (...) {
  interfaceError("error app tick err=");
}

void corvath_app_set_focus(corvath_app_t app, bool focused) {
  if (app) EmbeddedApp::from(app)->app.focused = focused;
}

void corvath_app_update_config(corvath_app_t app, corvath_config_t config) try {
  if (app && config) EmbeddedApp::from(app)->updateConfigAll(*asConfig(config));
} catch (...) {
  interfaceError("error updating config err=");
}

// The keyboard map is loaded by key translation; until then there is nothing to refresh.
void corvath_app_reload_keymap(corvath_app_t app) try {
  if (app) EmbeddedApp::from(app)->reloadKeymap();
} catch (...) {
  interfaceError("error reloading keyboard map err=");
}

corvath_surface_config_s corvath_surface_config_new(void) {
  corvath_surface_config_s c;
  // Clears the whole struct, so fields the host never sets read as zero or null. The scale is the
  // exception: as a factor it needs 1.0 to mean unscaled.
  std::memset(&c, 0, sizeof c);
  c.scale_factor = 1.0;
  return c;
}

corvath_surface_t corvath_surface_new(corvath_app_t app, const corvath_surface_config_s* config) try {
  if (app == nullptr || config == nullptr) return nullptr;
  EmbeddedSurface* s = corvath::app::newSurface(*EmbeddedApp::from(app), *config);
  // A null from newSurface reaches the host as a null handle, the same answer as for an exception
  // or a missing argument.
  return s ? s->handle() : nullptr;
} catch (...) {
  interfaceError("error initializing surface err=");
  return nullptr;
}

bool corvath_app_prepare_grid(corvath_app_t app, const corvath_surface_config_s* config) try {
  if (app == nullptr || config == nullptr) return false;
  return corvath::app::prepareGrid(*EmbeddedApp::from(app), *config);
} catch (...) {
  interfaceError("error preparing font grid err=");
  return false;
}

bool corvath_app_surface_grid(corvath_app_t app, const corvath_surface_config_s* config, uint16_t* columns,
                              uint16_t* rows) try {
  if (app == nullptr || config == nullptr) return false;
  std::optional<std::pair<uint16_t, uint16_t>> grid = corvath::app::startingGrid(*EmbeddedApp::from(app), *config);
  // The outputs are written only once a grid is known, so the host's variables keep their old
  // values when the answer is false. Either pointer may be null if the host wants just one
  // dimension.
  if (!grid) return false;
  if (columns) *columns = grid->first;
  if (rows) *rows = grid->second;
  return true;
} catch (...) {
  interfaceError("error computing surface grid err=");
  return false;
}

void corvath_surface_free(corvath_surface_t surface) try {
  if (surface) corvath::app::freeSurface(EmbeddedSurface::from(surface));
} catch (...) {
  interfaceError("error freeing surface err=");
}

void corvath_surface_begin_free(corvath_surface_t surface) try {
  if (surface) corvath::app::beginFreeSurface(EmbeddedSurface::from(surface));
} catch (...) {
  interfaceError("error freeing surface err=");
}

void* corvath_surface_userdata(corvath_surface_t surface) {
  return surface ? EmbeddedSurface::from(surface)->userdata : nullptr;
}

corvath_surface_config_s corvath_surface_inherited_config(corvath_surface_t surface, uint32_t context) {
  // Starting from the defaults means that whatever is not inherited keeps its default value, and
  // that a null surface still yields a complete config carrying the requested context.
  corvath_surface_config_s c = corvath_surface_config_new();
  c.context = context;
  if (surface == nullptr) return c;
  EmbeddedSurface& es = *EmbeddedSurface::from(surface);
  c.dpi = es.dpi;  // the same display's
  const cfgs::Config& ac = es.app->config;
  if (ac.window_inherit_font_size) c.font_size = es.surface.font_size.points;
  // Each kind of context has its own setting for the directory. A context value not listed below
  // leaves this false, so it gets no directory, while the dpi and font size above still apply.
  bool inherit = false;
  switch (context) {
    case CORVATH_SURFACE_CONTEXT_WINDOW: inherit = ac.window_inherit_working_directory; break;
    case CORVATH_SURFACE_CONTEXT_TAB: inherit = ac.tab_inherit_working_directory; break;
    case CORVATH_SURFACE_CONTEXT_SPLIT: inherit = ac.split_inherit_working_directory; break;
    default: break;
  }
  if (inherit && es.surface.termio) {
    // Taken only once termio is known to exist, and held to the end of the block, because pwd
    // refers to the terminal's own string and has to stay put until strdup has copied it.
    corvath::termio::FutexLock lock(es.surface.renderer_state.mutex);
    const std::string& pwd = es.surface.termio->terminal.pwd;
    // The caller owns the copy and frees it with free().
    if (!pwd.empty()) c.working_directory = strdup(pwd.c_str());
  }
  return c;
}

void corvath_surface_update_config(corvath_surface_t surface, corvath_config_t config) try {
  if (surface == nullptr || config == nullptr) return;
  if (std::optional<std::string_view> e = EmbeddedSurface::from(surface)->surface.updateConfig(*asConfig(config)))
    logs::err("embedded_window", "error updating config err=", logs::Err{*e});
} catch (...) {
  interfaceError("error updating config err=");
}

// Describes the first regular font of the surface's grid as a fontconfig pattern. The result is
// null when there is no surface, grid, regular font or family name, or when the pattern cannot be
// created. The caller owns a returned pattern and releases it with FcPatternDestroy.
struct _FcPattern* corvath_surface_quicklook_font(corvath_surface_t surface) try {
  if (surface == nullptr) return nullptr;
  EmbeddedSurface& es = *EmbeddedSurface::from(surface);
  corvath::app::Surface& s = es.surface;
  if (s.grid == nullptr) return nullptr;
  corvath::font::SharedGrid& grid = *s.grid;
  GridReadLock read(grid.lock());
  std::optional<std::string> family;
  double points = 0;
  corvath::font::Collection& collection = grid.resolver().collection();
  // Entry 0 may be asked for only when the count is above zero. Even then font() can be null,
  // which leaves family unset and ends in the null return below.
  if (collection.count(corvath::font::Style::regular) > 0) {
    if (const platform::text::Font* font = collection.entry(corvath::font::Style::regular, 0).font()) {
      family = font->copyFamilyName();
      points = font->size();
    }
  }
  // Family and size are local values by now, so the lock can go before the fontconfig calls, which
  // then do not keep a writer waiting.
  read.unlock();
  if (!family) return nullptr;
  FcPattern* p = FcPatternCreate();
  if (p == nullptr) return nullptr;
  // Fontconfig copies the strings it is given, so the pattern does not depend on family after the
  // return.
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
  FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>("Regular"));
  // Divides the display scale out again: a size of 26 at a scale of 2 is passed on as 13. A size
  // of zero or less is replaced by 12 before the division.
  FcPatternAddDouble(p, FC_SIZE, (points > 0 ? points : 12.0) / es.scale_y);
  return p;
} catch (...) {
  interfaceError("error reading quicklook font err=");
  return nullptr;
}

void corvath_surface_set_display_id(corvath_surface_t surface, uint32_t display_id) try {
  if (surface == nullptr) return;
  corvath::termio::RendererMessage m;
  m.kind = corvath::termio::RendererMessage::Kind::macos_display_id;
  m.display_id = display_id;
  EmbeddedSurface::from(surface)->surface.queueRender(m);
} catch (...) {
  interfaceError("error setting display id err=");
}

void corvath_surface_set_backdrop(corvath_surface_t surface, corvath_backdrop_s backdrop) try {
  if (surface == nullptr) return;
  corvath::app::Surface& s = EmbeddedSurface::from(surface)->surface;
  // Without the set flag the colour bytes are ignored, so two unset backdrops compare equal
  // whatever r, g and b hold.
  const std::optional<corvath::Rgb> colour =
      backdrop.set ? std::optional<corvath::Rgb>(corvath::Rgb{backdrop.r, backdrop.g, backdrop.b}) : std::nullopt;
  // Setting the colour already in place queues no message, so a host may repeat this call freely.
  if (s.backdrop == colour) return;
  s.backdrop = colour;
  corvath::termio::RendererMessage m;
  m.kind = corvath::termio::RendererMessage::Kind::backdrop;
  m.backdrop = colour;
  s.queueRender(m);
} catch (...) {
  interfaceError("error setting backdrop err=");
}

bool corvath_surface_read_text(corvath_surface_t surface, corvath_selection_s selection, corvath_text_s* result) try {
  return surface && result && corvath::app::readRange(*EmbeddedSurface::from(surface), selection, result);
} catch (...) {
  logInterfaceFailure(logs::Level::warning, "embedded_window", "error reading text err=");
  return false;
}

bool corvath_surface_read_selection(corvath_surface_t surface, corvath_text_s* result) try {
  return surface && result && corvath::app::readSelection(*EmbeddedSurface::from(surface), result);
} catch (...) {
  logInterfaceFailure(logs::Level::warning, "embedded_window", "error reading text err=");
  return false;
}

void corvath_surface_free_text(corvath_surface_t, corvath_text_s* result) {
  if (result == nullptr || result->text == nullptr) return;
  // The text goes back through free, so whatever fills a corvath_text_s for the host has to
  // allocate it with malloc or a relative such as strdup. The surface argument is not used.
  std::free(const_cast<char*>(result->text));
  // Makes a second call with the same struct return at the check above instead of freeing the text
  // twice.
  result->text = nullptr;
}

bool corvath_surface_has_selection(corvath_surface_t surface) try {
  return surface && corvath::app::hasSelection(*EmbeddedSurface::from(surface));
} catch (...) {
  interfaceError("error reading selection err=");
  return false;
}

void corvath_surface_set_size(corvath_surface_t surface, uint32_t width, uint32_t height) try {
  if (surface == nullptr) return;
  EmbeddedSurface& es = *EmbeddedSurface::from(surface);
  // Both dimensions must match for the call to be dropped: 800 by 600 followed by 800 by 601 goes
  // on.
  if (es.width == width && es.height == height) return;
  es.width = width;
  es.height = height;
  corvath::app::Surface& s = es.surface;
  // The surface keeps its own size beside the one recorded for the host. If it already has the new
  // size, only the record changes and no resize runs.
  if (s.size.screen_width != width || s.size.screen_height != height) s.resize(width, height);
} catch (...) {
  interfaceError("error in size callback err=");
}

}  // extern "C"
