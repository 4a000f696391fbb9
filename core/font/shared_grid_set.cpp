/*
 * Hands out one shared, reference-counted grid per configuration and size. `ref` finds or builds
 * the grid under the mutex and returns a pointer to the key stored in the map; `deref` gives the
 * reference back and destroys the grid with the last one. `deinit` takes no lock and leaves the
 * map empty, so the destructor may run it a second time.
 */
#include "core/font/shared_grid_set.h"

#include <new>

#include "core/font/shared_grid.h"

namespace corvath::font {

SharedGridSet::~SharedGridSet() { deinit(); }

Error SharedGridSet::ref(const DerivedConfig& config, DesiredSize size, const Key*& key_out, SharedGrid*& grid_out) {
  Key key = Key::init(config, size);
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = map_.find(key); it != map_.end()) {
    ++it->second.ref;
    key_out = &it->first;
    grid_out = it->second.grid;
    return Error::None;
  }
  decltype(map_)::iterator it;
  try {
    // The entry goes in before its grid exists because the resolver is given a pointer to the
    // codepoint map inside the stored key, and unordered_map elements do not move on a rehash. The
    // null grid and zero count stay hidden behind the mutex until the grid is ready or the entry
    // is erased.
    it = map_.emplace(std::move(key), Entry{}).first;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  const auto fail = [&](Error e) {
    map_.erase(it);
    return e;
  };

  Collection collection;
  if (Error e = loadCollection(it->first, size, config, collection); e != Error::None) return fail(e);
  CodepointResolver::Styles styles;
  styles.bold = config.style_bold.kind != config::FontStyle::Kind::disabled;
  styles.italic = config.style_italic.kind != config::FontStyle::Kind::disabled;
  styles.bold_italic = config.style_bold_italic.kind != config::FontStyle::Kind::disabled;
  discovery_initialized_ = true;
  CodepointResolver resolver(std::move(collection), styles, true, &it->first.codepointMap());
  std::unique_ptr<SharedGrid> grid;
  if (Error e = SharedGrid::init(std::move(resolver), grid); e != Error::None) return fail(e);
  it->second = {grid.release(), 1};
  key_out = &it->first;
  grid_out = it->second.grid;
  return Error::None;
}

void SharedGridSet::deref(const Key& key) {
  SharedGrid* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return;
    if (it->second.ref > 1) {
      --it->second.ref;
      return;
    }
    doomed = it->second.grid;
    // `key` may be the stored key itself, as `ref` hands it out, so it must not be read after
    // this.
    map_.erase(it);
  }
  // The last reference was the last user: nobody else can reach the grid now.
  delete doomed;
}

void SharedGridSet::deinit() {
  for (auto& [key, entry] : map_) delete entry.grid;
  map_.clear();
}

size_t SharedGridSet::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return map_.size();
}

uint32_t SharedGridSet::refCount(const Key& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = map_.find(key);
  return it == map_.end() ? 0 : it->second.ref;
}

}  // namespace corvath::font
