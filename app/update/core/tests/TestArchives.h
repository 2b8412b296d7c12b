#pragma once

// Release archives for tests, written with libarchive from a table of
// entries, and the files of a small application bundle to put in them.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_testing {

enum class EntryType { file, folder, link, hardLink, characterDevice, namedPipe, socket };

struct ArchiveEntry {
  std::string name = {};
  EntryType type = EntryType::file;
  std::string content = {};  // a file's bytes
  std::string target = {};   // where a link or hard link points
  unsigned mode = 0644;
  // A sparse file this long: `content` at its start, a hole after it.
  std::optional<std::int64_t> sparseSize = std::nullopt;
  // In a zip: the size its headers give, whatever `content` holds. The
  // archive is then written without compression, so that its data is read
  // to the end.
  std::optional<std::uint32_t> claimedSize = std::nullopt;
};

enum class ArchiveFormat { zip, tarGzip, tarXz };

inline const char* extensionOf(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::zip:
      return ".zip";
    case ArchiveFormat::tarGzip:
      return ".tar.gz";
    case ArchiveFormat::tarXz:
      return ".tar.xz";
  }
  return "";
}

namespace detail {

inline unsigned fileTypeOf(EntryType type) {
  switch (type) {
    case EntryType::file:
    case EntryType::hardLink:
      return AE_IFREG;
    case EntryType::folder:
      return AE_IFDIR;
    case EntryType::link:
      return AE_IFLNK;
    case EntryType::characterDevice:
      return AE_IFCHR;
    case EntryType::namedPipe:
      return AE_IFIFO;
    case EntryType::socket:
      return AE_IFSOCK;
  }
  return AE_IFREG;
}

inline unsigned little16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

inline void putLittle(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// What the zip writer will not write, put into the finished file: a type
// other than file, folder or link (the writer refuses them, but the central
// directory carries any Unix mode), and a size that is not the data's.
struct ZipPatch {
  std::string name;
  std::optional<unsigned> type;
  std::optional<std::uint32_t> claimedSize;
};

inline void patchZip(const std::filesystem::path& file, const std::vector<ZipPatch>& patches) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto patchesOf = [&](const std::string& name) {
    std::vector<const ZipPatch*> found;
    for (const ZipPatch& patch : patches)
      if (patch.name == name) found.push_back(&patch);
    return found;
  };
  // Local headers: the uncompressed size at 22, the name at 30.
  for (std::size_t at = bytes.find("PK\x03\x04");
       at != std::string::npos && at + 30 <= bytes.size(); at = bytes.find("PK\x03\x04", at + 4))
    for (const ZipPatch* patch : patchesOf(bytes.substr(at + 30, little16(bytes, at + 26))))
      if (patch->claimedSize) putLittle(bytes, at + 22, *patch->claimedSize, 4);
  // Central directory: the uncompressed size at 24, the name at 46, and the
  // Unix mode in the upper half of the external attributes, at 40.
  for (std::size_t at = bytes.find("PK\x01\x02");
       at != std::string::npos && at + 46 <= bytes.size(); at = bytes.find("PK\x01\x02", at + 4)) {
    for (const ZipPatch* patch : patchesOf(bytes.substr(at + 46, little16(bytes, at + 28)))) {
      if (patch->claimedSize) putLittle(bytes, at + 24, *patch->claimedSize, 4);
      if (patch->type)
        putLittle(bytes, at + 40, (little16(bytes, at + 40) & 07777) | *patch->type, 2);
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace detail

// Writes the entries, in order, as one archive of the format.
inline void writeArchive(const std::filesystem::path& file, ArchiveFormat format,
                         std::span<const ArchiveEntry> entries) {
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::zip) {
    archive_write_set_format_zip(writer);
    for (const ArchiveEntry& e : entries)
      if (e.claimedSize) archive_write_set_options(writer, "zip:compression=store");
  } else {
    archive_write_set_format_pax_restricted(writer);
    if (format == ArchiveFormat::tarGzip)
      archive_write_add_filter_gzip(writer);
    else
      archive_write_add_filter_xz(writer);
  }
  if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  std::vector<detail::ZipPatch> zipPatches;
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    unsigned type = detail::fileTypeOf(e.type);
    if (format == ArchiveFormat::zip &&
        (type == AE_IFCHR || type == AE_IFIFO || type == AE_IFSOCK)) {
      zipPatches.push_back({.name = e.name, .type = type, .claimedSize = std::nullopt});
      type = AE_IFREG;
    }
    if (format == ArchiveFormat::zip && e.claimedSize)
      zipPatches.push_back({.name = e.name, .type = std::nullopt, .claimedSize = e.claimedSize});
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.type == EntryType::link) archive_entry_set_symlink(entry, e.target.c_str());
    if (e.type == EntryType::hardLink) archive_entry_set_hardlink(entry, e.target.c_str());
    if (e.type == EntryType::characterDevice) archive_entry_set_rdev(entry, makedev(1, 3));
    const bool hasData = e.type == EntryType::file;
    archive_entry_set_size(entry, hasData ? static_cast<la_int64_t>(e.content.size()) : 0);
    if (e.sparseSize) {
      archive_entry_set_size(entry, *e.sparseSize);
      archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.content.size()));
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK)
      throw std::runtime_error(e.name + ": " + archive_error_string(writer));
    if (hasData && !e.content.empty())
      archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  if (!zipPatches.empty()) detail::patchZip(file, zipPatches);
}

inline std::string infoPlist(std::string_view identifier, std::int64_t build,
                             std::string_view version = "1.4") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>" +
         std::string(identifier) +
         "</string>\n"
         "\t<key>CFBundleVersion</key>\n\t<string>" +
         std::to_string(build) +
         "</string>\n"
         "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
         std::string(version) +
         "</string>\n"
         "</dict>\n</plist>\n";
}

inline constexpr const char* kExecutableText = "#!/bin/sh\necho hovra\n";

// A small bundle of the given build under `top` ("Hovra.app" unless a test
// moves it): folders, the executable and the Info.plist.
inline std::vector<ArchiveEntry> bundleEntries(
    std::int64_t build, std::string top = "Hovra.app",
    std::string_view identifier = "com.tavrinlabs.hovra") {
  return {
      {.name = top + "/", .type = EntryType::folder, .mode = 0755},
      {.name = top + "/Contents/", .type = EntryType::folder, .mode = 0755},
      {.name = top + "/Contents/MacOS/", .type = EntryType::folder, .mode = 0755},
      {.name = top + "/Contents/MacOS/hovra", .content = kExecutableText, .mode = 0755},
      {.name = top + "/Contents/Info.plist", .content = infoPlist(identifier, build)},
  };
}

}  // namespace update_testing
