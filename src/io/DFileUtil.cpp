/*
 * Wraps file, folder, copy and download work so that callers get a bool, an optional error message
 * or a Result. Whole-file writes meet in writeWhole, which renames a finished temporary file over
 * the target. The progress variants run the blocking functions inside an AsyncTask: Do publishes
 * reports that Go unpacks for the progress callback, and its return value goes to Post, which
 * calls the finish callback. Packaged files are fetched by web request or through a replaceable
 * copy plugin.
 */
#include "io/DFileUtil.h"

#include <fnmatch.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/CoroutineManager.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/TempName.h"
#include "engine/core/Text.h"
#include "engine/web/Url.h"
#include "engine/web/WebRequest.h"
#include "time/AsyncTaskManager.h"
#include "util/MD5Hash.h"

namespace fs = std::filesystem;

namespace halvorn {
namespace {

void logError(const std::string& what, const std::error_code& ec) {
  engine::Log::error("DFileUtil: " + what + ": " + ec.message());
}

// Gives callbacks and exclude keys a single separator to deal with: "maps\town" becomes
// "maps/town".
std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string tempNameFor(const std::string& path) { return engine::tempFileName(path, ".tmp"); }

// Writes `bytes` to `path` through a temporary file beside it. Nothing on success.
std::optional<std::string> writeWhole(const std::string& path, const char* data, size_t size) {
  // Staying beside the target keeps the final rename within one file system, where it swaps the
  // files in one step; a reader finds the old content or the new, not a half-written file.
  std::string temp = tempNameFor(path);
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "Cannot create " + path + ": " + std::strerror(errno);
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Kept now because fclose may change errno.
  int err = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here. An earlier write error
  // keeps precedence in the message.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  std::error_code ec;
  if (!ok) {
    fs::remove(temp, ec);
    return "Cannot write " + path + ": " + std::strerror(err);
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return "Cannot replace " + path + ": " + ec.message();
  }
  return std::nullopt;
}

// Guards g_plugin, which can be replaced while another thread is starting a copy.
std::mutex g_pluginMutex;
DFileUtil::CopyAssetPlugin g_plugin;
DFileUtil::ScriptReader g_scriptReader;  // main thread

// The desktop stand-in for the Android CopyAsset plugin.
std::string desktopCopyAsset(const std::string& source, const std::string& destination) {
  std::error_code ec;
  // Both paths are resolved first, so ".." and links are gone before they are compared.
  // relative_path strips a leading slash; without that, "/a.txt" would replace the root instead of
  // being appended to it.
  fs::path root = fs::weakly_canonical(fs::absolute(engine::App::streamingAssetsPath()), ec);
  fs::path from = fs::weakly_canonical(root / fs::path(source).relative_path(), ec);
  auto r = root.begin();
  auto f = from.begin();
  // Compared part by part, not as text: with the root /app/data, the source "../data2/x" resolves
  // to /app/data2/x and fails at "data2", although the string starts with the root.
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;
    if (f == from.end() || *r != *f) return "source outside the packaged files: " + source;
  }
  if (!fs::is_regular_file(from, ec)) return "no packaged file " + source;
  fs::path dest(destination);
  // The result is not looked at here, because without the folder the copy below fails and reports
  // it.
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
  fs::copy_file(from, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot copy " + source + ": " + ec.message();
  // The answer AndroidAssetCopy turns into an empty string, its sign of success.
  return "0";
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once it is suspended. The callback gets the request's error or else the result of
// WriteFile, where nothing means success.
engine::Routine copyRoutine(std::string url, std::string dest, DFileUtil::ErrorCallback action) {
  auto request = engine::WebRequest::get(url);
  co_await request->send();
  if (request->result() != engine::WebResult::Success) {
    if (action) action(request->error());
    co_return;
  }
  const std::string& bytes = request->data();
  auto result = DFileUtil::WriteFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), dest);
  if (action) action(result);
  co_await engine::Wait::nextFrame();
}

}  // namespace

std::string DFileUtil::GetPersistentDataPath() {
  // Off Android the data folder is the engine's. On Android there is no activity to ask for its
  // "pFiles" directory in this host: the bridge call fails and falls back to the same folder
  // (logged once, not on every call).
  if (engine::App::platform() == engine::RuntimePlatform::Android) {
    static std::once_flag warned;
    std::call_once(warned, [] {
      engine::Log::warning("DFileUtil: no Android activity for the private files folder; using the data folder");
    });
  }
  std::error_code ec;
  fs::path p = fs::absolute(engine::App::persistentDataPath(), ec);
  // Normalising works on the text alone: "/data/./x/../files" becomes "/data/files". If no
  // absolute path can be formed, the engine's own string is returned.
  return ec ? engine::App::persistentDataPath() : p.lexically_normal().string();
}

bool DFileUtil::DirExists(const std::string& dir) {
  std::error_code ec;
  // With an error code the query answers false for a missing or unreadable path instead of
  // throwing. A link to a folder counts as a folder.
  return fs::is_directory(dir, ec);
}

bool DFileUtil::CreateDir(const std::string& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir, ec);
  // The path is looked at again, since success means that a folder is there, not that this call
  // made it. When the system gave no error but no folder exists, a code is made up for the log.
  if (ec || !fs::is_directory(dir)) {
    logError("cannot create folder " + dir, ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return false;
  }
  return true;
}

// Success means that no folder is left at the path. A missing path, or one that names a file, is
// left alone and returns true.
bool DFileUtil::DeleteDir(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return true;
  // Links inside the folder are removed without following them. A failure can come midway, with
  // part of the content already gone.
  fs::remove_all(dir, ec);
  if (ec) {
    logError("cannot delete folder " + dir, ec);
    return false;
  }
  return true;
}

bool DFileUtil::FileExists(const std::string& filePath) {
  std::error_code ec;
  return fs::is_regular_file(filePath, ec);
}

bool DFileUtil::DeleteFile(const std::string& filePath) {
  std::error_code ec;
  // Looks at the link itself, so a link whose target is missing is still found and deleted.
  fs::file_status st = fs::symlink_status(filePath, ec);
  if (!fs::exists(st)) return true;
  // fs::remove would also delete an empty folder, so folders are refused beforehand.
  if (fs::is_directory(st)) {
    logError("cannot delete " + filePath, std::make_error_code(std::errc::is_a_directory));
    return false;
  }
  fs::remove(filePath, ec);
  if (ec) {
    logError("cannot delete " + filePath, ec);
    return false;
  }
  return true;
}

engine::Result<int64_t> DFileUtil::GetFileSize(const std::string& filePath) {
  std::error_code ec;
  auto size = fs::file_size(filePath, ec);
  // Checked before the size is used, because on failure file_size returns the largest unsigned
  // value, which would become -1. The error goes to the caller and is not logged.
  if (ec) return engine::Error::notFound("Could not find file '" + filePath + "': " + ec.message());
  return static_cast<int64_t>(size);
}

bool DFileUtil::CopyFile(const std::string& sourceFileName, const std::string& destFileName, bool overwrite) {
  std::error_code ec;
  // Without overwrite, an existing target is an error and stays as it is. The target's folder must
  // already exist.
  fs::copy_file(sourceFileName, destFileName, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none,
                ec);
  if (ec) {
    logError("cannot copy " + sourceFileName + " to " + destFileName, ec);
    return false;
  }
  return true;
}

bool DFileUtil::MoveFile(const std::string& sourceFileName, const std::string& destFileName) {
  // Copying and then deleting also works between file systems, where a rename would fail. An
  // existing target is overwritten.
  if (!CopyFile(sourceFileName, destFileName, true)) return false;  // the source stays
  DeleteFile(sourceFileName);
  return true;
}

// Copies the files of one level and then calls itself for each subfolder. The first failure ends
// the whole copy with false, and what was copied up to then stays.
bool DFileUtil::CopyDir(const std::string& fromDir, const std::string& toDir, const std::string& filter,
                        const PathCallback& beginCopyCallback, const std::vector<std::string>& excludeKey) {
  if (!DirExists(fromDir) || !CreateDir(toDir)) return false;
  std::vector<fs::path> files, dirs;
  std::error_code ec;
  for (fs::directory_iterator it(fromDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // A separate error code keeps one unreadable entry from ending the listing. Entries that are
    // neither folder nor regular file are skipped.
    if (it->is_directory(e2))
      dirs.push_back(it->path());
    else if (it->is_regular_file(e2))
      files.push_back(it->path());
  }
  if (ec) {
    logError("cannot list " + fromDir, ec);
    return false;
  }
  // The iterator promises no order, so sorting makes the copies and callbacks run in the same
  // sequence each time: a folder's files first, then its subfolders.
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  std::string pattern = filter.empty() ? "*" : filter;
  for (const fs::path& f : files) {
    std::string name = f.filename().string();
    // The wildcard is matched against the file name only, so "*.png" takes "icon.png" at any
    // depth. Folders are not filtered and are created even when none of their files match.
    if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    std::string source = slashes(f.string());
    bool excluded = std::any_of(excludeKey.begin(), excludeKey.end(), [&](const std::string& key) {
      // A key may occur anywhere in the source path, including the part given by fromDir. Empty
      // keys are ignored because they would be found in every path.
      return !key.empty() && source.find(key) != std::string::npos;
    });
    if (excluded) continue;
    // Reported before the copy, so the last path reported may be the one that failed.
    if (beginCopyCallback) beginCopyCallback(source);
    if (!CopyFile(source, (fs::path(toDir) / name).string(), true)) return false;
  }
  for (const fs::path& d : dirs)
    if (!CopyDir(d.string(), (fs::path(toDir) / d.filename()).string(), filter, beginCopyCallback, excludeKey))
      return false;
  return true;
}

void DFileUtil::CopyDirProgress(const std::string& fromDir, const std::string& toDir, const std::string& filter,
                                PathCallback copyCallback, FinishedCallback onFinished) {
  auto task = std::make_shared<AsyncTask>();
  // The strings are captured by value, as the caller's references need not outlive this call while
  // the task runs.
  task->Do = [fromDir, toDir, filter](const ValueArray&, AsyncTaskManager::Progress& progress) -> ValueArray {
    bool ok = CopyDir(fromDir, toDir, filter,
                      [&progress](const std::string& path) { progress.PublishProgress({std::any(path)}); });
    return {std::any(ok)};
  };
  task->Go = [copyCallback = std::move(copyCallback)](const ValueArray& report) {
    // The cast needs the exact type published in Do, a std::string; any other type would throw.
    if (copyCallback && !report.empty()) copyCallback(std::any_cast<std::string>(report[0]));
  };
  task->Post = [onFinished = std::move(onFinished)](const ValueArray& result) {
    // An empty result or one of another type counts as failure, so the finish callback still gets
    // an answer.
    bool ok = !result.empty() && result[0].type() == typeid(bool) && std::any_cast<bool>(result[0]);
    if (onFinished) onFinished(ok);
  };
  task->Execute();
}

void DFileUtil::DeleteFilesProgress(std::vector<std::string> deleteFiles, PathCallback deleteCallback,
                                    FinishedCallback onFinished) {
  auto task = std::make_shared<AsyncTask>();
  task->Do = [files = std::move(deleteFiles)](const ValueArray&, AsyncTaskManager::Progress& progress) -> ValueArray {
    bool ok = true;
    for (const std::string& path : files) {
      if (!DeleteFile(path)) ok = false;  // reported at the end; the others are still deleted
      // Published whether or not the deletion worked, so the reports match the list: with three
      // files of which the second fails, there are three reports and then false.
      progress.PublishProgress({std::any(path)});
    }
    return {std::any(ok)};
  };
  task->Go = [deleteCallback = std::move(deleteCallback)](const ValueArray& report) {
    if (deleteCallback && !report.empty()) deleteCallback(std::any_cast<std::string>(report[0]));
  };
  task->Post = [onFinished = std::move(onFinished)](const ValueArray& result) {
    bool ok = !result.empty() && result[0].type() == typeid(bool) && std::any_cast<bool>(result[0]);
    if (onFinished) onFinished(ok);
  };
  task->Execute();
}

std::string DFileUtil::GetStreamingPath(const std::string& src) {
  std::string path = engine::App::streamingAssetsPath() + "/" + src;
  // On Android the path goes to the web request unchanged; elsewhere it is a plain file path and
  // must first become a file URL.
  if (engine::App::platform() == engine::RuntimePlatform::Android) return path;
  return engine::fileUrlFromPath(path);
}

// Blocks the calling thread and holds the whole file in memory before writing it. A failed request
// is only returned, while a failed write is also logged by WriteFile.
std::optional<std::string> DFileUtil::WWWCopyStreamingAssetsFile(const std::string& src, const std::string& dest) {
  auto request = engine::WebRequest::get(GetStreamingPath(src));
  request->sendBlocking();
  if (request->result() != engine::WebResult::Success) return request->error();
  const std::string& bytes = request->data();
  return WriteFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), dest);
}

void DFileUtil::WWWCopyStreamingAssetsFileAsync(const std::string& src, const std::string& dest, ErrorCallback action) {
  // The URL is built here, before the routine starts; dest is copied and the callback moved into
  // the routine.
  engine::Routine::start(CoroutineManager::Instance(), copyRoutine(GetStreamingPath(src), dest, std::move(action)));
}

std::optional<std::vector<uint8_t>> DFileUtil::ReadFile(const std::string& fileName) {
  // With no reader there is nothing to fall back on: the disk is not tried, and the caller gets an
  // empty optional.
  if (!g_scriptReader) {
    engine::Log::error("DFileUtil.ReadFile: no script reader is set (" + fileName + ")");
    return std::nullopt;
  }
  return g_scriptReader(fileName);
}

void DFileUtil::SetScriptReader(ScriptReader reader) { g_scriptReader = std::move(reader); }

void DFileUtil::SetCopyAssetPlugin(CopyAssetPlugin plugin) {
  std::lock_guard lock(g_pluginMutex);
  g_plugin = std::move(plugin);
}

std::string DFileUtil::AndroidAssetCopy(const std::string& source, const std::string& destination) {
  // The plugin is copied under the lock and called after its release, so a long copy does not
  // block SetCopyAssetPlugin, and a plugin may even call that itself.
  CopyAssetPlugin plugin;
  {
    std::lock_guard lock(g_pluginMutex);
    plugin = g_plugin;
  }
  std::string answer;
  try {
    answer = plugin ? plugin(source, destination) : desktopCopyAsset(source, destination);
  } catch (const std::exception& e) {
    engine::Log::exception(std::string("DFileUtil.AndroidAssetCopy: ") + e.what());
    // The line end keeps the answer non-empty even for an exception without text, since an empty
    // answer means success.
    return std::string(e.what()) + "\n";
  }
  // A decimal 32-bit number: 0 is success, any other number is handed back as it is.
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older value would spoil the test
  // below.
  errno = 0;
  long long n = std::strtoll(answer.c_str(), &end, 10);
  // The whole answer must be the number: "0" passes, "0 files" stops before the end. strtoll skips
  // leading blanks, hence the extra test that turns down " 0".
  bool number = !answer.empty() && end && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX &&
                !std::isspace(static_cast<unsigned char>(answer[0]));
  if (number && n == 0) return "";
  return answer;
}

std::optional<std::string> DFileUtil::CopyStreamingAssetsFile(const std::string& source, const std::string& target) {
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    std::string message = "Cannot open " + source + ": " + std::strerror(errno);
    engine::Log::error("DFileUtil: " + message);
    return message;
  }
  // Opened after the source, because "wb" empties the target: a missing source leaves an existing
  // target untouched.
  FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) {
    std::string message = "Cannot open " + target + ": " + std::strerror(errno);
    std::fclose(in);
    engine::Log::error("DFileUtil: " + message);
    return message;
  }
  char buf[4096];
  bool ok = true;
  // A file of 10000 bytes arrives as 4096, 4096 and 1808 bytes, then 0. A read error also gives 0,
  // which is why ferror is asked after the loop.
  while (size_t n = std::fread(buf, 1, sizeof buf, in))
    if (std::fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // The last buffered bytes are written on closing, so a failure here means an incomplete copy.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::string message = "Cannot copy " + source + " to " + target;
    engine::Log::error("DFileUtil: " + message);
    return message;
  }
  return std::nullopt;
}

std::optional<std::string> DFileUtil::DownloadFileBlocking(const std::string& url, const HttpHeaders* headData,
                                                           const std::string& dest, const ProgressCallback& progress) {
  auto request = engine::WebRequest::get(url);
  // The progress total is the Content-Length, which counts the bytes on the wire, while the
  // received count is of stored (decoded) bytes: ask for the body as it is stored. A caller's own
  // Accept-Encoding replaces this one.
  request->setRequestHeader("Accept-Encoding", "identity");
  // Null and an empty map differ: null sends the default content type, an empty map adds no header
  // at all. A refused header ends the call before anything is sent.
  if (!headData) {
    request->setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  } else {
    for (const auto& [name, value] : *headData)
      if (!request->setRequestHeader(name, value)) return "Header \"" + name + "\" refused";
  }
  request->setDownloadFile(dest);
  request->setReceiveBufferSize(CacheSize);
  // Runs on this thread, like the header callback, so the response headers are safe to read.
  engine::WebRequest* raw = request.get();
  // The handler may hold progress by reference because sendBlocking returns before this function
  // does. It is kept by the request, so it takes a plain pointer to it and owns nothing.
  request->setProgressHandler([&progress, raw](int64_t received, int64_t total) {
    if (!progress) return;
    // A server that compresses anyway sends the length of the encoded body: the decoded length is
    // unknown then, and a total below what arrived is never reported.
    auto encoding = raw->responseHeader("Content-Encoding");
    if (encoding && !engine::text::equalsIgnoreCase(*encoding, "identity")) total = -1;
    // With 300 of 1000 bytes this reports 300 and 1000. With an unknown total of -1 and 5000 bytes
    // received it reports 5000 and 5000, so equal numbers do not prove that the download is
    // finished.
    progress(received, total >= received ? total : received);
  });
  request->sendBlocking();
  if (request->result() != engine::WebResult::Success) {
    engine::Log::error("DFileUtil.DownloadFile: " + request->error());
    return request->error();
  }
  return std::nullopt;
}

namespace {

// Shared by both DownloadFile overloads. The optional keeps "no headers given" apart from an empty
// map, a difference DownloadFileBlocking acts on.
void startDownload(std::string url, std::optional<HttpHeaders> headers, std::string dest,
                   DFileUtil::ProgressCallback onProgress, DFileUtil::ErrorCallback onFinished) {
  auto task = std::make_shared<AsyncTask>();
  task->Do = [url = std::move(url), headers = std::move(headers), dest = std::move(dest)](
                 const ValueArray&, AsyncTaskManager::Progress& progress) -> ValueArray {
    auto error = DFileUtil::DownloadFileBlocking(url, headers ? &*headers : nullptr, dest,
                                                 [&progress](int64_t received, int64_t total) {
                                                   progress.PublishProgress({std::any(received), std::any(total)});
                                                 });
    // The type of the result tells Post the outcome: a string carries the error, a bool stands for
    // success.
    if (error) return {std::any(*error)};
    return {std::any(true)};
  };
  task->Go = [onProgress = std::move(onProgress)](const ValueArray& report) {
    // Both values are published as int64_t and must be cast back to just that type.
    if (onProgress && report.size() == 2)
      onProgress(std::any_cast<int64_t>(report[0]), std::any_cast<int64_t>(report[1]));
  };
  task->Post = [onFinished = std::move(onFinished)](const ValueArray& result) {
    if (!onFinished) return;
    // A result of neither expected kind ends in the general message, so onFinished is told of a
    // failure in that case too.
    if (!result.empty() && result[0].type() == typeid(bool) && std::any_cast<bool>(result[0]))
      onFinished(std::nullopt);
    else if (!result.empty() && result[0].type() == typeid(std::string))
      onFinished(std::any_cast<std::string>(result[0]));
    else
      onFinished(std::string("The download failed"));
  };
  task->Execute();
}

}  // namespace

void DFileUtil::DownloadFile(const std::string& url, const std::string& dest, ProgressCallback OnProgress,
                             ErrorCallback OnFinished) {
  startDownload(url, std::nullopt, dest, std::move(OnProgress), std::move(OnFinished));
}

void DFileUtil::DownloadFile(const std::string& url, const HttpHeaders& headData, const std::string& dest,
                             ProgressCallback OnProgress, ErrorCallback OnFinished) {
  startDownload(url, headData, dest, std::move(OnProgress), std::move(OnFinished));
}

engine::Result<std::string> DFileUtil::ReadAllText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return engine::Error::notFound("Could not find file '" + path + "'");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return engine::Error::io("Cannot read '" + path + "'");
  // rfind with position 0 tests only the start, so the same three bytes further on are kept. The
  // UTF-8 byte-order mark is not part of the text returned.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

// A line end follows the content in both modes: adding "a" and then "b" to an empty file gives
// "a\nb\n". Adding writes to the file in place, while replacing goes through writeWhole. The
// folder must exist, as this overload does not create it.
std::optional<std::string> DFileUtil::WriteFile(const std::string& path, const std::string& content, bool add) {
  std::optional<std::string> error;
  if (add) {
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
      error = "Cannot open " + path + ": " + std::strerror(errno);
    } else {
      bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fputc('\n', f) != EOF;
      if (std::fclose(f) != 0) ok = false;
      if (!ok) error = "Cannot write " + path;
    }
  } else {
    std::string line = content + "\n";
    error = writeWhole(path, line.data(), line.size());
  }
  if (error) engine::Log::error("DFileUtil: " + *error);
  return error;
}

std::optional<std::string> DFileUtil::WriteFile(const std::vector<uint8_t>& bytes, const std::string& dest) {
  std::error_code ec;
  fs::path p(dest);
  // A bare file name has no parent to create. If the folder cannot be made, writeWhole fails to
  // create its temporary file and gives the error. The bytes are stored as they are, without an
  // added line end.
  if (p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) fs::create_directories(p.parent_path(), ec);
  auto error = writeWhole(dest, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (error) engine::Log::error("DFileUtil: " + *error);
  return error;
}

std::optional<std::string> DFileUtil::GetFileHash(const std::string& file) {
  // Nothing is returned both for a missing file and for a failed hash, but only the failed hash is
  // logged.
  if (!FileExists(file)) return std::nullopt;
  auto hash = MD5Hash::GetFileHash(file);
  if (!hash) {
    engine::Log::error("DFileUtil.GetFileHash: " + hash.message());
    return std::nullopt;
  }
  return *hash;
}

}  // namespace halvorn
