/*
 * Keeps the faces of each style in order and loads deferred ones on first use. The add methods
 * append an entry and return its index; `getFaceByIndex` and `getFace` lead from there to a face,
 * calling `load` when it is still deferred. `load` sizes the font, applies variations and scales
 * it to match the primary face, the first regular entry, through `scaleFactor`. Aliases point
 * straight at other entries, so entries must not move once added.
 */
#include "core/font/collection.h"

#include <bit>

namespace corvath::font {

namespace text = platform::text;

const char* styleName(Style s) {
  switch (s) {
    case Style::regular: return "regular";
    case Style::bold: return "bold";
    case Style::italic: return "italic";
    case Style::bold_italic: return "bold_italic";
  }
  return "regular";
}

namespace {
// Shelf k holds 2^k entries, so index i is found from i + 1: its top bit gives the shelf and the
// rest the position. Index 5 gives 6, hence shelf 2, position 2.
void shelfOf(size_t i, size_t& shelf, size_t& pos) {
  shelf = std::bit_width(i + 1) - 1;
  pos = i + 1 - (size_t{1} << shelf);
}
// Zero and negative measurements count as missing, which keeps them out of the ratio in
// `scaleFactor`.
bool usableSize(const std::optional<double>& v) { return v && *v > 0; }
}  // namespace

Collection::Entry& Collection::EntryList::at(size_t i) {
  size_t shelf, pos;
  shelfOf(i, shelf, pos);
  return shelves_[shelf][pos];
}
const Collection::Entry& Collection::EntryList::at(size_t i) const {
  size_t shelf, pos;
  shelfOf(i, shelf, pos);
  return shelves_[shelf][pos];
}
// Growth adds a shelf and leaves the others in place, so pointers to entries stay valid. The size
// rises only after the allocation, so a throw there does not count a new entry.
Collection::Entry& Collection::EntryList::push() {
  size_t shelf, pos;
  shelfOf(size_, shelf, pos);
  if (shelf == shelves_.size()) shelves_.push_back(std::make_unique<Entry[]>(size_t{1} << shelf));
  ++size_;
  return shelves_[shelf][pos];
}

const text::Font* Collection::Entry::font() const {
  const Entry& e = alias ? *alias : *this;
  if (const Face* f = std::get_if<Face>(&e.state)) return f->font.get();
  return std::get<Deferred>(e.state).font.get();
}

Error Collection::add(DeferredFace face, const AddOptions& options, FontIndex& out) {
  // Refused early, since `load` could not open the face later without a size.
  if (!load_options_) return Error::DeferredLoadingUnavailable;
  EntryList& list = lists_[size_t(options.style)];
  if (list.size() >= kMaxEntriesPerStyle) return Error::CollectionFull;
  const size_t position = list.size();
  Entry& e = list.push();
  e.state = Entry::Deferred{std::move(face.font), std::move(face.variations)};
  e.size_adjustment = options.size_adjustment;
  e.fallback = options.fallback;
  out = FontIndex::make(options.style, position);
  return Error::None;
}

Error Collection::addFace(Style style, Face face, FontIndex& out) {
  EntryList& list = lists_[size_t(style)];
  if (list.size() >= kMaxEntriesPerStyle) return Error::CollectionFull;
  const size_t position = list.size();
  Entry& e = list.push();
  e.state = std::move(face);
  // The face arrives ready to use, so it is recorded as needing no scaling.
  e.size_adjustment = 1.0;
  out = FontIndex::make(style, position);
  return Error::None;
}

Error Collection::addAlias(Style style, Entry& target, FontIndex& out) {
  EntryList& list = lists_[size_t(style)];
  if (list.size() >= kMaxEntriesPerStyle) return Error::CollectionFull;
  const size_t position = list.size();
  Entry& e = list.push();
  // An alias of an alias takes the final target. Readers therefore follow one pointer and never a
  // chain, and the target must outlive the alias.
  e.alias = target.alias ? target.alias : &target;
  out = FontIndex::make(style, position);
  return Error::None;
}

Error Collection::getFaceByIndex(FontIndex index, Face*& out) {
  if (index.special()) return Error::SpecialHasNoFace;
  // The mask keeps the array access in bounds for a bad style; the next line rejects that style
  // before the list is used.
  EntryList& list = lists_[size_t(index.style()) & 3];
  if (size_t(index.style()) > 3 || index.position() >= list.size()) return Error::IndexOutOfBounds;
  return getFace(list.at(index.position()), out);
}

Error Collection::getFace(Entry& entry, Face*& out) {
  Entry& e = entry.alias ? *entry.alias : entry;
  if (!e.loaded()) {
    if (Error err = load(e); err != Error::None) return err;
  }
  out = &std::get<Face>(e.state);
  return Error::None;
}

// Builds the face in a local and stores it as the last step. An error on the way leaves the entry
// deferred, so a later call can try again.
Error Collection::load(Entry& e) {
  if (!load_options_) return Error::DeferredLoadingUnavailable;
  const DesiredSize size = load_options_->size;
  auto& deferred = std::get<Entry::Deferred>(e.state);

  auto sized = deferred.font->createCopyWithAttributes(size.pixels(), nullptr, nullptr);
  if (!sized) return Error::OutOfMemory;
  Face face;
  if (Error err = Face::initFromFont(sized, size, face); err != Error::None) return err;

  if (!deferred.variations.empty()) {
    text::FontDescriptor d = face.font->copyFontDescriptor();
    // Each copy starts from the one before, so all variations add up in one descriptor.
    for (const Variation& v : deferred.variations) d = d.createCopyWithVariation(v.id, v.value);
    auto varied = face.font->createCopyWithAttributes(0, nullptr, &d);
    if (!varied) return Error::OutOfMemory;
    Face with;
    if (Error err = Face::initFromFont(varied, face.size, with); err != Error::None) return err;
    face = std::move(with);
  }

  double scale;
  if (const double* s = std::get_if<double>(&e.size_adjustment)) {
    scale = *s;
  } else {
    const SizeAdjustment mode = std::get<SizeAdjustment>(e.size_adjustment);
    // The primary face is what others are measured against; measuring it would load it again.
    const bool primary = lists_[0].size() > 0 && &lists_[0].at(0) == &e;
    scale = (mode == SizeAdjustment::none || primary) ? 1.0 : scaleFactor(getMetrics(face), mode);
    // The mode is replaced by its number, so a later load of this entry need not measure again.
    e.size_adjustment = scale;
  }

  if (scale != 1.0) {
    // The scale applies to points and the dpi stays the same: 12 points at 1.25 become 15. The
    // copy is made from `face`, after any variations.
    const float points = static_cast<float>(static_cast<double>(size.points) * scale);
    const DesiredSize scaled{points, size.xdpi, size.ydpi};
    auto font = face.font->createCopyWithAttributes(scaled.pixels(), nullptr, nullptr);
    if (!font) return Error::OutOfMemory;
    Face rescaled;
    if (Error err = Face::initFromFont(font, scaled, rescaled); err != Error::None) return err;
    face = std::move(rescaled);
  }

  e.state = std::move(face);
  return Error::None;
}

// Compares one measurement of both faces relative to their em sizes. If the primary's is 20 at 20
// pixels per em and this face's is 16 at 20, the result is 1 / 0.8 = 1.25. When the primary cannot
// be loaded the answer is 1.
double Collection::scaleFactor(const FaceMetrics& m, SizeAdjustment mode) {
  if (mode == SizeAdjustment::none) return 1;
  // Measuring may load the primary through `getFaceByIndex`; the result is kept for later entries.
  if (!primary_metrics_) {
    Face* primary = nullptr;
    if (getFaceByIndex(FontIndex::make(Style::regular, 0), primary) != Error::None) return 1;
    primary_metrics_ = getMetrics(*primary);
  }
  const FaceMetrics& p = *primary_metrics_;
  // Estimates a missing width for the primary as the smaller of its ASCII height and two cells:
  // height 18 and cells of 8 give 16.
  auto est_ic = [](const FaceMetrics& x) {
    if (usableSize(x.ic_width)) return *x.ic_width;
    const double ascii = usableSize(x.ascii_height) ? *x.ascii_height : x.effectiveCapHeight() * 1.5;
    return std::min(ascii, 2 * x.cell_width);
  };
  double a = 0, b = 0;
  switch (mode) {
    case SizeAdjustment::ic_width:
      // The face being scaled must have a real measurement. Without one the case falls through to
      // the next metric, ending at line height, so both sides are compared by the same kind of
      // measure.
      if (usableSize(m.ic_width)) {
        a = est_ic(p), b = *m.ic_width;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::ex_height:
      if (usableSize(m.ex_height)) {
        a = p.effectiveExHeight(), b = *m.ex_height;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::cap_height:
      if (usableSize(m.cap_height)) {
        a = p.effectiveCapHeight(), b = *m.cap_height;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::line_height:
    case SizeAdjustment::none:
      a = p.lineHeight(), b = m.lineHeight();
      break;
  }
  return (a / p.px_per_em) / (b / m.px_per_em);
}

}  // namespace corvath::font
