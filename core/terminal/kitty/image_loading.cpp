/*
 * Turns a graphics command into a finished image in two stages. LoadingImage::init checks format
 * and medium, then gathers the raw bytes from the payload, a file or a shared memory object;
 * addData appends bytes under a size cap. LoadingImage::complete inflates and decodes what was
 * gathered, checks its length against the dimensions and hands the image over. Failures come back
 * as error values, and allocation failures in these buffers are caught and turned into such values
 * too.
 */
#include "core/terminal/kitty/image_loading.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "core/support/log.h"
#include "platform/imagecodec/imagecodec.h"

namespace corvath {

// The image is released before the delete, which ends its life along with the object's.
void ImageStorage::LoadingDeleter::operator()(LoadingImage* l) const {
  if (l == nullptr) return;
  l->image.deinit();
  delete l;
}

namespace {

ImageFormat formatOf(KittyImageFormat f) {
  switch (f) {
    case KittyImageFormat::rgb: return ImageFormat::rgb;
    case KittyImageFormat::rgba: return ImageFormat::rgba;
    case KittyImageFormat::png: return ImageFormat::png;
  }
  // Reached only by a value outside the enumeration.
  return ImageFormat::rgba;
}

std::string systemErrorName(int e) {
  switch (e) {
    case ENOENT: return "FileNotFound";
    case EACCES:
    case EPERM: return "AccessDenied";
    case ENAMETOOLONG: return "NameTooLong";
    case ENOTDIR: return "NotDir";
    case ELOOP: return "SymLinkLoop";
    case EISDIR: return "IsDir";
    case ENOMEM: return "SystemResources";
    case EINVAL: return "InvalidArgument";
    case EMFILE:
    case ENFILE: return "ProcessFdQuotaExceeded";
    default: return "Unexpected";
  }
}

// Closes a descriptor when it leaves scope.
struct Fd {
  // -1 means that there is nothing to close, which is also what a failed shm_open returns.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads [offset, offset + len) with pread, so that an object truncated meanwhile gives a short
// read rather than a fault.
bool readRange(int fd, uint64_t offset, uint64_t len, std::vector<uint8_t>& out) {
  try {
    out.resize(static_cast<size_t>(len));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint64_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, out.data() + done, static_cast<size_t>(len - done),
                              static_cast<off_t>(offset + done));
    // A signal arrived before any byte was read; the same range is simply asked for again.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end came before `len` bytes, as when the object shrank after its size was
    // taken. The caller gets a failure, and `out` may be partly filled.
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

KittyLoadResult<std::vector<uint8_t>> readSharedMemory(LoadingImage& l, const KittyTransmitParams& t,
                                                       std::span<const uint8_t> name_bytes) {
  // c_str() would end at an embedded zero and open an object under a shorter name than the one
  // sent.
  if (std::find(name_bytes.begin(), name_bytes.end(), 0) != name_bytes.end()) {
    log::warn("kitty_gfx", "invalid shared memory name");
    return KittyLoadError::InvalidData;
  }
  // The extra byte is for the terminating zero.
  if (name_bytes.size() + 1 > kKittyMaxPathBytes) return KittyLoadError::InvalidData;
  const std::string name(name_bytes.begin(), name_bytes.end());
  Fd fd{::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0)};
  if (fd.fd < 0) {
    log::warn("kitty_gfx", "unable to open shared memory ", log::Escaped{name}, ": ",
              log::Err{systemErrorName(errno)});
    return KittyLoadError::InvalidData;
  }
  struct stat st {};
  const bool stat_ok = ::fstat(fd.fd, &st) == 0;
  // The object is consumed whatever happens, but only one that is a regular object of our own
  // user and still the one opened: a program cannot make the terminal remove another's object.
  auto consume = [&] {
    if (!stat_ok || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    Fd again{::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0)};
    struct stat now {};
    // Device and inode together identify an object, so a new object that has taken the same name
    // in the meantime is left alone.
    if (again.fd >= 0 && ::fstat(again.fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::shm_unlink(name.c_str());
  };
  if (!stat_ok) {
    log::warn("kitty_gfx", "unable to fstat shared memory ", log::Escaped{name}, ": ",
              log::Err{systemErrorName(errno)});
    return KittyLoadError::InvalidData;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    consume();
    return KittyLoadError::InvalidData;
  }
  const auto range = loadingDataRange(l, static_cast<uint64_t>(st.st_size), t.size, t.offset);
  if (const auto* e = std::get_if<KittyLoadError>(&range)) {
    consume();
    return *e;
  }
  const ByteRange r = std::get<ByteRange>(range);
  std::vector<uint8_t> out;
  if (!readRange(fd.fd, r.start, r.end - r.start, out)) {
    log::warn("kitty_gfx", "unable to mmap shared memory ", log::Escaped{name}, ": ",
              log::Err{errno == ENOMEM ? "OutOfMemory" : "AccessDenied"});
    consume();
    return KittyLoadError::InvalidData;
  }
  // The bytes are already copied, so the name can go. Failures after a successful fstat consume
  // the object as well; before that there is nothing to compare it with.
  consume();
  return out;
}

}  // namespace

// Chooses which bytes of an object hold the image. A given size wins. Without one, uncompressed
// pixels take exactly what their dimensions need, since an object may be longer, for instance
// rounded up to whole pages; compressed or PNG data takes everything after the offset. For
// example, 10 x 10 pixels of 4 bytes at offset 96 in a 4096-byte object give [96, 496).
KittyLoadResult<ByteRange> loadingDataRange(const LoadingImage& l, uint64_t object_size, uint32_t size,
                                            uint32_t offset) {
  std::optional<uint64_t> expected;
  if (l.image.format != ImageFormat::png) {
    if (l.image.width > kKittyMaxDimension || l.image.height > kKittyMaxDimension)
      return KittyLoadError::DimensionsTooLarge;
    expected = uint64_t{imageBytesPerPixel(l.image.format)} * l.image.width * l.image.height;
  }
  // Has to come before the subtraction, which would wrap for an offset beyond the end.
  if (offset > object_size) return KittyLoadError::InvalidData;
  const uint64_t remainder = object_size - offset;
  uint64_t len = remainder;
  if (size != 0)
    len = size;
  else if (l.compression == KittyCompression::none && expected)
    len = *expected;
  if (len > kKittyMaxDataBytes || len > remainder) return KittyLoadError::InvalidData;
  return ByteRange{offset, offset + len};
}

// Format and medium are checked before anything is allocated or read, so a forbidden medium never
// gets as far as opening a file or object. Later error returns free the half-built object through
// its smart pointer.
KittyLoadResult<LoadingImagePtr> LoadingImage::init(const KittyGraphicsCommand& cmd,
                                                    const ImageLoadLimits& limits) {
  const KittyTransmitParams& t = cmd.transmit;
  if (t.format_unsupported) return KittyLoadError::UnsupportedFormat;
  bool allowed = true;
  switch (t.medium) {
    case KittyMedium::direct: break;
    case KittyMedium::file: allowed = limits.file; break;
    case KittyMedium::shared_memory: allowed = limits.shared_memory; break;
    case KittyMedium::temporary_file: allowed = !limits.temporary_file_forbidden; break;
  }
  if (!allowed) return KittyLoadError::UnsupportedMedium;

  // The nothrow form gives null on failure, which becomes an ordinary OutOfMemory result.
  LoadingImagePtr l(new (std::nothrow) LoadingImage);
  if (!l) return KittyLoadError::OutOfMemory;
  l->image.id = t.image_id;
  l->image.number = t.image_number;
  l->image.width = t.width;
  l->image.height = t.height;
  l->image.flags = (t.n_flag & 1) ? Image::flag_evict_first : 0;
  l->image.format = formatOf(t.format);
  l->compression = t.compression;
  l->response = KittyResponse{"OK", t.image_id, t.image_number, t.placement_id, 0};
  // Placement data is kept only when the command also asks for the image to be shown.
  if (cmd.action == KittyAction::transmit_and_put) l->put = cmd.put;
  l->quiet = cmd.quiet;

  switch (t.medium) {
    case KittyMedium::direct:
      if (auto e = l->addData(cmd.payload)) return *e;
      break;
    case KittyMedium::file:
    case KittyMedium::temporary_file: {
      auto r = readKittyFile(t, cmd.payload, limits);
      if (auto* e = std::get_if<KittyLoadError>(&r)) return *e;
      l->data = std::move(std::get<std::vector<uint8_t>>(r));
      break;
    }
    case KittyMedium::shared_memory: {
      // For this medium the payload is the object's name and not image data.
      auto r = readSharedMemory(*l, t, cmd.payload);
      if (auto* e = std::get_if<KittyLoadError>(&r)) return *e;
      l->data = std::move(std::get<std::vector<uint8_t>>(r));
      break;
    }
  }
  return l;
}

std::optional<KittyLoadError> LoadingImage::addData(std::span<const uint8_t> bytes) {
  // Summed in 64 bits and tested before anything is appended, so refused bytes leave the earlier
  // ones untouched.
  if (uint64_t{data.size()} + bytes.size() > kKittyMaxDataBytes) {
    log::warn("kitty_gfx", "image data too large max_size=", kKittyMaxDataBytes);
    return KittyLoadError::InvalidData;
  }
  try {
    const size_t need = data.size() + bytes.size();
    if (need > data.capacity()) {
      // Grows by half and a little more, so that many small pieces do not each cause a copy: a
      // need of 1000 bytes reserves 1000 + 500 + 128 = 1628. The cap cannot fall below the need,
      // which was checked above.
      const uint64_t grown = std::min<uint64_t>(uint64_t{need} + need / 2 + 128, kKittyMaxDataBytes);
      data.reserve(static_cast<size_t>(grown));
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return KittyLoadError::OutOfMemory;
  }
  return std::nullopt;
}

// The steps depend on their order: inflating comes first because a PNG can itself arrive
// compressed, and the dimension checks come last because a PNG brings its own width and height.
KittyLoadResult<Image> LoadingImage::complete() {
  namespace ic = platform::imagecodec;
  if (compression == KittyCompression::zlib_deflate) {
    // A first size for the output buffer, not a limit. Raw pixels of 100 x 50 at 4 bytes suggest
    // 20000; for a PNG or unusable dimensions it is twice the input. The clamp keeps it from being
    // 0 or above the cap.
    uint64_t guess;
    const uint32_t bpp = imageBytesPerPixel(image.format);
    if (image.format != ImageFormat::png && image.width >= 1 && image.width <= kKittyMaxDimension &&
        image.height >= 1 && image.height <= kKittyMaxDimension)
      guess = uint64_t{bpp} * image.width * image.height;
    else
      guess = uint64_t{data.size()} * 2;
    guess = std::clamp<uint64_t>(guess, 1, kKittyMaxDataBytes);
    ic::Inflated r = ic::inflateZlib(data, guess, kKittyMaxDataBytes);
    if (r.error == ic::Inflated::Error::OutOfMemory) return KittyLoadError::OutOfMemory;
    if (r.error != ic::Inflated::Error::none) {
      if (!r.message.empty()) log::warn("wuffs_zlib", "decode err=", r.message);
      return KittyLoadError::DecompressionFailed;
    }
    data = std::move(r.bytes);
    // Marks the data as plain, so it cannot be inflated a second time.
    compression = KittyCompression::none;
  }
  if (image.format == ImageFormat::png) {
    ic::PngImage png = ic::decodePng(data, kKittyMaxDataBytes);
    switch (png.error) {
      case ic::PngImage::Error::none: break;
      case ic::PngImage::Error::OutOfMemory:
        // Going over the size cap is the fault of the data, while a real shortage of memory is
        // not; over_cap tells them apart.
        return png.over_cap ? KittyLoadError::InvalidData : KittyLoadError::OutOfMemory;
      case ic::PngImage::Error::Overflow:
        if (!png.message.empty()) log::warn("wuffs_png", png.message);
        return KittyLoadError::InvalidData;
      case ic::PngImage::Error::WuffsError:
        log::warn("wuffs_png", "decode err=", png.message);
        return KittyLoadError::InvalidData;
    }
    if (png.pixels.size() > kKittyMaxDataBytes) {
      log::warn("kitty_gfx", "png image too large size=", png.pixels.size(), " max_size=",
                kKittyMaxDataBytes);
      return KittyLoadError::InvalidData;
    }
    data = std::move(png.pixels);
    // The decoded size replaces whatever the command claimed, and the new format makes the length
    // check below count RGBA bytes.
    image.width = png.width;
    image.height = png.height;
    image.format = ImageFormat::rgba;
  }
  if (image.width == 0 || image.height == 0) return KittyLoadError::DimensionsRequired;
  if (image.width > kKittyMaxDimension || image.height > kKittyMaxDimension)
    return KittyLoadError::DimensionsTooLarge;
  const uint32_t bpp = imageBytesPerPixel(image.format);
  const uint64_t expected = uint64_t{bpp} * image.width * image.height;
  // A frame may carry surplus bytes, which are cut off, but not too few. A whole image has to
  // match its expected length exactly.
  if (frame) {
    if (data.size() < expected) {
      log::warn("", "insufficient frame data image id=", image.id, " expected_len=", expected,
                " actual_len=", data.size());
      return KittyLoadError::InsufficientData;
    }
    data.resize(static_cast<size_t>(expected));
  } else if (data.size() != expected) {
    log::warn("", "unexpected length image id=", image.id, " width=", image.width,
              " height=", image.height, " bpp=", bpp, " expected_len=", expected,
              " actual_len=", data.size());
    return KittyLoadError::InsufficientData;
  }
  // Gives back the spare capacity that addData may have reserved for further pieces.
  data.shrink_to_fit();
  Image out = std::move(image);
  out.data = std::move(data);
  out.data_held = true;
  // Leaves an empty image behind, so that the deleter's deinit does not act on what has been
  // handed to the caller.
  image = Image{};
  data = {};
  return out;
}

}  // namespace corvath
