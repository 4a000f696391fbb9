/*
 * Turns the raw single-letter keys of a graphics command into a typed command. The action letter
 * is read first and decides which parser runs, because the same letter means different things in
 * different actions. A missing key reads as zero, so defaults are chosen where the key is used. A
 * malformed command is logged and dropped whole, while an unknown pixel format is only flagged and
 * passes through.
 */
#include "core/terminal/kitty/kitty_command.h"


#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

// A view of the raw keys that holds a reference, so the command must outlive it. Presence is one
// bit per letter and values sit at the same index: 'a' to 'z' use 0 to 25 and 'A' to 'Z' use 26 to
// 51, so 'C' is 28. Only letters may be asked for.
struct Keys {
  const KittyCommand& raw;
  static size_t slot(char c) { return c >= 'a' && c <= 'z' ? size_t(c - 'a') : size_t(c - 'A' + 26); }
  bool has(char c) const { return (raw.present >> slot(c)) & 1; }
  // An absent key and an explicit 0 look the same here; code that needs the difference asks has()
  // first.
  uint32_t u(char c) const { return has(c) ? raw.values[slot(c)] : 0; }
  // Negative numbers are stored as their 32-bit pattern, so 4294967295 reads back as -1.
  int32_t s(char c) const { return static_cast<int32_t>(u(c)); }
};

enum class ParseError : uint8_t { none, InvalidFormat };

ParseError parseTransmit(const Keys& k, KittyTransmitParams& t) {
  t.width = k.u('s');
  t.height = k.u('v');
  t.size = k.u('S');
  t.offset = k.u('O');
  t.image_id = k.u('i');
  t.image_number = k.u('I');
  t.placement_id = k.u('p');
  t.n_flag = k.u('N');
  // An absent format arrives as 0 and means rgba. Any other number still parses but sets
  // format_unsupported, so the command keeps its ids instead of being dropped.
  switch (k.u('f')) {
    case 24: t.format = KittyImageFormat::rgb; break;
    case 0:
    case 32: t.format = KittyImageFormat::rgba; break;
    case 100: t.format = KittyImageFormat::png; break;
    default:
      t.format = KittyImageFormat::rgba;
      t.format_unsupported = true;
  }
  // An absent medium keeps the struct's default, while an unknown letter fails the whole command.
  if (k.has('t')) {
    switch (k.u('t')) {
      case 'd': t.medium = KittyMedium::direct; break;
      case 'f': t.medium = KittyMedium::file; break;
      case 't': t.medium = KittyMedium::temporary_file; break;
      case 's': t.medium = KittyMedium::shared_memory; break;
      default: return ParseError::InvalidFormat;
    }
  }
  if (k.has('o')) {
    if (k.u('o') != 'z') return ParseError::InvalidFormat;
    t.compression = KittyCompression::zlib_deflate;
  }
  // Chunking applies to direct data only, so this has to come after the medium is settled; m is
  // ignored for files and shared memory.
  t.more_chunks = k.u('m') != 0 && t.medium == KittyMedium::direct;
  return ParseError::none;
}

// Cannot fail, as any number is accepted. It reads none of the size and format keys of
// parseTransmit, so one command can fill both structs; the three id keys are shared on purpose.
void parsePut(const Keys& k, KittyPutParams& p) {
  p.image_id = k.u('i');
  p.image_number = k.u('I');
  p.placement_id = k.u('p');
  p.x = k.u('x');
  p.y = k.u('y');
  p.width = k.u('w');
  p.height = k.u('h');
  p.x_offset = k.u('X');
  p.y_offset = k.u('Y');
  p.columns = k.u('c');
  p.rows = k.u('r');
  p.parent_id = k.u('P');
  p.parent_placement_id = k.u('Q');
  p.horizontal_offset = k.s('H');
  p.vertical_offset = k.s('V');
  p.z = k.s('z');
  // Only the exact value 1 holds the cursor in place, whereas any nonzero U makes the placement
  // virtual.
  p.no_cursor_move = k.u('C') == 1;
  p.virtual_ = k.u('U') != 0;
}

// The ids are stored for every kind of delete, so ids() can report them even when the target
// itself does not use them.
ParseError parseDelete(const Keys& k, KittyDeleteParams& d) {
  d.image_id = k.u('i');
  d.image_number = k.u('I');
  d.placement_id = k.u('p');
  KittyDeleteTarget& t = d.target;
  const uint32_t letter = k.has('d') ? k.u('d') : 'a';
  using K = KittyDeleteTarget::Kind;
  // Tested before narrowing, because 353 would otherwise be cut to 97 and pass as 'a'.
  if (letter > 255) return ParseError::InvalidFormat;
  const char c = static_cast<char>(letter);
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Case carries a second meaning: 'i' and 'I' select the same placements, but the capital also
  // asks for the image data to be freed.
  t.free_data = c >= 'A' && c <= 'Z';
  switch (lower) {
    case 'a': t.kind = K::all; break;
    case 'i': t.kind = K::by_id; t.image_id = d.image_id; t.placement_id = d.placement_id; break;
    case 'n': t.kind = K::by_number; t.image_number = d.image_number; t.placement_id = d.placement_id; break;
    case 'c': t.kind = K::at_cursor; break;
    case 'f':
      t.kind = K::frames;
      t.image_id = d.image_id;
      t.image_number = d.image_number;
      t.frame = k.u('r');
      break;
    case 'p': t.kind = K::at_cell; t.x = k.u('x'); t.y = k.u('y'); break;
    case 'q': t.kind = K::at_cell_z; t.x = k.u('x'); t.y = k.u('y'); t.z = k.s('z'); break;
    // A range of ids travels in the x and y keys, which hold coordinates for the cell kinds.
    case 'r': t.kind = K::id_range; t.x = k.u('x'); t.y = k.u('y'); break;
    case 'x': t.kind = K::column; t.x = k.u('x'); break;
    case 'y': t.kind = K::row; t.y = k.u('y'); break;
    case 'z': t.kind = K::z_index; t.z = k.s('z'); break;
    default: return ParseError::InvalidFormat;
  }
  return ParseError::none;
}

}  // namespace

// Picks the struct that the action's parser filled. Frame commands go through parseTransmit, so
// their ids are in transmit and not in frame. For transmit_and_put both structs hold the same ids.
KittyGraphicsCommand::Ids KittyGraphicsCommand::ids() const {
  switch (action) {
    case KittyAction::query:
    case KittyAction::transmit:
    case KittyAction::transmit_and_put:
    case KittyAction::frame:
      return {transmit.image_id, transmit.image_number, transmit.placement_id};
    case KittyAction::put: return {put.image_id, put.image_number, put.placement_id};
    case KittyAction::delete_: return {del.image_id, del.image_number, del.placement_id};
    case KittyAction::animate: return {animate.image_id, animate.image_number, animate.placement_id};
    case KittyAction::compose: return {compose.image_id, compose.image_number, compose.placement_id};
  }
  return {};
}

// The views point to string literals and stay valid for the whole run. The final return covers
// values outside the enumeration.
std::string_view kittyLoadErrorText(KittyLoadError e) {
  switch (e) {
    case KittyLoadError::UnsupportedFormat: return "EINVAL: unsupported format";
    case KittyLoadError::InvalidData: return "EINVAL: invalid data";
    case KittyLoadError::UnsupportedMedium: return "EINVAL: unsupported medium";
    case KittyLoadError::TemporaryFileNotInTempDir: return "EINVAL: temporary file not in temp dir";
    case KittyLoadError::TemporaryFileNotNamedCorrectly: return "EINVAL: temporary file not named correctly";
    case KittyLoadError::DimensionsTooLarge: return "EINVAL: dimensions too large";
    case KittyLoadError::DecompressionFailed: return "EINVAL: decompression failed";
    case KittyLoadError::DimensionsRequired: return "EINVAL: dimensions required";
    case KittyLoadError::InsufficientData: return "ENODATA: insufficient data";
    case KittyLoadError::FilePathTooLong: return "EINVAL: file path too long";
    case KittyLoadError::UnsupportedDepth: return "EINVAL: unsupported pixel depth";
    case KittyLoadError::OutOfMemory: return "ENOMEM: out of memory";
  }
  return "ENOMEM: out of memory";
}

// Takes the command by value so that its payload can be moved out at the end without a copy.
std::optional<KittyGraphicsCommand> parseKittyCommand(KittyCommand raw) {
  const Keys k{raw};
  KittyGraphicsCommand cmd;
  ParseError err = ParseError::none;
  // A command without an action is a plain transmission.
  const uint32_t a = k.has('a') ? k.u('a') : 't';
  switch (a) {
    case 'q': cmd.action = KittyAction::query; break;
    case 't': cmd.action = KittyAction::transmit; break;
    case 'T': cmd.action = KittyAction::transmit_and_put; break;
    case 'p': cmd.action = KittyAction::put; break;
    case 'd': cmd.action = KittyAction::delete_; break;
    case 'f': cmd.action = KittyAction::frame; break;
    case 'a': cmd.action = KittyAction::animate; break;
    case 'c': cmd.action = KittyAction::compose; break;
    default: err = ParseError::InvalidFormat;
  }
  // After an unknown letter cmd.action still holds its initial value, so without this test the
  // wrong parser would run.
  if (err == ParseError::none) {
    switch (cmd.action) {
      case KittyAction::query:
      case KittyAction::transmit:
        err = parseTransmit(k, cmd.transmit);
        break;
      case KittyAction::transmit_and_put:
        err = parseTransmit(k, cmd.transmit);
        parsePut(k, cmd.put);
        break;
      case KittyAction::put: parsePut(k, cmd.put); break;
      case KittyAction::delete_: err = parseDelete(k, cmd.del); break;
      // Frame commands reuse placement letters: c is the base frame, r the frame to edit, z the
      // gap, and X and Y are the replace flag and background colour instead of offsets.
      case KittyAction::frame: {
        err = parseTransmit(k, cmd.transmit);
        KittyFrameParams& f = cmd.frame;
        f.x = k.u('x');
        f.y = k.u('y');
        f.base_frame = k.u('c');
        f.edit_frame = k.u('r');
        f.gap = k.s('z');
        f.background = k.u('Y');
        f.replace = k.u('X') == 1;
        break;
      }
      case KittyAction::animate: {
        KittyAnimateParams& p = cmd.animate;
        p.image_id = k.u('i');
        p.image_number = k.u('I');
        p.placement_id = k.u('p');
        p.frame = k.u('r');
        p.gap = k.s('z');
        p.current_frame = k.u('c');
        // Here v counts loops and s selects a state, though in a transmission they are the image's
        // height and width.
        p.loops = k.u('v');
        const uint32_t s = k.u('s');
        // The range is checked before the cast, so a value such as 9 becomes none and leaves the
        // state alone.
        p.state = s >= 1 && s <= 3 ? static_cast<KittyAnimationState>(s) : KittyAnimationState::none;
        break;
      }
      case KittyAction::compose: {
        KittyComposeParams& p = cmd.compose;
        p.image_id = k.u('i');
        p.image_number = k.u('I');
        p.placement_id = k.u('p');
        // c names the frame written to and r the one read from; x and y belong to the destination,
        // X and Y to the source.
        p.dest_frame = k.u('c');
        p.source_frame = k.u('r');
        p.dest_x = k.u('x');
        p.dest_y = k.u('y');
        p.width = k.u('w');
        p.height = k.u('h');
        p.source_x = k.u('X');
        p.source_y = k.u('Y');
        p.replace = k.u('C') != 0;
        break;
      }
    }
  }
  if (err != ParseError::none) {
    logStreamWarning(ErrorWarning::kitty_graphics_protocol_error, "InvalidFormat");
    return std::nullopt;
  }
  const uint32_t q = k.u('q');
  // Any value above 1 silences everything, so 7 acts like 2.
  cmd.quiet = q == 0 ? KittyQuiet::verbose : q == 1 ? KittyQuiet::suppress_ok : KittyQuiet::suppress_all;
  cmd.payload = std::move(raw.payload);
  return cmd;
}

}  // namespace corvath
