/*
 * Loads the configured background picture in stages, each of which can stop before the costlier
 * next one: open and check the file size, read the head, recognise the type, check the dimensions,
 * read the rest, decode. The public state changes only on the two successful ends, a removal or a
 * finished decode, so every early return leaves the previous picture as it was. The result waits
 * in pending or unload until the renderer collects it. Separately, the placement options are
 * packed into the shader's record.
 */
#include "core/renderer/background_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/support/log.h"
#include "platform/imagecodec/imagecodec.h"

namespace corvath::renderer {

namespace {

constexpr std::string_view kBackgroundScope = "generic_renderer";

// Also names EFBIG, which load passes in itself when a file is over its own limit.
std::string_view fileErrnoName(int e) {
  switch (e) {
    case ENOENT: return "FileNotFound";
    case EACCES:
    case EPERM: return "AccessDenied";
    case EISDIR: return "IsDir";
    case ENOTDIR: return "NotDir";
    case ENAMETOOLONG: return "NameTooLong";
    case ELOOP: return "SymLinkLoop";
    case ENOMEM: return "SystemResources";
    case EFBIG: return "FileTooBig";
    default: return "Unexpected";
  }
}

bool startsWith(std::span<const uint8_t> b, std::string_view s, size_t at = 0) {
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

// Closes the descriptor on each of load's many return paths. It must not be copied, since both
// copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads until `out` holds `want` bytes or the file ends; an errno on failure.
int readUpTo(int fd, std::vector<uint8_t>& out, uint64_t want) {
  // The file position and the size of out advance together, so a second call with a larger want
  // carries on where the first stopped. Growing by at most 1 MiB at a time keeps memory in step
  // with the data really read rather than with want.
  while (out.size() < want) {
    const size_t before = out.size();
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - before, 1 << 20));
    out.resize(before + chunk);
    const ssize_t n = read(fd, out.data() + before, chunk);
    if (n < 0) {
      if (errno == EINTR) {
        // Takes back the bytes just added, which would otherwise count as file content.
        out.resize(before);
        continue;
      }
      // Saved before the resize, as later calls may change errno.
      const int e = errno;
      out.resize(before);
      return e;
    }
    out.resize(before + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return 0;
}

}  // namespace

std::string_view backgroundErrorName(BackgroundImage::Error e) {
  switch (e) {
    case BackgroundImage::Error::None: return "None";
    case BackgroundImage::Error::OutOfMemory: return "OutOfMemory";
    case BackgroundImage::Error::Overflow: return "Overflow";
    case BackgroundImage::Error::WuffsError: return "WuffsError";
  }
  return "Unexpected";
}

BgImageInstance backgroundInstance(const BackgroundImageConfig& c) {
  BgImageInstance i;
  i.opacity = c.opacity;
  // Plain center shares value 4 with center_center, so the shader needs no separate case. With
  // position 8, fit 3 and repeat, info is 8 + 48 + 64 = 120.
  const uint8_t position = c.position == config::BackgroundImagePosition::center
                               ? 4
                               : static_cast<uint8_t>(c.position);
  i.info = static_cast<uint8_t>(position | static_cast<uint8_t>(c.fit) << 4 | (c.repeat ? 64 : 0));
  return i;
}

std::string_view pictureTypeName(PictureType t) {
  switch (t) {
    case PictureType::png: return "png";
    case PictureType::jpeg: return "jpeg";
    case PictureType::gif: return "gif";
    case PictureType::bmp: return "bmp";
    case PictureType::qoi: return "qoi";
    case PictureType::webp: return "webp";
  }
  return "";
}

std::optional<PictureType> pictureType(std::span<const uint8_t> b, std::string_view path) {
  if (b.size() >= 4 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) {
    const uint8_t m = b[3];
    if (m == 0xdb) return PictureType::jpeg;
    // The Exif mark lies in bytes 6 to 11, so it can be tested only from 12 bytes up. A shorter
    // head is accepted by its fourth byte alone, without 0xe1. A start that fails here is not
    // rejected: it goes on to the other signatures and then the extension.
    if (b.size() < 12) {
      if (m == 0xe0 || m == 0xee) return PictureType::jpeg;
    } else if (m == 0xe0 || m == 0xee || (m == 0xe1 && startsWith(b, std::string_view("Exif\0\0", 6), 6))) {
      return PictureType::jpeg;
    }
  }
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) return PictureType::png;
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return PictureType::gif;
  if (startsWith(b, "BM")) return PictureType::bmp;
  if (startsWith(b, "qoif")) return PictureType::qoi;
  if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8)) return PictureType::webp;

  // Trailing slashes go first and then the directories, so a dot in a directory name is not taken
  // for an extension: "dir.png/pic" has none, "/some/pic.webp/" has webp.
  std::string_view name = path;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "png") return PictureType::png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return PictureType::jpeg;
  if (ext == "gif") return PictureType::gif;
  if (ext == "bmp") return PictureType::bmp;
  if (ext == "qoi") return PictureType::qoi;
  if (ext == "webp") return PictureType::webp;
  return std::nullopt;
}

BackgroundImage::Error BackgroundImage::load(const std::optional<std::string>& path, uint32_t max_texture_size) {
  if (!path) {
    // Pixels not yet collected are dropped, and unload asks for the shown picture to be freed.
    // Further calls without a path do nothing, because present_ is now false.
    if (present_) {
      pending.reset();
      unload = true;
      present_ = false;
    }
    return Error::None;
  }
  const std::string& p = *path;
  Fd f;
  f.fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    log::warn(kBackgroundScope, "error opening background image file \"", log::Escaped{p}, "\": ", log::Err{fileErrnoName(errno)});
    return Error::None;
  }
  struct stat st {};
  const auto readError = [&](int e) {
    log::warn(kBackgroundScope, "error reading background image file \"", log::Escaped{p}, "\": ", log::Err{fileErrnoName(e)});
  };
  if (fstat(f.fd, &st) != 0) {
    readError(errno);
    return Error::None;
  }
  // Only a regular file has a size to rely on here; other inputs are caught by the byte count
  // after reading.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    readError(EFBIG);
    return Error::None;
  }
  std::vector<uint8_t> bytes;
  // A file shorter than this is no error: reading just stops at its end.
  if (int e = readUpTo(f.fd, bytes, kHeaderBytes); e != 0) {
    readError(e);
    return Error::None;
  }

  const std::optional<PictureType> type = pictureType(bytes, p);
  if (!type) {
    log::warn(kBackgroundScope, "Cannot determine file type for background image file \"", log::Escaped{p}, "\"!");
    return Error::None;
  }
  if (*type != PictureType::png && *type != PictureType::jpeg) {
    log::warn(kBackgroundScope, "Unsupported file type .", pictureTypeName(*type), " for background image file \"",
              log::Escaped{p}, "\"!");
    return Error::None;
  }
  // Looks at bytes as they are when called: first the head, later the whole file.
  const auto size = [&] {
    return *type == PictureType::png ? platform::imagecodec::pngSize(bytes) : platform::imagecodec::jpegSize(bytes);
  };
  const auto tooLarge = [&](const std::optional<platform::imagecodec::PictureSize>& s) {
    // An unknown size passes; the check is repeated once more data or the decoded picture is
    // there.
    if (!s || (s->width <= max_texture_size && s->height <= max_texture_size)) return false;
    log::warn(kBackgroundScope, "background image too large for a texture, keeping the previous one path=\"",
              log::Escaped{p}, "\" width=", s->width, " height=", s->height, " max=", max_texture_size);
    return true;
  };
  const auto head_size = size();
  if (tooLarge(head_size)) return Error::None;
  // Asking for one byte more than allowed tells a file of exactly the limit, which passes, from a
  // longer one.
  if (int e = readUpTo(f.fd, bytes, uint64_t{kMaxFileBytes} + 1); e != 0) {
    readError(e);
    return Error::None;
  }
  if (bytes.size() > kMaxFileBytes) {
    readError(EFBIG);
    return Error::None;
  }
  // Needed when the head did not contain the dimensions, as in a JPEG with long metadata before
  // its frame header.
  if (!head_size && tooLarge(size())) return Error::None;

  platform::imagecodec::PngImage img = *type == PictureType::png ? platform::imagecodec::decodePng(bytes)
                                                                 : platform::imagecodec::decodeJpeg(bytes);
  const std::string_view decoder = *type == PictureType::png ? "wuffs_png" : "wuffs_jpeg";
  // An error returns before pending, unload and present_ are touched, so a failed decode also
  // keeps the previous picture.
  switch (img.error) {
    case platform::imagecodec::PngImage::Error::none: break;
    case platform::imagecodec::PngImage::Error::OutOfMemory: return Error::OutOfMemory;
    case platform::imagecodec::PngImage::Error::Overflow:
      log::warn(decoder, img.message);
      return Error::Overflow;
    case platform::imagecodec::PngImage::Error::WuffsError:
      log::warn(decoder, "decode err=", log::Escaped{img.message});
      return Error::WuffsError;
  }
  // A decoder may still produce a picture its header did not announce.
  if (tooLarge(platform::imagecodec::PictureSize{img.width, img.height})) return Error::None;
  PendingPixels px;
  px.data = std::move(img.pixels);
  px.width = img.width;
  px.height = img.height;
  px.layout = PixelLayout::rgba;
  pending = std::move(px);
  // Cancels a removal the renderer has not collected yet; otherwise the new pixels would arrive
  // together with an order to free the picture.
  unload = false;
  present_ = true;
  return Error::None;
}

}  // namespace corvath::renderer
