/*
 * Builds slanted and emboldened copies of loaded faces and uses them to fill the styles a
 * collection lacks. Both public makers go through synthesize, which loads the source entry, copies
 * its font and hands back a new face without adding it to the collection. completeStyles picks one
 * usable regular entry as the source, then fills italic, bold and bold italic in that order. The
 * order matters because the bold italic step takes the first entry of both other lists, which the
 * earlier steps have made sure exists. Where a copy is switched off or cannot be made, the style
 * gets an alias instead.
 */
#include "core/font/synthetic_style.h"

#include <algorithm>

#include "core/support/log.h"

namespace corvath::font {

namespace text = platform::text;

namespace {

// Indices given to switches.has. A cleared switch only rules out making a copy; the style still
// gets an alias.
constexpr size_t kSwitchBold = 0, kSwitchItalic = 1, kSwitchBoldItalic = 2;

// Needs the collection's load options, since the copy is opened at their size. out is written only
// on success, so a caller may pass the same face to a second attempt after a failure.
Error synthesize(Collection& c, Collection::Entry& entry, bool italic, Face& out) {
  if (!c.loadOptions()) return Error::DeferredLoadingUnavailable;
  Face* source = nullptr;
  if (Error e = c.getFace(entry, source); e != Error::None) return e;
  // The bold copy keeps its source's matrix (a slanted source stays slanted); the italic copy
  // does not carry over its source's emboldening, which lives in the face, not the font.
  auto copy = source->font->createCopyWithAttributes(0, italic ? &kSyntheticItalicMatrix : nullptr, nullptr);
  if (!copy) return Error::OutOfMemory;
  Face face;
  if (Error e = Face::initFromFont(copy, c.loadOptions()->size, face); e != Error::None) return e;
  // The emboldening grows with the point size but never drops below 1: 28 points give 2.0, while
  // 13 points would give about 0.93 and are raised to 1.0.
  if (!italic) face.synthetic_bold = std::max(static_cast<double>(c.loadOptions()->size.points) / 14.0, 1.0);
  // The name is wanted only for the log, so a font without one still succeeds.
  if (auto family = face.font->copyFamilyName())
    log::info("font_collection", italic ? "font synthetic italic created family=" : "font synthetic bold created family=",
              *family);
  out = std::move(face);
  return Error::None;
}

}  // namespace

Error syntheticItalic(Collection& c, Collection::Entry& entry, Face& out) { return synthesize(c, entry, true, out); }
Error syntheticBold(Collection& c, Collection::Entry& entry, Face& out) { return synthesize(c, entry, false, out); }

Error completeStyles(Collection& c, config::FontSyntheticStyle switches) {
  if (c.count(Style::regular) == 0) return Error::None;
  if (c.count(Style::bold) != 0 && c.count(Style::italic) != 0 && c.count(Style::bold_italic) != 0)
    return Error::None;

  Collection::Entry* regular = nullptr;
  // Stops at the first entry that loads and can draw text. If entry 0 fails to load and entry 1 is
  // fine, entry 1 becomes the source of every copy and alias made from regular below.
  for (size_t i = 0; i < c.count(Style::regular) && !regular; ++i) {
    Collection::Entry& e = c.entry(Style::regular, i);
    Face* face = nullptr;
    if (c.getFace(e, face) != Error::None) {
      log::warn("font_collection", "error loading regular entry=", i);
      continue;
    }
    // A colour face that cannot draw text is no source for text styles.
    if (face->color) {
      uint16_t unit = 'A', glyph = 0;
      if (!face->font->glyphsForCharacters({&unit, 1}, {&glyph, 1})) continue;
    }
    regular = &e;
  }
  if (!regular) return Error::DefaultUnavailable;

  FontIndex index;
  // A copy that could not be made is only logged and replaced by an alias to the regular entry; an
  // error from adding the face or the alias goes back to the caller and ends the completion.
  auto addSynthetic = [&](Style style, Error made, Face& face, const char* created, const char* failed) -> Error {
    if (made == Error::None) {
      log::info("font_collection", created);
      return c.addFace(style, std::move(face), index);
    }
    log::warn("font_collection", failed, log::Err{errorName(made)});
    return c.addAlias(style, *regular, index);
  };

  if (c.count(Style::italic) == 0) {
    if (!switches.has(kSwitchItalic)) {
      log::info("font_collection", "italic style not available and synthetic italic disabled");
      if (Error e = c.addAlias(Style::italic, *regular, index); e != Error::None) return e;
    } else {
      Face face;
      Error made = syntheticItalic(c, *regular, face);
      if (Error e = addSynthetic(Style::italic, made, face, "synthetic italic face created",
                                 "failed to create synthetic italic, italic style will not be available err=");
          e != Error::None)
        return e;
    }
  }

  if (c.count(Style::bold) == 0) {
    if (!switches.has(kSwitchBold)) {
      log::info("font_collection", "bold style not available and synthetic bold disabled");
      if (Error e = c.addAlias(Style::bold, *regular, index); e != Error::None) return e;
    } else {
      Face face;
      Error made = syntheticBold(c, *regular, face);
      if (Error e = addSynthetic(Style::bold, made, face, "synthetic bold face created",
                                 "failed to create synthetic bold, bold style will not be available err=");
          e != Error::None)
        return e;
    }
  }

  if (c.count(Style::bold_italic) == 0) {
    if (!switches.has(kSwitchBoldItalic)) {
      log::info("font_collection", "bold italic style not available and synthetic bold italic disabled");
      return c.addAlias(Style::bold_italic, *regular, index);
    }
    // Entry 0 exists by now: the list had one from the start, or the bold step above added a copy
    // or an alias.
    Collection::Entry& bold = c.entry(Style::bold, 0);
    Face face;
    if (syntheticItalic(c, bold, face) == Error::None) {
      log::info("font_collection", "synthetic bold italic face created from bold");
      return c.addFace(Style::bold_italic, std::move(face), index);
    }
    Collection::Entry& italic = c.entry(Style::italic, 0);
    // The second way round, tried when slanting the bold entry failed; face is still untouched
    // then.
    if (syntheticBold(c, italic, face) == Error::None) {
      log::info("font_collection", "synthetic bold italic face created from italic");
      return c.addFace(Style::bold_italic, std::move(face), index);
    }
    log::warn("font_collection", "bold italic style not available, using italic font");
    // If the italic entry is itself an alias, its target is used, so that the new alias does not
    // point at another alias.
    return c.addAlias(Style::bold_italic, italic.alias ? *italic.alias : italic, index);
  }
  return Error::None;
}

}  // namespace corvath::font
