/*
 * Takes a command through the id check, the rules for a pending transmission and the dispatch,
 * then lets the quiet level decide whether its response leaves. Chunked data gathers in the
 * storage's `loading` slot, which holds one image or one frame; while it is occupied, a direct
 * transmission continues it, whatever its action says. The last chunk empties the slot before the
 * image is completed, stored and, if asked, placed. A response whose image id and number are both
 * zero has no addressee, which is how the OK of an intermediate chunk or a delete stays silent.
 */
#include "core/terminal/kitty/kitty_graphics.h"

#include <algorithm>

#include "core/support/log.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

constexpr std::string_view kMutuallyExclusive = "EINVAL: image ID and number are mutually exclusive";
constexpr std::string_view kNoMemory = "ENOMEM: out of memory";

KittyResponse errorResponse(KittyLoadError e, const KittyResponse& ids) {
  KittyResponse r = ids;
  r.message = kittyLoadErrorText(e);
  return r;
}

// Runs the same load and decode as a real transmission, then drops the image without storing it.
// Without an id the error carries only zero ids, so at the verbose level it is logged but not
// answered.
KittyResponse queryImage(Terminal& t, const KittyGraphicsCommand& cmd) {
  const KittyTransmitParams& p = cmd.transmit;
  KittyResponse r{"OK", p.image_id, p.image_number, p.placement_id, 0};
  if (p.image_id == 0) return KittyResponse{"EINVAL: image ID required", 0, 0, 0, 0};
  auto l = LoadingImage::init(cmd, t.screen().images.load_limits);
  if (auto* e = std::get_if<KittyLoadError>(&l)) return errorResponse(*e, r);
  auto img = std::get<LoadingImagePtr>(l)->complete();
  if (auto* e = std::get_if<KittyLoadError>(&img)) return errorResponse(*e, r);
  return r;
}

// The id an image gets when the command named none, or only a number.
uint32_t chooseId(ImageStorage& st, const KittyTransmitParams& p, uint8_t& flags) {
  if (p.image_id != 0) return p.image_id;
  if (p.image_number == 0) {
    uint32_t id = st.next_image_id;
    // Each try tests a different nonzero id, and among n + 1 of them at least one is not held by
    // the n stored images, so the loop leaves through the break.
    const uint64_t tries = uint64_t{st.images.size()} + 2;
    for (uint64_t i = 0; i < tries; ++i) {
      // Zero means "no id", so a wrapped counter goes on at 1: with 4294967295 taken, ++id gives 0
      // and the next try tests 1.
      if (id == 0) id = 1;
      if (!st.images.contains(id)) break;
      ++id;
    }
    if (id == 0) id = 1;
    // The flag travels with the image: it keeps isReplacement false and silences the final
    // response.
    flags |= Image::flag_terminal_id;
    st.next_image_id = id + 1;
    return id;
  }
  // With a number the program is told the id in the reply, so no flag is set. The smallest free id
  // is used: with 1 and 3 stored, the new image gets 2.
  uint32_t id = 1;
  while (st.images.contains(id)) ++id;
  return id;
}

// True only for an image sent under an id the program chose itself, the case where an older image
// of that id must go. Ids picked by chooseId are free already, and a frame must keep its image.
bool isReplacement(const LoadingImage& l) {
  return l.image.id != 0 && l.image.number == 0 && !l.frame && !(l.image.flags & Image::flag_terminal_id);
}

void deleteById(Terminal& t, uint32_t id) {
  KittyDeleteTarget target;
  target.kind = KittyDeleteTarget::Kind::by_id;
  target.free_data = true;
  target.image_id = id;
  kittyGraphicsDelete(t, target);
}

// Steps 3-6 of an image transmission once its last chunk is in.
KittyResponse finishTransmission(Terminal& t, LoadingImagePtr l, KittyQuiet quiet) {
  ImageStorage& st = t.screen().images;
  const bool replace = isReplacement(*l);
  const uint32_t id = l->image.id;
  const KittyResponse pending = l->response;
  auto done = l->complete();
  if (auto* e = std::get_if<KittyLoadError>(&done)) {
    // A failed retransmission removes the old image too, so the id does not go on showing outdated
    // content.
    if (replace) deleteById(t, id);
    return errorResponse(*e, pending);
  }
  Image image = std::move(std::get<Image>(done));
  // Must come before addImage, so the old image's bytes are released before the new ones are
  // counted against the limit. If adding then fails, neither image is left.
  if (replace) deleteById(t, id);
  const bool implicit = image.flags & Image::flag_terminal_id;
  if (!st.addImage(t.screen().pages, image)) {
    image.deinit();
    return KittyResponse{kNoMemory, pending.image_id, pending.image_number, pending.placement_id, 0};
  }
  KittyResponse r;
  if (l->put) {
    KittyPutParams put = *l->put;
    // Several images may share a number, so the put is aimed at the id just stored; the number is
    // restored in the reply afterwards.
    put.image_id = id;
    put.image_number = 0;
    r = kittyGraphicsPut(t, put, KittyAction::transmit_and_put);
    r.image_id = id;
    r.image_number = pending.image_number;
  } else {
    r = KittyResponse{"OK", id, pending.image_number, pending.placement_id, 0};
  }
  (void)quiet;
  if (implicit) return KittyResponse{"OK", 0, 0, 0, 0};
  return r;
}

}  // namespace

KittyResponse kittyTransmit(Terminal& t, KittyGraphicsCommand& cmd) {
  ImageStorage& st = t.screen().images;
  if (st.loading) {
    // kittyTransmitFrame hands over only when the pending item is not a frame, the opposite test,
    // so the two cannot call each other endlessly.
    if (st.loading->frame) return kittyTransmitFrame(t, cmd);
    if (auto e = st.loading->addData(cmd.payload)) {
      const KittyResponse pending = st.loading->response;
      if (isReplacement(*st.loading)) deleteById(t, st.loading->image.id);
      return errorResponse(*e, pending);
    }
    if (cmd.transmit.more_chunks) return KittyResponse{"OK", 0, 0, 0, 0};
    // Emptied before finishing, so the next transmission starts anew even if this one fails.
    LoadingImagePtr l = std::move(st.loading);
    return finishTransmission(t, std::move(l), cmd.quiet);
  }
  const KittyTransmitParams& p = cmd.transmit;
  auto init = LoadingImage::init(cmd, st.load_limits);
  if (auto* e = std::get_if<KittyLoadError>(&init)) {
    if (p.image_id != 0) deleteById(t, p.image_id);
    return errorResponse(*e, KittyResponse{"OK", p.image_id, p.image_number, p.placement_id, 0});
  }
  LoadingImagePtr l = std::move(std::get<LoadingImagePtr>(init));
  // Chosen with the first chunk and kept in the pending image; later chunks contribute only their
  // payload and the more-chunks flag.
  l->image.id = chooseId(st, p, l->image.flags);
  if (p.more_chunks) {
    st.loading = std::move(l);
    return KittyResponse{"OK", 0, 0, 0, 0};
  }
  return finishTransmission(t, std::move(l), cmd.quiet);
}

KittyResponse kittyTransmitFrame(Terminal& t, KittyGraphicsCommand& cmd) {
  ImageStorage& st = t.screen().images;
  if (st.loading && !st.loading->frame) return kittyTransmit(t, cmd);
  if (st.loading) {
    if (auto e = st.loading->addData(cmd.payload)) {
      KittyResponse r = st.loading->response;
      r.message = *e == KittyLoadError::InvalidData ? "EINVAL: invalid data" : kNoMemory;
      return r;
    }
    if (cmd.transmit.more_chunks) return KittyResponse{"OK", 0, 0, 0, 0};
    LoadingImagePtr l = std::move(st.loading);
    return kittyCompleteFrame(t, *l);
  }
  const KittyTransmitParams& p = cmd.transmit;
  KittyResponse r{"OK", p.image_id, p.image_number, p.placement_id, cmd.frame.edit_frame};
  if (p.image_id == 0 && p.image_number == 0) {
    r.message = "EINVAL: image ID or number required";
    return r;
  }
  Image* target = st.findImage(p.image_id, p.image_number);
  if (target == nullptr) {
    r.message = "ENOENT: image not found";
    return r;
  }
  // A command that named only a number gets the resolved id in its reply.
  r.image_id = target->id;
  auto init = LoadingImage::init(cmd, st.load_limits);
  if (auto* e = std::get_if<KittyLoadError>(&init)) return errorResponse(*e, r);
  LoadingImagePtr l = std::move(std::get<LoadingImagePtr>(init));
  l->frame = cmd.frame;
  // Remembers the image's state at the first chunk, so completion can tell whether the image
  // changed while the rest was arriving.
  l->target_changed_at = target->image_generation;
  l->response.image_id = target->id;
  if (p.more_chunks) {
    st.loading = std::move(l);
    return KittyResponse{"OK", 0, 0, 0, 0};
  }
  return kittyCompleteFrame(t, *l);
}

std::optional<KittyResponse> kittyGraphicsExecute(Terminal& t, const KittyCommand& raw) {
  // The table is const, so it is copied here; the parser then consumes the copy.
  std::optional<KittyGraphicsCommand> cmd = parseKittyCommand(raw);
  if (!cmd) return std::nullopt;
  return kittyGraphicsExecute(t, *cmd);
}

std::optional<KittyResponse> kittyGraphicsExecute(Terminal& t, KittyGraphicsCommand& cmd) {
  ImageStorage& st = t.screen().images;
  // A limit of 0 turns graphics off: even queries and malformed id combinations get no answer.
  if (st.limit == 0) return std::nullopt;
  KittyQuiet quiet = cmd.quiet;
  const KittyGraphicsCommand::Ids ids = cmd.ids();
  KittyResponse r;
  // Decided before the pending transmission is looked at, so a command refused here neither
  // continues nor abandons it.
  if (ids.image_id != 0 && ids.image_number != 0) {
    r = KittyResponse{kMutuallyExclusive, ids.image_id, ids.image_number, ids.placement_id, 0};
  } else {
    const bool transmission = cmd.action == KittyAction::transmit ||
                              cmd.action == KittyAction::transmit_and_put ||
                              cmd.action == KittyAction::frame;
    if (transmission && st.loading) {
      // Data from a file or shared memory cannot be a further chunk, so the command drops the
      // pending transmission and starts its own.
      if (cmd.transmit.medium != KittyMedium::direct) {
        abandonPendingTransmission(t);
      } else {
        // A chunk without a level takes the pending one; a chunk with a level sets it for the
        // rest. After q=1 on the first chunk, a bare last chunk is filtered as q=1; a q=2 in
        // between would make it q=2.
        if (quiet == KittyQuiet::verbose)
          quiet = st.loading->quiet;
        else
          st.loading->quiet = quiet;
        cmd.quiet = quiet;
      }
    }
    switch (cmd.action) {
      case KittyAction::query: r = queryImage(t, cmd); break;
      case KittyAction::transmit:
      case KittyAction::transmit_and_put:
        r = st.loading && st.loading->frame ? kittyTransmitFrame(t, cmd) : kittyTransmit(t, cmd);
        break;
      case KittyAction::frame:
        r = st.loading && !st.loading->frame ? kittyTransmit(t, cmd) : kittyTransmitFrame(t, cmd);
        break;
      case KittyAction::put: r = kittyGraphicsPut(t, cmd.put, KittyAction::put); break;
      case KittyAction::delete_:
        // Otherwise a half-received image could still be stored after the delete.
        abandonPendingTransmission(t);
        kittyGraphicsDelete(t, cmd.del.target);
        r = KittyResponse{"OK", 0, 0, 0, 0};
        break;
      case KittyAction::animate: r = kittyAnimate(t, cmd.animate); break;
      case KittyAction::compose: r = kittyCompose(t, cmd.compose); break;
    }
  }
  // Logged ahead of the quiet filter, so an error withheld from the program still reaches the log.
  if (!kittyResponseOk(r)) log::warn("kitty_gfx", "erroneous kitty graphics response: ", r.message);
  switch (quiet) {
    case KittyQuiet::verbose:
      if (r.image_id == 0 && r.image_number == 0) return std::nullopt;
      return r;
    case KittyQuiet::suppress_ok:
      if (kittyResponseOk(r)) return std::nullopt;
      return r;
    case KittyQuiet::suppress_all: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvath
