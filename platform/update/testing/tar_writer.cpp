/*
 * Builds tar files for the updater's tests from plain in-memory entries. The factory functions
 * each fill in a TarEntry for one kind of member, and writeTar turns the list, in the order given,
 * into libarchive headers and bodies. Paths, link targets and types are passed on unchecked, so a
 * test can describe a malformed or hostile archive as easily as a good one.
 */
#include "platform/update/testing/tar_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>

namespace platform::update::testing {

TarEntry TarEntry::file(std::string path, std::string data, mode_t mode) {
  TarEntry e;
  e.path = std::move(path);
  e.type = AE_IFREG;
  e.mode = mode;
  e.data = std::move(data);
  return e;
}

TarEntry TarEntry::dir(std::string path, mode_t mode) {
  TarEntry e;
  e.path = std::move(path);
  e.type = AE_IFDIR;
  e.mode = mode;
  return e;
}

TarEntry TarEntry::link(std::string path, std::string target) {
  TarEntry e;
  e.path = std::move(path);
  e.type = AE_IFLNK;
  e.mode = 0777;
  e.linkTarget = std::move(target);
  return e;
}

// Has the regular-file type like file(); isHardlink is what makes writeTar store the target and
// leave out size and body.
TarEntry TarEntry::hardlink(std::string path, std::string target) {
  TarEntry e;
  e.path = std::move(path);
  e.type = AE_IFREG;
  e.linkTarget = std::move(target);
  e.isHardlink = true;
  return e;
}

TarEntry TarEntry::special(std::string path, unsigned type) {
  TarEntry e;
  e.path = std::move(path);
  e.type = type;
  return e;
}

void writeTar(const std::string& path, const std::vector<TarEntry>& entries, Compression compression) {
  struct archive* out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  // With Compression::none neither filter is added and the tar is written plain.
  if (compression == Compression::gzip) archive_write_add_filter_gzip(out);
  if (compression == Compression::xz) archive_write_add_filter_xz(out);
  if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) {
    std::fprintf(stderr, "writeTar: %s\n", archive_error_string(out));
    std::abort();
  }
  for (const TarEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mode(entry, e.type | e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.linkTarget.c_str());
    if (e.isHardlink) archive_entry_set_hardlink(entry, e.linkTarget.c_str());
    // The size is part of the header, so it has to be set before archive_write_header; libarchive
    // takes no more body bytes than the header declares.
    if (e.type == AE_IFREG && !e.isHardlink) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(out, entry);
    if (!e.data.empty() && !e.isHardlink) archive_write_data(out, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace platform::update::testing
