/*
 * Implements the terminal core's C interface as a recorder: most entry points append a line of
 * text to `calls` of the one FakeCorvath, and answer from fields that a test sets beforehand.
 * Surfaces are records in the same object, found by number through their handles. Hooks such as
 * `on_tick` and `on_mouse_button` run a test's code in the middle of a core call. Nothing here
 * locks, so core calls and a test's reads of the record must not overlap on different threads.
 */
#include "TerminalKit/testing/fake_corvath.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace terminalkit::testing {

// Built at the first use, so it exists whichever of the C functions or the tests comes first.
FakeCorvath& fake() {
  static FakeCorvath f;
  return f;
}

// Returns copies in the order of the calls. The match is on plain text, so "key" also finds the
// "key_is_binding" lines while "key " with its space does not, and "surface_free s1" also finds
// "surface_free s10".
std::vector<std::string> FakeCorvath::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

void FakeCorvath::reset() {
  // Taken out first, because the assignment below puts every field back to its default: the
  // recorded calls, the canned answers and the hooks alike.
  const corvath_runtime_config_s keep = runtime;
  std::vector<SurfaceRecord> keep_surfaces = std::move(surfaces);
  *this = FakeCorvath{};
  // The application and the surfaces made so far outlive a test's expectations.
  runtime = keep;
  // Handles are positions in this vector, so keeping it keeps old handles valid. It also means
  // that the first surface a test makes need not be "s1": after two earlier ones it is "s3".
  surfaces = std::move(keep_surfaces);
}

// Index 0 becomes handle 1, which leaves the null handle free to mean that no surface was made.
corvath_surface_t surfaceHandle(size_t n) { return reinterpret_cast<corvath_surface_t>(static_cast<uintptr_t>(n + 1)); }

namespace {

// What a config handle really points to: made by corvath_config_new, deleted by
// corvath_config_free.
struct FakeConfig {
  std::string text;
};

// Undoes surfaceHandle: handle 1 gives record 0, while null or a number past the end gives null. A
// freed surface is still found. The pointer leads into the vector, so use it at once: the next
// corvath_surface_new may move the records.
FakeCorvath::SurfaceRecord* record(corvath_surface_t s) {
  const auto n = reinterpret_cast<uintptr_t>(s);
  if (n == 0 || n > fake().surfaces.size()) return nullptr;
  return &fake().surfaces[n - 1];
}

// Carries the handle's number and not the index, so the first surface is "s1" and a null handle
// reads "s0".
std::string surfaceName(corvath_surface_t s) { return "s" + std::to_string(reinterpret_cast<uintptr_t>(s)); }

void call(const std::string& c) { fake().calls.push_back(c); }

std::string number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// A marker that these functions hand out and never dereference; it only has to differ from null,
// which means failure.
corvath_app_t kApp = reinterpret_cast<corvath_app_t>(static_cast<uintptr_t>(0xa99));

// "key ACTION mods=M consumed=C code=K text=T unshifted=U [composing]", text "-" when none.
std::string keyLine(const char* name, const corvath_input_key_s& k) {
  // All numbers are decimal. Action 1 with keycode 38 and text "a" gives "key 1 mods=0 consumed=0
  // code=38 text=a unshifted=97".
  return std::string(name) + " " + std::to_string(k.action) + " mods=" + std::to_string(k.mods) +
         " consumed=" + std::to_string(k.consumed_mods) + " code=" + std::to_string(k.keycode) +
         " text=" + (k.text ? std::string(k.text) : std::string("-")) +
         " unshifted=" + std::to_string(k.unshifted_codepoint) + (k.composing ? " composing" : "");
}

}  // namespace

}  // namespace terminalkit::testing

using terminalkit::testing::fake;

extern "C" {

int corvath_init(uintptr_t argc, char** argv) {
  // Both the array and its first entry may be null; the line then ends in "null".
  terminalkit::testing::call("init " + std::to_string(argc) + " " + (argv && argv[0] ? argv[0] : "null"));
  return fake().init();
}

corvath_config_t corvath_config_new(void) {
  terminalkit::testing::call("config_new");
  // The call is recorded before the failure is decided, here as in corvath_app_new and
  // corvath_surface_new, so a test can count failed attempts too.
  if (fake().config_new_fails) return nullptr;
  return reinterpret_cast<corvath_config_t>(new terminalkit::testing::FakeConfig);
}

void corvath_config_free(corvath_config_t config) {
  terminalkit::testing::call("config_free");
  delete reinterpret_cast<terminalkit::testing::FakeConfig*>(config);
}

// Reads the whole file during the call, so the recorded text stays even if the file is removed
// afterwards. A file that can't be opened gives an empty text. Texts and paths are appended
// together, so the same index in both lists belongs to one load.
void corvath_config_load_file(corvath_config_t config, const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  reinterpret_cast<terminalkit::testing::FakeConfig*>(config)->text = ss.str();
  fake().loaded_texts.push_back(ss.str());
  fake().loaded_paths.push_back(path);
  terminalkit::testing::call("config_load_file");
}

void corvath_config_finalize(corvath_config_t) { terminalkit::testing::call("config_finalize"); }

uint32_t corvath_config_diagnostics_count(corvath_config_t) {
  return static_cast<uint32_t>(fake().diagnostics.size());
}

corvath_diagnostic_s corvath_config_get_diagnostic(corvath_config_t, uint32_t index) {
  // Past the end comes an empty message and not a null one. Otherwise the pointer is borrowed from
  // `diagnostics` and lasts only while that entry is left unchanged.
  if (index >= fake().diagnostics.size()) return {""};
  return {fake().diagnostics[index].c_str()};
}

corvath_app_t corvath_app_new(const corvath_runtime_config_s* runtime, corvath_config_t) {
  terminalkit::testing::call("app_new");
  if (fake().app_new_fails) return nullptr;
  // A copy, through which the caller's callbacks can be reached after its own struct is gone. A
  // failed start leaves the earlier value in place.
  fake().runtime = *runtime;
  return terminalkit::testing::kApp;
}

void corvath_app_tick(corvath_app_t) {
  // Ticks are counted apart and leave no line in `calls`, so expectations there do not depend on
  // how often the core was ticked.
  ++fake().ticks;
  if (fake().on_tick) fake().on_tick();
}

void corvath_app_set_focus(corvath_app_t, bool focused) {
  terminalkit::testing::call(std::string("app_set_focus ") + (focused ? "true" : "false"));
}

// Records only that an update came; what the configuration said is found in `loaded_texts`.
void corvath_app_update_config(corvath_app_t, corvath_config_t config) {
  terminalkit::testing::call("app_update_config");
  (void)config;
}

corvath_surface_config_s corvath_surface_config_new(void) {
  // All else is zero or null: no command, no environment, no directory and no size until the
  // caller fills them in.
  corvath_surface_config_s c{};
  c.scale_factor = 1;
  return c;
}

// Copies the command, environment and directory into strings of the record, so the caller's arrays
// need to live only for this call. A failure adds no record and uses up no number.
corvath_surface_t corvath_surface_new(corvath_app_t, const corvath_surface_config_s* config) {
  // Without a command the line is "surface_new " with its trailing space.
  std::string argv0 = config->command_argc > 0 ? config->command_argv[0] : "";
  terminalkit::testing::call("surface_new " + argv0);
  if (fake().surface_new_fails) return nullptr;
  terminalkit::testing::FakeCorvath::SurfaceRecord r;
  r.userdata = config->userdata;
  r.platform = config->platform;
  r.platform_tag = config->platform_tag;
  r.scale_factor = config->scale_factor;
  r.font_size = config->font_size;
  r.width = config->width;
  r.height = config->height;
  r.hidden = config->hidden;
  r.backdrop = config->backdrop;
  // A std::string can't be assigned from null, so no directory leaves the field as it was made.
  if (config->working_directory) r.working_directory = config->working_directory;
  for (size_t i = 0; i < config->command_argc; ++i) r.argv.push_back(config->command_argv[i]);
  // A variable given twice keeps its last value.
  for (size_t i = 0; i < config->env_var_count; ++i) r.env[config->env_vars[i].key] = config->env_vars[i].value;
  fake().surfaces.push_back(r);
  // The new record is the last one: with three surfaces in the list its index is 2 and its handle
  // 3.
  return terminalkit::testing::surfaceHandle(fake().surfaces.size() - 1);
}

// Cells of 10 by 20 pixels without padding.
bool corvath_app_surface_grid(corvath_app_t, const corvath_surface_config_s* config, uint16_t* columns, uint16_t* rows) {
  terminalkit::testing::call("app_surface_grid " + std::to_string(config->width) + " " + std::to_string(config->height));
  // Without a size the outputs stay unwritten. Otherwise the division drops the remainder: 805 by
  // 405 pixels give 80 columns and 20 rows.
  if (config->width == 0 || config->height == 0) return false;
  *columns = uint16_t(config->width / 10);
  *rows = uint16_t(config->height / 20);
  return true;
}

// Loads nothing: the recording core has no fonts.
bool corvath_app_prepare_grid(corvath_app_t, const corvath_surface_config_s*) { return false; }

void corvath_surface_free(corvath_surface_t surface) {
  terminalkit::testing::call("surface_free " + terminalkit::testing::surfaceName(surface));
  // Marked and not erased: removing the record would shift the later ones and make their handles
  // name other surfaces.
  if (auto* r = terminalkit::testing::record(surface)) r->freed = true;
}

// Only recorded. The surface counts as live, and still answers with its userdata, until
// corvath_surface_free.
void corvath_surface_begin_free(corvath_surface_t surface) {
  terminalkit::testing::call("surface_begin_free " + terminalkit::testing::surfaceName(surface));
}

void* corvath_surface_userdata(corvath_surface_t surface) {
  auto* r = terminalkit::testing::record(surface);
  // A freed surface answers null, as an unknown one does, so a late callback can't get back to its
  // former owner through here.
  return r && !r->freed ? r->userdata : nullptr;
}

corvath_surface_config_s corvath_surface_inherited_config(corvath_surface_t, uint32_t context) {
  terminalkit::testing::call("surface_inherited_config " + std::to_string(context));
  corvath_surface_config_s c{};
  c.scale_factor = 1;
  c.font_size = fake().inherited_font_size;
  // A fresh heap copy at each call, so two inherited configurations never share the string.
  c.working_directory = strdup("/inherited");
  return c;
}

void corvath_surface_update_config(corvath_surface_t surface, corvath_config_t) {
  terminalkit::testing::call("surface_update_config " + terminalkit::testing::surfaceName(surface));
}

void corvath_surface_set_display_id(corvath_surface_t surface, uint32_t id) {
  terminalkit::testing::call("surface_set_display_id " + terminalkit::testing::surfaceName(surface) + " " +
                             std::to_string(id));
}

void corvath_surface_set_size(corvath_surface_t surface, uint32_t width, uint32_t height) {
  terminalkit::testing::call("surface_set_size " + terminalkit::testing::surfaceName(surface) + " " +
                             std::to_string(width) + " " + std::to_string(height));
}

void corvath_surface_set_content_scale(corvath_surface_t surface, double x, double y) {
  terminalkit::testing::call("surface_set_content_scale " + terminalkit::testing::surfaceName(surface) + " " +
                             terminalkit::testing::number(x) + " " + terminalkit::testing::number(y));
}

void corvath_surface_set_focus(corvath_surface_t surface, bool focused) {
  terminalkit::testing::call("surface_set_focus " + terminalkit::testing::surfaceName(surface) + " " +
                             (focused ? "true" : "false"));
}

void corvath_surface_set_occlusion(corvath_surface_t surface, bool visible) {
  terminalkit::testing::call("surface_set_occlusion " + terminalkit::testing::surfaceName(surface) + " " +
                             (visible ? "true" : "false"));
}

void corvath_surface_set_color_scheme(corvath_surface_t surface, int32_t scheme) {
  terminalkit::testing::call("surface_set_color_scheme " + terminalkit::testing::surfaceName(surface) + " " +
                             std::to_string(scheme));
}

void corvath_surface_set_backdrop(corvath_surface_t surface, corvath_backdrop_s backdrop) {
  terminalkit::testing::call("surface_set_backdrop " + terminalkit::testing::surfaceName(surface));
  // The line above names only the surface; the colour itself is read from the record, where it
  // replaces the one given at creation.
  if (auto* r = terminalkit::testing::record(surface)) r->backdrop = backdrop;
}

uint64_t corvath_surface_foreground_pid(corvath_surface_t) { return fake().foreground_pid; }

bool corvath_surface_binding_action(corvath_surface_t, const char* action, uintptr_t len) {
  // The action comes with its length and is taken by it, so it need not end in a null byte.
  terminalkit::testing::call("binding_action " + std::string(action, len));
  // Runs after the recording and before the answer is read, so a hook may still change
  // `binding_action_result` for this very call.
  if (fake().on_binding_action) fake().on_binding_action();
  return fake().binding_action_result;
}

// Independent of `selection`, which the read below uses: a test that wants both to agree sets
// both.
bool corvath_surface_has_selection(corvath_surface_t) { return fake().has_selection; }

bool corvath_surface_read_selection(corvath_surface_t, corvath_text_s* result) {
  // Leaves `result` as the caller had it, unlike corvath_surface_read_text, which clears it before
  // it can fail.
  if (!fake().selection) return false;
  *result = corvath_text_s{};
  // A heap copy that the caller gives back through corvath_surface_free_text. The lengths count
  // bytes, so a two-byte UTF-8 letter counts as 2.
  result->text = strdup(fake().selection->c_str());
  result->text_len = fake().selection->size();
  result->offset_start = fake().selection_offset;
  result->offset_len = static_cast<uint32_t>(fake().selection->size());
  return true;
}

bool corvath_surface_read_text(corvath_surface_t, corvath_selection_s s, corvath_text_s* result) {
  // Each corner is written as tag:coord, so a line can read "read_text 1:0 2:5 rectangle". A read
  // that fails is recorded too.
  terminalkit::testing::call("read_text " + std::to_string(s.top_left.tag) + ":" + std::to_string(s.top_left.coord) +
                             " " + std::to_string(s.bottom_right.tag) + ":" + std::to_string(s.bottom_right.coord) +
                             (s.rectangle ? " rectangle" : ""));
  *result = corvath_text_s{};
  if (!fake().screen_text) return false;
  result->text = strdup(fake().screen_text->c_str());
  result->text_len = fake().screen_text->size();
  return true;
}

struct _FcPattern* corvath_surface_quicklook_font(corvath_surface_t) {
  if (!fake().font_family) return nullptr;
  // The caller owns the pattern and must destroy it. Fontconfig copies the family name, so the
  // pattern does not depend on `font_family` afterwards.
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(fake().font_family->c_str()));
  FcPatternAddDouble(p, FC_SIZE, 13);
  return p;
}

void corvath_surface_free_text(corvath_surface_t, corvath_text_s* result) {
  // Only a real release is recorded, so the "free_text" lines can be counted against the
  // successful reads. The pointer is cleared below, which makes a second call with the same result
  // do nothing.
  if (result && result->text) {
    terminalkit::testing::call("free_text");
    std::free(const_cast<char*>(result->text));
    result->text = nullptr;
  }
}

void corvath_surface_complete_clipboard_read(corvath_surface_t surface, const corvath_clipboard_read_s* read,
                                             void* state) {
  // `state` is written as a number, which tells one request from another without looking into it.
  // A whole line can read "complete_clipboard_read s1 7 text/plain=hi available: text/plain".
  std::string c = "complete_clipboard_read " + terminalkit::testing::surfaceName(surface) + " " +
                  std::to_string(reinterpret_cast<uintptr_t>(state));
  for (size_t i = 0; i < read->contents_len; ++i)
    c += std::string(" ") + read->contents[i].mime + "=" + std::string(read->contents[i].data, read->contents[i].len);
  // Written even when no types follow, so contents and offered types can't be confused.
  c += " available:";
  for (size_t i = 0; i < read->mimes_len; ++i) c += std::string(" ") + read->mimes[i];
  terminalkit::testing::call(c);
}

void corvath_surface_confirm_clipboard_request(corvath_surface_t surface, void* state) {
  terminalkit::testing::call("confirm_clipboard_request " + terminalkit::testing::surfaceName(surface) + " " +
                             std::to_string(reinterpret_cast<uintptr_t>(state)));
}

bool corvath_surface_key(corvath_surface_t, corvath_input_key_s key) {
  terminalkit::testing::call(terminalkit::testing::keyLine("key", key));
  return fake().key_result;
}

// The last argument is an output that stays unwritten; only the returned answer counts.
bool corvath_surface_key_is_binding(corvath_surface_t, corvath_input_key_s key, uint8_t*) {
  terminalkit::testing::call(terminalkit::testing::keyLine("key_is_binding", key));
  return fake().key_is_binding;
}

int32_t corvath_surface_key_translation_mods(corvath_surface_t, int32_t mods) {
  // A function and not a fixed value, so the answer can depend on the modifiers asked about. The
  // question leaves no line in `calls`.
  return fake().translation_mods(mods);
}

void corvath_surface_preedit(corvath_surface_t, const char* text, uintptr_t len) {
  // Null and empty differ: null gives "preedit none", an empty text gives "preedit " with nothing
  // after it.
  terminalkit::testing::call(text ? "preedit " + std::string(text, len) : std::string("preedit none"));
}

// The last two outputs are left unwritten, so the caller finds there whatever it had stored
// before.
void corvath_surface_ime_point(corvath_surface_t, double* x, double* y, double*, double*) {
  *x = fake().ime_x;
  *y = fake().ime_y;
}

void corvath_surface_text(corvath_surface_t, const char* text, uintptr_t len) {
  // Null is recorded as an empty text whatever the length says, since a std::string can't be built
  // from a null pointer.
  terminalkit::testing::call("text " + std::string(text ? text : "", text ? len : 0));
}

bool corvath_surface_mouse_captured(corvath_surface_t) { return fake().mouse_captured; }

bool corvath_surface_mouse_button(corvath_surface_t, int32_t state, int32_t button, int32_t mods) {
  // Any state other than zero counts as a press: state 1 with button 1 gives "mouse_button press 1
  // mods=0".
  terminalkit::testing::call("mouse_button " + std::string(state ? "press " : "release ") + std::to_string(button) +
                             " mods=" + std::to_string(mods));
  // Called once the line is in `calls`, so the hook already sees this press or release there.
  if (fake().on_mouse_button) fake().on_mouse_button();
  return true;
}

void corvath_surface_mouse_pos(corvath_surface_t, double x, double y, int32_t mods) {
  terminalkit::testing::call("mouse_pos " + terminalkit::testing::number(x) + " " + terminalkit::testing::number(y) +
                             " mods=" + std::to_string(mods));
}

// `mods` has a scroll type of its own here, so its number is not to be compared with the one in
// the "mouse_pos" lines.
void corvath_surface_mouse_scroll(corvath_surface_t, double dx, double dy, corvath_input_scroll_mods_t mods) {
  terminalkit::testing::call("mouse_scroll " + terminalkit::testing::number(dx) + " " +
                             terminalkit::testing::number(dy) + " mods=" + std::to_string(mods));
}

void corvath_surface_mouse_pressure(corvath_surface_t, uint32_t stage, double pressure) {
  terminalkit::testing::call("mouse_pressure " + std::to_string(stage) + " " + terminalkit::testing::number(pressure));
}

// Only the request shows: there is no keymap here, and the key answers stay as the test set them.
void corvath_app_reload_keymap(corvath_app_t) { terminalkit::testing::call("app_reload_keymap"); }

}  // extern "C"
