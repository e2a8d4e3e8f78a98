#pragma once
// File operations shared by the installer, the updater, the package unpacker and the scripts:
// where the host keeps its data, file and folder calls that report failure as values, copies out
// of the read-only packaged-files folder, and downloads on background tasks.
//
// Two result conventions, each operation keeping its own:
//  - bool operations: true on success; false on failure, after an error-level log line;
//  - text operations: nothing (std::nullopt, null for scripts) on success, the error text on
//    failure (AndroidAssetCopy: an empty text on success).
// Operations that the platform lets fail loudly (GetFileSize, ReadAllText,
// CopyStreamingAssetsFile) return their failure as a value too; the binding layer raises it.
//
// Main thread unless said. The background operations run their work on a task of the async task
// service and call every callback on the main thread, in later frames.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Result.h"
#include "io/HttpUtil.h"

namespace halvorn {

class DFileUtil {
 public:
  // Bytes per block of a download, handed to the transport as its receive buffer size.
  static inline int32_t CacheSize = 102400;

  using PathCallback = std::function<void(const std::string& path)>;
  using FinishedCallback = std::function<void(bool ok)>;
  using ProgressCallback = std::function<void(int64_t received, int64_t total)>;
  using ErrorCallback = std::function<void(std::optional<std::string> error)>;
  // The Android plugin CopyAsset.CopyAssetPath(activity, source, destination): "0" or a number on
  // success / failure, any other text as an error.
  using CopyAssetPlugin = std::function<std::string(const std::string& source, const std::string& destination)>;
  // Where ReadFile gets script bytes: the Lua host's script loader (found and deciphered), set by
  // the script bindings so that this library does not depend on the Lua host.
  using ScriptReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& fileName)>;

  // The host data folder: the Android private directory "pFiles" when there is one, else (and on
  // every other platform) the engine's writable data folder.
  static std::string GetPersistentDataPath();

  // A script file as the Lua host reads it (found by run mode, deciphered); nothing when it cannot
  // be read, and nothing (with an error-level log line) while no reader is set.
  static std::optional<std::vector<uint8_t>> ReadFile(const std::string& fileName);
  // Replaces the reader (an empty function: none).
  static void SetScriptReader(ScriptReader reader);

  static bool DirExists(const std::string& dir);
  // The folder and its parents; true when it already exists.
  static bool CreateDir(const std::string& dir);
  // The folder with everything in it; true when it does not exist.
  static bool DeleteDir(const std::string& dir);
  static bool FileExists(const std::string& filePath);
  // True when the file is gone afterwards, also when it never existed.
  static bool DeleteFile(const std::string& filePath);
  // The file's length in bytes (64-bit); an error for a missing file.
  static engine::Result<int64_t> GetFileSize(const std::string& filePath);
  static bool CopyFile(const std::string& sourceFileName, const std::string& destFileName, bool overwrite);
  // Copies with overwrite and deletes the source only when the copy succeeded; the copy's result.
  static bool MoveFile(const std::string& sourceFileName, const std::string& destFileName);
  // Copies the files of `fromDir` matching `filter` ("*", "*.lua", "?"-patterns) and, recursively,
  // of every subfolder into `toDir`, creating folders as needed. A file whose source path (with
  // "/" separators) contains any of `excludeKey` is skipped; folders are always entered.
  // `beginCopyCallback` sees each source path just before its copy. False at the first failure,
  // and when `fromDir` does not exist (nothing is created then).
  static bool CopyDir(const std::string& fromDir, const std::string& toDir, const std::string& filter,
                      const PathCallback& beginCopyCallback = {}, const std::vector<std::string>& excludeKey = {});
  // CopyDir on a background task: copyCallback(path) for each file about to be copied, in order,
  // then onFinished(ok). Missing callbacks are skipped.
  static void CopyDirProgress(const std::string& fromDir, const std::string& toDir, const std::string& filter,
                              PathCallback copyCallback, FinishedCallback onFinished);
  // Deletes the files on a background task: deleteCallback(path) after each one, in list order,
  // then onFinished(ok), where ok is false when any file could not be deleted.
  static void DeleteFilesProgress(std::vector<std::string> deleteFiles, PathCallback deleteCallback,
                                  FinishedCallback onFinished);

  // The address of a packaged file: the packaged folder + "/" + src, as a file URL (encoded, so
  // any folder name survives) everywhere but on Android.
  static std::string GetStreamingPath(const std::string& src);
  // Copies a packaged file through a blocking web request.
  static std::optional<std::string> WWWCopyStreamingAssetsFile(const std::string& src, const std::string& dest);
  // The same as a routine on the CoroutineManager: action(error or nothing), then one more frame.
  static void WWWCopyStreamingAssetsFileAsync(const std::string& src, const std::string& dest, ErrorCallback action);
  // Copies a packaged file through the CopyAsset plugin: "" on success, else the plugin's number
  // or error text.
  static std::string AndroidAssetCopy(const std::string& source, const std::string& destination);
  // Replaces the plugin; an empty function restores the desktop stand-in, which copies `source`
  // (relative to the packaged folder, which it may not leave) to `destination` and returns "0".
  static void SetCopyAssetPlugin(CopyAssetPlugin plugin);
  // Stream copy in blocks of 4096 bytes; the target is created or cut to the copied length.
  static std::optional<std::string> CopyStreamingAssetsFile(const std::string& source, const std::string& target);

  // HTTP GET of `url` into `dest` on a background task. OnProgress(received, total) after each
  // block written (total = received while the length is unknown); OnFinished(nothing) on
  // success, OnFinished(message) on failure, HTTP errors included. The body is written under a
  // temporary name and renamed to `dest` only when complete, so a failure leaves no partial file
  // at `dest` (and an existing one untouched). Both callbacks are required.
  static void DownloadFile(const std::string& url, const std::string& dest, ProgressCallback OnProgress,
                           ErrorCallback OnFinished);
  // The same with extra request headers, in order (refused headers fail the download).
  static void DownloadFile(const std::string& url, const HttpHeaders& headData, const std::string& dest,
                           ProgressCallback OnProgress, ErrorCallback OnFinished);
  // The work of DownloadFile, blocking on the calling thread (any thread); `progress` runs there.
  static std::optional<std::string> DownloadFileBlocking(const std::string& url, const HttpHeaders* headData,
                                                         const std::string& dest, const ProgressCallback& progress);

  // The whole file as UTF-8 text (a byte-order mark dropped); an error when unreadable.
  static engine::Result<std::string> ReadAllText(const std::string& path);
  // `content` and a line end, appended when `add`, otherwise replacing the file (through a
  // temporary name).
  static std::optional<std::string> WriteFile(const std::string& path, const std::string& content, bool add);
  // All bytes into `dest` (through a temporary name), creating its folder when missing.
  static std::optional<std::string> WriteFile(const std::vector<uint8_t>& bytes, const std::string& dest);
  // MD5 of the content as 32 lower-case hex digits; nothing for a missing or unreadable file.
  static std::optional<std::string> GetFileHash(const std::string& file);
};

}  // namespace halvorn
