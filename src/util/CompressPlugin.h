#pragma once
// The compression plugin: gzip members (`lzip`), raw LZMA buffers and 7z archives (`lzma`).
// Built on zlib, liblzma and libarchive. Every operation is callable from any thread; the only
// shared state is the pair of 7z counters below, which are atomics.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

class lzip {
 public:
  // Highest level of the plugin's scale: 0 stores, 1..9 are zlib's levels, 10 is zlib's 9 with
  // its largest hash memory.
  static constexpr int MaxLevel = 10;

  // Error numbers of unGzip (negative; a non-negative result is a byte count).
  enum : int {
    BadHeader = -1,       // not a gzip member, or an unknown method or flag
    CorruptData = -2,     // the deflate data is damaged
    BufferTooSmall = -3,  // the member holds more bytes than outBuffer
    CrcMismatch = -4,     // the footer's CRC32 differs from the data's
    SizeMismatch = -5,    // the footer's size differs from the data's
    Truncated = -6,       // the member ends early
  };

  // Writes a gzip member (RFC 1952) of `source` into `outBuffer` and returns its size in bytes.
  // When outBuffer is too small, nothing useful is in it and the returned size is the size
  // needed: call again with a buffer of that size. With overrideDateTimeWithLength the header's
  // time field carries the member's total size (little-endian) and the OS byte is 0xFE.
  static int64_t gzip(std::span<const uint8_t> source, std::span<uint8_t> outBuffer, int level = MaxLevel,
                      bool addHeader = true, bool addFooter = true, bool overrideDateTimeWithLength = true);

  // The member size that gzip(..., overrideDateTimeWithLength) stored in the header of the member
  // starting at `offset`; 0 when the member carries no such size.
  static int64_t gzipCompressedSize(std::span<const uint8_t> source, size_t offset = 0);

  // The uncompressed size from the member's last 4 bytes (the standard ISIZE field, that is the
  // size modulo 2^32); -1 when `source` is shorter than 4 bytes.
  static int64_t gzipUncompressedSize(std::span<const uint8_t> source);

  // Inflates the member into outBuffer and returns the number of bytes written, or one of the
  // negative error numbers above. With hasFooter the CRC32 and size are checked.
  static int64_t unGzip(std::span<const uint8_t> source, std::span<uint8_t> outBuffer, bool hasHeader = true,
                        bool hasFooter = true);
};

class lzma {
 public:
  // Size of the header that compressBuffer puts in front: 5 bytes of LZMA properties and the
  // uncompressed size as 8 bytes little-endian (the layout of a .lzma file).
  static constexpr size_t HeaderSize = 13;

  // Results of the 7z operations: 1 is success, everything else is an error number.
  enum : int {
    Ok = 1,
    CannotOpen = -1,     // missing file, unreadable, or not a 7z archive
    DataError = -2,      // damaged archive data
    WriteError = -3,     // a folder or file under the target could not be created or written
    UnsafeEntry = -4,    // absolute path, ".." component, link or special file: nothing extracted
    EntryNotFound = -5,  // the requested entry is not in the archive
    BadArgument = -6,    // no archive given, or no target folder
  };

  // Number of files (regular files; folders are not counted) in the archive that get7zInfo
  // looked at last.
  static inline std::atomic<int> trueTotalFiles{0};

  // LZMA-compresses `inBuffer`; with makeHeader the HeaderSize-byte header comes first.
  static engine::Result<std::vector<uint8_t>> compressBuffer(std::span<const uint8_t> inBuffer, bool makeHeader = true);

  // Decompresses a buffer made by compressBuffer. With useHeader the properties and the length
  // are read from the header; without it the stream must have been made without a header and
  // the properties are those compressBuffer uses. customLength > 0 is the expected length and
  // takes the place of the header's.
  static engine::Result<std::vector<uint8_t>> decompressBuffer(std::span<const uint8_t> inBuffer, bool useHeader = true,
                                                               int64_t customLength = 0);

  // Total uncompressed size of the files of a 7z archive, read from `filePath` or, when the path
  // is empty, from FileBuffer. Sets trueTotalFiles. Returns a negative error number on failure.
  static int64_t get7zInfo(const std::string& filePath, std::span<const uint8_t> FileBuffer = {});

  // With an archive and an entry: that entry's uncompressed size (EntryNotFound if absent).
  // With an archive and no entry: the total, as get7zInfo (without touching trueTotalFiles).
  // With neither: the number of bytes written so far by the running (or last) extraction, a
  // progress figure safe to read from any thread.
  static int64_t get7zSize(const std::string& filePath = {}, const std::string& entry = {},
                           std::span<const uint8_t> FileBuffer = {});

  // Extracts the archive under extractionPath (created if needed), keeping folder paths when
  // fullPaths is set (otherwise every file lands directly in extractionPath) and replacing
  // existing files. With `entry`, only that entry is extracted. `progress`, when given, holds
  // the number of files extracted so far and may be read from another thread meanwhile.
  // An archive holding any entry that could write outside extractionPath (absolute path, ".."
  // component, symbolic or hard link, device or pipe) is refused before anything is written.
  // `largeFiles` is accepted for the callers' sake: every entry is streamed to disk in chunks,
  // so large entries need nothing special. Returns Ok (1) or an error number.
  static int doDecompress7zip(const std::string& filePath, const std::string& extractionPath,
                              std::atomic<int>* progress = nullptr, bool largeFiles = true, bool fullPaths = true,
                              const std::string& entry = {}, std::span<const uint8_t> FileBuffer = {});
};

}  // namespace halvorn
