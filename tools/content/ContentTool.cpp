/*
 * Turns a content folder of scripts and bundles into either a packaged folder (makePackage) or a
 * version of an update tree (makeUpdate). Both check their options, read the content into Items
 * with hash and size, build the output in a temporary folder beside the target and move it into
 * place last. An update also reads a base and publishes the files that differ from it, with full
 * lists naming the folder each file is in. Failures travel as Result or Status: the first one
 * returns, and the temporary folder goes with its owner.
 */
#include "ContentTool.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engine/core/Json.h"
#include "engine/core/Text.h"
#include "update/UpdateFiles.h"
#include "util/CompressPlugin.h"
#include "util/DcmDLL.h"
#include "util/MD5Hash.h"
#include "util/SevenZipWriter.h"

namespace content {
namespace {

namespace fs = std::filesystem;
using engine::Error;
using engine::Result;
using engine::Status;
using halvorn::UpdateFileList;
using halvorn::UpdateFileUnit;
using ojson = nlohmann::ordered_json;

// Names of the packaged folder and of the update tree.
std::string scriptPackName(const std::string& p) { return "ScriptPack_" + p + ".7z"; }
// Pack numbers start at 1, as in BundlePack_Android_1.7z. mergePackage recognises earlier packs by
// this form, so a change here needs one there.
std::string bundlePackName(const std::string& p, int n) { return "BundlePack_" + p + "_" + std::to_string(n) + ".7z"; }
std::string scriptListName(const std::string& p) { return "Check_Script_" + p + ".txt"; }
std::string bundleListName(const std::string& p) { return "Check_Bundle_" + p + ".txt"; }
// The names inside an update tree carry no platform, because the folder above them already does.
constexpr const char* kScriptList = "Check_Script.txt";
constexpr const char* kBundleList = "Check_Bundle.txt";
constexpr const char* kScriptListPack = "UpdateFile_Script.7z";
constexpr const char* kBundleListPack = "UpdateFile_Res.7z";
// Written into the version record as it stands. It has to agree with the layout made by
// versionFolderPath, update/channel/platform/version, so the two must change together.
constexpr const char* kUpdateFormat = "/update/{0}/{2}/{1}/";
constexpr const char* kScriptFolder = "Script/";
constexpr const char* kBundleFolder = "Bundle/";
const char* const kWindowFiles[] = {"DownLoad.prefab", "ErrorMsgBox.prefab", "ErrorMsg.txt"};

// The update windows' packaged files, as src/update describes them: name under
// Resources/Origin/ and bytes.
//
// CONNECT: the window classes (UIDownload, UIErrorMsgBox) are to expose the texts of
// "DownLoad.prefab", "ErrorMsgBox.prefab" and "ErrorMsg.txt"; return them from here once they do.
// Until then a package carries these files only when the content folder's Resources/Origin holds
// them, and makePackage says so in its notes.
std::vector<std::pair<std::string, std::string>> updateWindowFiles() { return {}; }

// A name clients can place under their folders and fetch: the object path on the server is the
// name as it is, so a character that ends or escapes a URL path cannot be in it.
Status checkName(std::string_view folder, const std::string& name) {
  if (!UpdateFileUnit::IsSafeName(name))
    return Error::invalidData(std::string(folder) + name + ": a name clients cannot place");
  // In a URL, "ui#1.bundle" would ask the server for "ui", as '#' begins the fragment.
  if (name.find_first_of("?#%") != std::string::npos)
    return Error::invalidData(std::string(folder) + name + ": '?', '#' and '%' cannot be in a file name of an update");
  return {};
}

// Decides which kind a file is: prepareScripts demands such a name and scanBundles refuses it.
// Case is ignored, so "A.LUA" counts as a script.
bool isScriptName(std::string_view name) {
  return engine::text::endsWithIgnoreCase(name, ".lua") || engine::text::endsWithIgnoreCase(name, ".pb");
}

// ---- files --------------------------------------------------------------------------------------

Result<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::io("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets other flags than bad(), so an empty file is a valid, empty
  // result.
  if (in.bad()) return Error::io("cannot read " + path.string());
  return bytes;
}

Status writeWhole(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error::io("cannot create " + path.parent_path().string() + ": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so the check below also catches an error that shows up at the last
  // moment, such as a full disk. If the open failed, the stream is still in its failed state and
  // the same check reports it.
  out.close();
  if (!out) return Error::io("cannot write " + path.string());
  return {};
}

// A hard link when the file system allows it (large bundles are not copied twice), else a copy.
Status placeCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return Error::io("cannot create " + to.parent_path().string() + ": " + ec.message());
  // This fails when `to` already exists or lies on another file system, and the copy below then
  // takes over. A link shares its bytes with `from`, which for a bundle is the file in the content
  // folder, so a placed file must not be edited in place afterwards.
  fs::create_hard_link(from, to, ec);
  if (!ec) return {};
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error::io("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
  return {};
}

// Every regular file under `root`, as sorted "/"-separated relative names. Links and special
// files are refused: a package holds plain files only.
Result<std::vector<std::string>> listFiles(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code the iterator does not throw: a failed step sets ec, the loop ends and the
  // check after it reports the error.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // symlink_status looks at the link itself. With status() a link to a file would pass as a
    // regular file.
    auto st = it->symlink_status(ec);
    if (ec) break;
    // Folders are walked but not listed, so an empty folder leaves no trace in a package.
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) return Error::invalidData("not a plain file: " + it->path().string());
    names.push_back(it->path().lexically_relative(root).generic_string());
  }
  if (ec) return Error::io("cannot read " + root.string() + ": " + ec.message());
  // The order of directory iteration is unspecified; sorting gives the same lists and the same
  // split into packs from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// "out/" and "out" name the same folder; the temporary folder goes beside it, not into it.
fs::path folderPath(const fs::path& p) {
  // "out/" keeps its last separator when normalised and so has an empty file name; taking the
  // parent drops it. An empty path stays empty, which the callers test for later.
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
  return n;
}

// A folder beside `target` that is removed when this goes away, unless kept.
class TempFolder {
 public:
  // The folder shares the target's parent so that the finished output can normally be renamed into
  // place, which does not work across file systems.
  static Result<TempFolder> beside(const fs::path& target) {
    fs::path parent = target.parent_path();
    // A bare name such as "out" has no parent part and lies in the current folder.
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error::io("cannot create " + parent.string() + ": " + ec.message());
    // mkdtemp replaces the six X in this string, so pattern holds the real name afterwards. For
    // /srv/out it begins with /srv/.out.content-.
    std::string pattern = (parent / ("." + target.filename().string() + ".content-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return Error::io("cannot create a temporary folder in " + parent.string());
    return TempFolder(pattern);
  }
  // The source is cleared explicitly, because a moved-from path has an unspecified value and its
  // destructor would otherwise be able to remove the folder now owned here.
  TempFolder(TempFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempFolder& operator=(TempFolder&&) = delete;
  // An empty path means that nothing is owned. Errors are dropped, as a destructor has no way to
  // report them.
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Renames the folder to `to` (which must not exist); it is then no longer removed.
  Status renameTo(const fs::path& to) {
    std::error_code ec;
    fs::rename(path_, to, ec);
    if (ec) return Error::io("cannot move " + path_.string() + " to " + to.string() + ": " + ec.message());
    path_.clear();
    return {};
  }

 private:
  explicit TempFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// ---- checks -------------------------------------------------------------------------------------

Status checkPlatform(const std::string& platform) {
  // The platform becomes part of file names such as ScriptPack_Android.7z and a folder of the
  // update tree, so separators and dots are kept out of it.
  if (platform.empty()) return Error::invalidArgument("the platform name is empty");
  for (char c : platform)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
      return Error::invalidArgument("the platform name '" + platform + "' may hold only letters, digits, '_' and '-'");
  return {};
}

// Lua/ is the one required part. Bundles/, Resources/ and config.json are optional and handled
// where they are read.
Status checkContentFolder(const fs::path& content) {
  std::error_code ec;
  if (content.empty()) return Error::invalidArgument("no content folder given");
  if (!fs::is_directory(content, ec))
    return Error::notFound("the content folder " + content.string() + " does not exist");
  if (!fs::is_directory(content / "Lua", ec))
    return Error::notFound("the content folder " + content.string() + " has no Lua/ folder");
  return {};
}

Status checkDateTime(const std::string& text) {
  // "yyyy-MM-dd HH-mm-ss ffff"
  static const std::string shape = "0000-00-00 00-00-00 0000";
  // The length is compared first, so one index is valid in both strings. A '0' in the shape stands
  // for any digit and other characters must match exactly. Ranges are not checked: a month of 99
  // has the right form.
  bool ok = text.size() == shape.size();
  for (size_t i = 0; ok && i < text.size(); ++i)
    ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
  if (!ok) return Error::invalidArgument("the date '" + text + "' is not of the form yyyy-MM-dd HH-mm-ss ffff");
  return {};
}

// An empty text means the current time. Each run calls this once, so its script and bundle lists
// carry the same stamp.
Result<std::string> listDate(const std::string& fixed) {
  if (fixed.empty()) return UpdateFileList::Now();
  if (auto ok = checkDateTime(fixed); !ok) return ok.error();
  return fixed;
}

// The callback is optional; an empty one is skipped.
void report(const Progress& progress, std::string_view stage, int64_t done, int64_t total) {
  if (progress) progress(stage, done, total);
}

// ---- content ------------------------------------------------------------------------------------

// One file as it is installed: its name under the script or bundle folder, where its installed
// bytes lie now, their MD5 and size.
struct Item {
  // For scripts this is the lower-case installed name, for bundles the name as found.
  std::string name;
  // A script's source is its enciphered file in the stage folder, a bundle's is the original in
  // the content folder. Either must stay in place until the item is packed or published.
  fs::path source;
  // Taken over the installed bytes, thus over the enciphered form of a script. diffAgainst
  // compares this value with the base's list.
  std::string hash;
  int64_t size = 0;
};

// Both vectors are in name order, which splitBundles relies on for packs that come out the same
// each time.
struct Content {
  std::vector<Item> scripts, bundles;
};

// Scripts are installed with lower-case names and enciphered (the Lua host lowers the names it
// looks for in pack mode and deciphers what it reads); a script that is already enciphered is
// kept as it is. Enciphering is stable, so an unchanged script keeps its hash from one build to
// the next. The installed bytes are written under `stage`.
Result<std::vector<Item>> prepareScripts(const fs::path& luaFolder, const fs::path& stage, const Progress& progress) {
  auto names = listFiles(luaFolder);
  if (!names) return names.error();
  std::vector<Item> items;
  std::map<std::string, std::string> taken;  // installed name -> content name
  int64_t done = 0;
  for (const std::string& name : *names) {
    if (!isScriptName(name))
      return Error::invalidData("Lua/" + name +
                                ": only .lua and .pb files can live in Lua/ (the updater sends any other "
                                "name to the bundle folder)");
    std::string installed = engine::text::lower(name);
    if (auto ok = checkName("Lua/", name); !ok) return ok.error();
    // emplace leaves an existing entry alone, so it->second is the first file with this name.
    // UI/Main.lua and ui/main.lua would both install as ui/main.lua, and one would overwrite the
    // other.
    if (auto [it, fresh] = taken.emplace(installed, name); !fresh)
      return Error::invalidData("Lua/" + name + " and Lua/" + it->second + " are the same installed name " + installed);
    auto bytes = readWhole(luaFolder / name);
    if (!bytes) return bytes.error();
    // The view points into *bytes, so it must not be used once the string has been moved into
    // sealed.
    std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    std::string sealed;
    if (halvorn::DcmDLL::IsEnciphered(view)) {
      sealed = std::move(*bytes);
    } else {
      auto enc = halvorn::DcmDLL::encryptFileStable(view);
      if (!enc) return enc.error().in("enciphering Lua/" + name);
      sealed.assign(enc->begin(), enc->end());
    }
    Item item;
    item.name = installed;
    item.source = stage / installed;
    // Hash and size come from sealed, not from the file read, because clients compare what is
    // installed.
    item.hash = halvorn::MD5Hash::Get(sealed);
    item.size = int64_t(sealed.size());
    if (auto w = writeWhole(item.source, sealed); !w) return w.error();
    items.push_back(std::move(item));
    report(progress, "scripts", ++done, int64_t(names->size()));
  }
  // The names were sorted before they were lowered, and that can change the order: "B.lua" comes
  // before "a.lua" in byte order, but "b.lua" comes after it.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return items;
}

Result<std::vector<Item>> scanBundles(const fs::path& bundleFolder, const Progress& progress) {
  std::vector<Item> items;
  std::error_code ec;
  // Content without a Bundles folder is valid and gives an empty list; makePackage then writes no
  // bundle pack or bundle list.
  if (!fs::exists(bundleFolder, ec)) return items;
  if (!fs::is_directory(bundleFolder, ec)) return Error::invalidData(bundleFolder.string() + " is not a folder");
  auto names = listFiles(bundleFolder);
  if (!names) return names.error();
  int64_t done = 0;
  for (const std::string& name : *names) {
    // The counterpart of the check in prepareScripts: together they make the name alone tell to
    // which folder a file belongs.
    if (isScriptName(name))
      return Error::invalidData("Bundles/" + name +
                                ": a bundle may not end in .lua or .pb (the updater sends such names to the "
                                "script folder)");
    if (auto ok = checkName("Bundles/", name); !ok) return ok.error();
    Item item;
    item.name = name;
    item.source = bundleFolder / name;
    auto hash = halvorn::MD5Hash::GetFileHash(item.source.string());
    if (!hash) return hash.error();
    item.hash = *hash;
    item.size = int64_t(fs::file_size(item.source, ec));
    if (ec) return Error::io("cannot read the size of " + item.source.string() + ": " + ec.message());
    items.push_back(std::move(item));
    report(progress, "bundles", ++done, int64_t(names->size()));
  }
  return items;
}

// Scripts go to stage/scripts and remain there for later steps. packItems deletes the stage it is
// given, so that has to be another folder; makePackage uses stage/pack.
Result<Content> readContent(const fs::path& content, const fs::path& stage, const Progress& progress) {
  Content c;
  auto scripts = prepareScripts(content / "Lua", stage / "scripts", progress);
  if (!scripts) return scripts.error();
  c.scripts = std::move(*scripts);
  auto bundles = scanBundles(content / "Bundles", progress);
  if (!bundles) return bundles.error();
  c.bundles = std::move(*bundles);
  return c;
}

UpdateFileList makeList(const std::vector<Item>& items, const std::string& folder, const std::string& date) {
  UpdateFileList list;
  list.DateTime = date;
  for (const Item& i : items) {
    list.Add(i.name, i.hash, i.size, false);
    // Add has just appended the entry, so back() is this item's. Its version field holds the
    // folder name with the channel, not the five-number version text. All entries of a package get
    // the same folder.
    list.UpdateList.back().version = folder;
  }
  return list;
}

// Packs `items` (their installed bytes) into `archive`, laid out by their names.
Status packItems(const std::vector<Item>& items, const fs::path& stage, const fs::path& archive) {
  // The stage must start empty, because Write7zPack is given the folder and not the list of items.
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return Error::io("cannot create " + stage.string() + ": " + ec.message());
  for (const Item& i : items)
    if (auto placed = placeCopy(i.source, stage / i.name); !placed) return placed.error();
  auto packed = halvorn::Write7zPack(stage.string(), archive.string());
  if (!packed) return packed.error();
  // Clears the stage for the next pack; otherwise the second bundle pack would also hold the files
  // of the first. After a failure the files stay until the temporary folder is removed.
  fs::remove_all(stage, ec);
  return {};
}

// Bundles in name order, a new pack started whenever the next file would take the current one
// past `limit` (a file larger than the limit has a pack of its own).
std::vector<std::vector<Item>> splitBundles(const std::vector<Item>& bundles, int64_t limit) {
  std::vector<std::vector<Item>> packs;
  int64_t used = 0;
  for (const Item& b : bundles) {
    // With a limit of 100 and sizes 40, 50 and 30 the first pack takes 90; 30 more would make 120,
    // so a second pack starts. A sum equal to the limit still fits. The test for used > 0 lets an
    // oversized file go into a pack that has no bytes yet, instead of leaving an empty one behind.
    if (packs.empty() || (used > 0 && used + b.size > limit)) {
      packs.emplace_back();
      used = 0;
    }
    packs.back().push_back(b);
    used += b.size;
  }
  return packs;
}

// The start-up configuration with the package's version numbers written into it, enciphered.
Result<std::string> makeConfig(const fs::path& configJson, const VersionCode& v) {
  auto text = readWhole(configJson);
  if (!text) return text.error();
  // The false turns exceptions off: a syntax error gives a discarded value, which the next line
  // tests.
  ojson j = ojson::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error::invalidData(configJson.string() + " is not a JSON object");
  // The keys are set or replaced and the others keep their values and order. They are written as
  // integers, which is what readPackagedBase accepts when this file later serves as a base.
  j["version1"] = v.code1;
  j["version2"] = v.code2;
  j["version3"] = v.code3;
  j["version4"] = v.code4;
  // The fifth number of the version has a different key from the first four.
  j["resVer2"] = v.code6;
  std::string plain = engine::dumpJson(j, true) + "\n";
  auto sealed = halvorn::DcmDLL::encryptFileStable(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  if (!sealed) return sealed.error().in("enciphering the start-up configuration");
  return std::string(sealed->begin(), sealed->end());
}

// Copies the folder `from` into `to` file by file.
Status copyTree(const fs::path& from, const fs::path& to) {
  // Going through listFiles means that links and special files end the copy with an error and
  // empty folders are left out.
  auto names = listFiles(from);
  if (!names) return names.error();
  for (const std::string& n : *names) {
    std::error_code ec;
    // The result is not tested here, since a missing folder makes the copy below fail and that
    // error is reported.
    fs::create_directories((to / n).parent_path(), ec);
    fs::copy_file(from / n, to / n, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error::io("cannot copy " + (from / n).string() + ": " + ec.message());
  }
  return {};
}

// Moves a finished packaged folder `made` into an existing `out`: the files the tool owns there
// (this platform's packs and lists, Resources/) are replaced, everything else stays.
Status mergePackage(const fs::path& made, const fs::path& out, const std::string& platform) {
  std::error_code ec;
  // Earlier packs and lists of this platform go first, so that no stale bundle pack number is
  // left after a smaller package.
  std::vector<fs::path> stale;
  // Matches are collected first and removed later, so the folder does not change while it is being
  // listed.
  for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string n = it->path().filename().string();
    bool owned = n == scriptPackName(platform) || n == scriptListName(platform) || n == bundleListName(platform) ||
                 (n.rfind("BundlePack_" + platform + "_", 0) == 0 && engine::text::endsWithIgnoreCase(n, ".7z"));
    if (owned) stale.push_back(it->path());
  }
  if (ec) return Error::io("cannot read " + out.string() + ": " + ec.message());
  // The old Resources folder moves into the temporary folder and is deleted with it. It has to
  // leave `out` before the new one can be renamed to its name, as a rename does not replace a
  // folder that has content.
  fs::path oldResources = made / ".old-Resources";
  if (fs::exists(out / "Resources", ec)) {
    fs::rename(out / "Resources", oldResources, ec);
    if (ec) return Error::io("cannot replace " + (out / "Resources").string() + ": " + ec.message());
  }
  for (const fs::path& p : stale) {
    fs::remove(p, ec);
    if (ec) return Error::io("cannot remove " + p.string() + ": " + ec.message());
  }
  for (auto it = fs::directory_iterator(made, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The set-aside folder now lies among the finished files and must not be moved back.
    if (it->path() == oldResources) continue;
    // A code of its own, so that the rename does not overwrite the state of the directory walk in
    // ec.
    std::error_code mv;
    fs::rename(it->path(), out / it->path().filename(), mv);
    if (mv) return Error::io("cannot move " + it->path().string() + " into " + out.string() + ": " + mv.message());
  }
  if (ec) return Error::io("cannot read " + made.string() + ": " + ec.message());
  return {};
}

// ---- the base of an update ----------------------------------------------------------------------

struct Base {
  std::string versionCode;  // five numbers, when known
  // Empty when neither the configuration nor the lists give a version; makeUpdate then skips its
  // comparison with the base.
  std::optional<VersionCode> code;
  UpdateFileList scripts, bundles;
};

Result<UpdateFileList> readList(const fs::path& path) {
  auto text = readWhole(path);
  if (!text) return text.error();
  auto list = UpdateFileList::Create(*text);
  if (!list) return list.error().in(path.string());
  return list;
}

// The one list at the root of a list pack.
Result<UpdateFileList> readListPack(const fs::path& pack, const char* listName, const fs::path& scratch) {
  // Both list packs of a tree are unpacked into the same scratch folder, one after the other, so
  // it is cleared before each.
  std::error_code ec;
  if (!fs::is_regular_file(pack, ec)) return Error::notFound("the base has no list pack " + pack.string());
  const fs::path into = scratch / "list";
  fs::remove_all(into, ec);
  // Just the named entry is extracted, with its path kept. The function returns an error number
  // instead of a Result, hence the conversion below.
  int r = halvorn::lzma::doDecompress7zip(pack.string(), into.string(), nullptr, true, true, listName);
  if (r != halvorn::lzma::Ok)
    return Error::invalidData("cannot unpack " + std::string(listName) + " from " + pack.string() + " (error " +
                              std::to_string(r) + ")");
  return readList(into / listName);
}

std::optional<VersionCode> codeOfFolder(const std::string& folder) {
  // "c1.c2.c3.c4.channel.c6"
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = folder.find('.', start);
    parts.push_back(folder.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // The channel is the fifth of six parts and is left out of the version: "1.0.3.12.7.2" becomes
  // 1.0.3.12.2. Text of another form gives no version instead of an error.
  if (parts.size() != 6) return std::nullopt;
  auto code = parseVersion(parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3] + "." + parts[5]);
  if (!code) return std::nullopt;
  return *code;
}

std::string codeText(const VersionCode& v) { return halvorn::MakeVerCode(v.code1, v.code2, v.code3, v.code4, v.code6); }

Result<Base> readPackagedBase(const fs::path& dir, const std::string& platform) {
  Base base;
  auto scripts = readList(dir / scriptListName(platform));
  if (!scripts) return scripts.error().in("unreadable base");
  base.scripts = std::move(*scripts);
  std::error_code ec;
  // makePackage writes no bundle list for content without bundles, so a missing one means an empty
  // list. The script list, in contrast, is required.
  if (fs::exists(dir / bundleListName(platform), ec)) {
    auto bundles = readList(dir / bundleListName(platform));
    if (!bundles) return bundles.error().in("unreadable base");
    base.bundles = std::move(*bundles);
  }
  // The package's version: from its start-up configuration, else from the lists' folders.
  if (auto cfg = readWhole(dir / "Resources/Origin/config.txt")) {
    auto plain = halvorn::DcmDLL::decryptFile(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cfg->data()), cfg->size()));
    // A configuration that cannot be read, deciphered or parsed is no error here; the version is
    // then sought in the lists.
    if (plain) {
      ojson j = ojson::parse(plain->begin(), plain->end(), nullptr, false);
      if (j.is_object()) {
        // A missing key or a value that is no integer becomes -1, and a single -1 makes the whole
        // version unknown, so no half-filled version is used.
        auto num = [&](const char* k) { return j.contains(k) && j[k].is_number_integer() ? j[k].get<int>() : -1; };
        VersionCode v{num("version1"), num("version2"), num("version3"), num("version4"), num("resVer2")};
        if (v.code1 >= 0 && v.code2 >= 0 && v.code3 >= 0 && v.code4 >= 0 && v.code6 >= 0) base.code = v;
      }
    }
  }
  // Lists may name several folders, so the newest is taken by the fourth number and then the sixth
  // part: 1.0.3.12.1.2 wins over 1.0.3.9.1.5 because 12 is above 9. The first three numbers are
  // not compared.
  if (!base.code) {
    for (const auto* list : {&base.scripts, &base.bundles})
      for (const auto& u : list->UpdateList)
        if (auto v = codeOfFolder(u.version);
            v && (!base.code || std::tie(v->code4, v->code6) > std::tie(base.code->code4, base.code->code6)))
          base.code = v;
  }
  if (base.code) base.versionCode = codeText(*base.code);
  return base;
}

// The version record announces the current version of one channel and platform. readBase also
// recognises an update tree by it.
fs::path recordPath(const fs::path& tree, int channel, const std::string& platform) {
  return tree / "res" / std::to_string(channel) / platform / "version.txt";
}
fs::path hostsPath(const fs::path& tree, int channel, const std::string& platform) {
  return tree / "cfg" / std::to_string(channel) / platform / "hosts.txt";
}
// One file for the whole tree, shared by its channels and platforms.
fs::path channelPath(const fs::path& tree) { return tree / "login" / "channel.txt"; }
fs::path versionFolderPath(const fs::path& tree, int channel, const std::string& platform, const std::string& v) {
  return tree / "update" / std::to_string(channel) / platform / v;
}

Result<Base> readTreeBase(const fs::path& tree, int channel, const std::string& platform, const fs::path& scratch) {
  auto text = readWhole(recordPath(tree, channel, platform));
  if (!text) return text.error().in("unreadable base");
  auto record = halvorn::UpdateVersion::Create(*text);
  if (!record)
    return Error::invalidData("unreadable base: " + recordPath(tree, channel, platform).string() +
                              " is not a version record");
  // In the record the fifth number is the channel, so code6 of this result holds the channel and
  // not the last number of the version.
  auto parts = parseVersion(record->version);  // c1.c2.c3.c4.channel
  // Padding with four zeros lets parseVersion check the single number too: "2" becomes "0.0.0.0.2"
  // and comes back in code6.
  auto res2 = parseVersion("0.0.0.0." + record->resVer2);
  if (!parts || !res2)
    return Error::invalidData("unreadable base: the version record holds '" + record->version + "' / '" +
                              record->resVer2 + "'");
  if (parts->code6 != channel)
    return Error::invalidData("unreadable base: the version record is for channel " + std::to_string(parts->code6) +
                              ", not " + std::to_string(channel));
  Base base;
  // Puts the two texts together: version "1.0.3.12.7" and resVer2 "2" give 1.0.3.12.2, with the
  // channel 7 dropped.
  base.code = VersionCode{parts->code1, parts->code2, parts->code3, parts->code4, res2->code6};
  base.versionCode = codeText(*base.code);
  // Must give the same folder name as versionFolderName, here "1.0.3.12.7.2", or the lists are not
  // found.
  fs::path folder = versionFolderPath(tree, channel, platform, record->version + "." + record->resVer2);
  auto scripts = readListPack(folder / kScriptListPack, kScriptList, scratch);
  if (!scripts) return scripts.error().in("unreadable base");
  base.scripts = std::move(*scripts);
  auto bundles = readListPack(folder / kBundleListPack, kBundleList, scratch);
  if (!bundles) return bundles.error().in("unreadable base");
  base.bundles = std::move(*bundles);
  return base;
}

Result<Base> readBase(const fs::path& base, int channel, const std::string& platform, const fs::path& scratch) {
  std::error_code ec;
  if (base.empty()) return Error::invalidArgument("no base given (a packaged folder or an update tree)");
  if (!fs::is_directory(base, ec)) return Error::notFound("unreadable base: " + base.string() + " does not exist");
  // The script list decides first, so a folder that also holds a version record is read as a
  // package.
  if (fs::exists(base / scriptListName(platform), ec)) return readPackagedBase(base, platform);
  if (fs::exists(recordPath(base, channel, platform), ec)) return readTreeBase(base, channel, platform, scratch);
  return Error::notFound("unreadable base: " + base.string() + " holds neither " + scriptListName(platform) +
                         " (a packaged folder) nor res/" + std::to_string(channel) + "/" + platform +
                         "/version.txt (an update tree)");
}

// The new list of one kind: unchanged files keep their folder, changed and new ones get `folder`,
// files gone since the base are marked delete. `changed` receives the files to publish.
struct Diff {
  // The complete list, with entries for unchanged and deleted files as well; `changed` holds just
  // the files whose bytes must be published.
  UpdateFileList list;
  std::vector<Item> changed;
  int64_t deleted = 0, unchanged = 0;
};

Diff diffAgainst(const UpdateFileList& base, const std::vector<Item>& now, const std::string& folder,
                 const std::string& date) {
  // The values point into base.UpdateList, so the base must outlive this map. Entries marked as
  // deleted are left out: they are not repeated in the new list, and a file that returns counts as
  // new.
  std::map<std::string, const UpdateFileUnit*> old;
  for (const auto& u : base.UpdateList)
    if (!u.delete_) old[u.name] = &u;  // a file already marked gone is gone
  Diff d;
  d.list.DateTime = date;
  std::set<std::string> present;
  for (const Item& i : now) {
    present.insert(i.name);
    auto it = old.find(i.name);
    // Hash and size must both agree. A new name has no old entry and counts as changed.
    bool same = it != old.end() && it->second->hash == i.hash && it->second->size == i.size;
    d.list.Add(i.name, i.hash, i.size, false);
    // An unchanged file keeps the folder in which its bytes were published, so they need not be
    // stored again. If a.bundle came with 1.0.3.10.1.1 and is the same in 1.0.3.12.1.2, its entry
    // still names the first folder.
    d.list.UpdateList.back().version = same ? it->second->version : folder;
    if (same)
      ++d.unchanged;
    else
      d.changed.push_back(i);
  }
  // What is left in the old list but not in the content is gone. The entry keeps its last hash and
  // size and is added with the delete mark.
  for (const auto& [name, u] : old) {
    if (present.count(name)) continue;
    d.list.Add(name, u->hash, u->size, true);
    d.list.UpdateList.back().version = folder;
    ++d.deleted;
  }
  // The deleted entries were appended after the present ones; sorting brings them into name order.
  std::stable_sort(d.list.UpdateList.begin(), d.list.UpdateList.end(),
                   [](const UpdateFileUnit& a, const UpdateFileUnit& b) { return a.name < b.name; });
  return d;
}

// A 7z holding only `listName` with the list's text.
Result<std::string> writeListPack(const UpdateFileList& list, const char* listName, const fs::path& stage,
                                  const fs::path& archive) {
  std::error_code ec;
  // The pack must hold a single file, and both lists pass through this folder.
  fs::remove_all(stage, ec);
  if (auto w = writeWhole(stage / listName, list.ToString() + "\n"); !w) return w.error();
  auto packed = halvorn::Write7zPack(stage.string(), archive.string());
  if (!packed) return packed.error();
  fs::remove_all(stage, ec);
  // The hash is that of the finished archive, not of the list's text. It goes into the version
  // record.
  auto hash = halvorn::MD5Hash::GetFileHash(archive.string());
  if (!hash) return hash.error();
  return *hash;
}

// A file that is missing, unreadable, not JSON or not an object gives nothing, and the callers
// then start from an empty record.
std::optional<ojson> readJsonObject(const fs::path& path) {
  auto text = readWhole(path);
  if (!text) return std::nullopt;
  ojson j = ojson::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The version record; keys another tool or a person added to an earlier record are kept.
std::string makeRecord(const UpdateOptions& o, const VersionCode& v, const std::string& date,
                       const std::string& resHash, const std::string& scriptHash) {
  std::optional<ojson> old = readJsonObject(recordPath(o.tree, o.channel, o.platform));
  ojson j;
  // The channel takes the fifth place and the version's last number goes into resVer2 as text.
  // readTreeBase puts the two together again, so both sides must keep this split.
  j["version"] = halvorn::MakeVerCode(v.code1, v.code2, v.code3, v.code4, o.channel);
  j["resVer2"] = std::to_string(v.code6);
  j["DateTime"] = date;
  j["update"] = kUpdateFormat;
  std::string down = o.down;
  // Without a new value the one already in the tree is kept; if there is none, the key is written
  // with an empty text.
  if (down.empty() && old && old->contains("down") && (*old)["down"].is_string()) down = (*old)["down"];
  j["down"] = down;
  j["resPath"] = kBundleFolder;
  j["scriptPath"] = kScriptFolder;
  j["resListPathZip"] = kBundleListPack;
  j["resListPath"] = kBundleList;
  j["scriptListPathZip"] = kScriptListPack;
  j["scriptListPath"] = kScriptList;
  // The hashes are stored under the platform's name, as a key and value list inside the JSON text.
  j["resHash"] = halvorn::WriteKeyValues({{o.platform, resHash}});
  j["scriptHash"] = halvorn::WriteKeyValues({{o.platform, scriptHash}});
  if (!o.uploadUrl.empty()) {
    j["uploadLog"] = "1";
    j["uploadUrl"] = o.uploadUrl;
  }
  if (old)
    for (auto it = old->begin(); it != old->end(); ++it) {
      // A key set above wins over the old record; the remaining ones are added behind it in their
      // old order.
      if (j.contains(it.key())) continue;
      if (it.key() == "uploadLog" || it.key() == "uploadUrl") continue;  // asked for again each time
      j[it.key()] = it.value();
    }
  return engine::dumpJson(j, true) + "\n";
}

// The host configuration record: "commonCfg" set from the options when given; an earlier
// record's other entries ("specialCfg") are kept.
Result<std::string> makeHosts(const UpdateOptions& o) {
  halvorn::KeyValues map;
  auto old = readWhole(hostsPath(o.tree, o.channel, o.platform));
  if (old) {
    auto parsed = halvorn::ParseKeyValues(*old);
    if (!parsed) return parsed.error().in("the tree's " + hostsPath(o.tree, o.channel, o.platform).string());
    // With no host given, the earlier text is returned unchanged, but only after it has parsed: a
    // damaged file stops the update either way.
    if (o.resHost.empty()) return *old;
    map = std::move(*parsed);
  }
  if (!o.resHost.empty()) {
    std::string common = halvorn::ConfigSrcData{o.resHost, o.secretId, o.secretKey}.ToString();
    auto it = std::find_if(map.begin(), map.end(), [](const auto& kv) { return kv.first == "commonCfg"; });
    // An existing entry is replaced where it stands and a new one goes to the front, so the order
    // of the others does not change.
    if (it != map.end())
      it->second = common;
    else
      map.insert(map.begin(), {"commonCfg", common});
  }
  // With neither an earlier file nor a host, the map is empty and a record without entries is
  // written.
  return halvorn::WriteKeyValues(map) + "\n";
}

// The default-channel record: a channel other than 1 must be listed in "UseSelfChannel" for its
// clients to look for their own records.
std::string makeChannelRecord(const UpdateOptions& o) {
  ojson j = readJsonObject(channelPath(o.tree)).value_or(ojson::object());
  std::string self = j.contains("UseSelfChannel") && j["UseSelfChannel"].is_string()
                         ? j["UseSelfChannel"].get<std::string>()
                         : std::string();
  if (o.channel != 1) {
    // The list is split and whole numbers are compared, because a text search for "12" would also
    // hit "112".
    std::set<std::string> listed;
    size_t start = 0;
    while (start <= self.size()) {
      size_t comma = self.find(',', start);
      listed.insert(self.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    std::string mine = std::to_string(o.channel);
    // Appends to what is there: "3" becomes "3,7" for channel 7, and an empty list becomes "7"
    // without a comma. A repeated update adds nothing.
    if (!listed.count(mine)) self = self.empty() ? mine : self + "," + mine;
  }
  j["UseSelfChannel"] = self;
  return engine::dumpJson(j, true) + "\n";
}

}  // namespace

// ---- version codes ------------------------------------------------------------------------------

Result<VersionCode> parseVersion(std::string_view version) {
  // The numbers fill code1 to code4 and then code6, so 1.0.3.12.2 has 12 in code4 and 2 in code6.
  int parts[5] = {};
  size_t n = 0, start = 0;
  auto bad = [&] {
    return Error::invalidArgument("bad version text '" + std::string(version) +
                                  "': five decimal numbers joined by '.', e.g. 1.0.3.12.2");
  };
  for (;;) {
    size_t dot = version.find('.', start);
    std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The test for n == 5 comes before the write below and keeps a sixth part out of the array. An
    // empty part covers empty text, a leading or final dot and two dots in a row.
    if (n == 5 || part.empty() || part.size() > 9) return bad();
    for (char c : part)
      if (c < '0' || c > '9') return bad();
    // The result needs no check: the part holds digits alone and at most nine of them, and
    // 999999999 fits an int. Leading zeros are accepted, so "03" reads as 3.
    std::from_chars(part.data(), part.data() + part.size(), parts[n++]);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (n != 5) return bad();
  return VersionCode{parts[0], parts[1], parts[2], parts[3], parts[4]};
}

Result<std::string> versionFolderName(std::string_view version, int channel) {
  auto v = parseVersion(version);
  if (!v) return v.error();
  if (channel < 1) return Error::invalidArgument("the channel must be 1 or more");
  // The channel goes between the fourth and the last number: version 1.0.3.12.2 on channel 7 gives
  // 1.0.3.12.7.2.
  return halvorn::MakeVerCode(v->code1, v->code2, v->code3, v->code4, channel) + "." + std::to_string(v->code6);
}

// ---- package ------------------------------------------------------------------------------------

Result<PackageSummary> makePackage(const PackageOptions& options) {
  // A copy, so that the output path can be normalised. The option checks that follow run before
  // anything is created on disk.
  PackageOptions o = options;
  o.out = folderPath(o.out);
  if (auto ok = checkContentFolder(o.content); !ok) return ok.error();
  auto code = parseVersion(o.version);
  if (!code) return code.error();
  auto folder = versionFolderName(o.version, o.channel);
  if (!folder) return folder.error();
  if (auto ok = checkPlatform(o.platform); !ok) return ok.error();
  if (o.bundlePackBytes <= 0) return Error::invalidArgument("the bundle pack size must be above 0");
  if (o.out.empty()) return Error::invalidArgument("no output folder given");
  auto date = listDate(o.dateTime);
  if (!date) return date.error();
  std::error_code ec;
  if (fs::exists(o.out, ec) && !fs::is_directory(o.out, ec))
    return Error::invalidArgument(o.out.string() + " exists and is not a folder");

  auto temp = TempFolder::beside(o.out);
  if (!temp) return temp.error();
  // `made` receives what will be moved to the output, `stage` the working files that go away with
  // the temporary folder.
  const fs::path made = temp->path() / "out";
  const fs::path stage = temp->path() / "stage";
  fs::create_directories(made, ec);
  if (ec) return Error::io("cannot create " + made.string() + ": " + ec.message());

  auto c = readContent(o.content, stage, o.progress);
  if (!c) return c.error();
  PackageSummary s;
  s.out = o.out;
  s.versionFolder = *folder;
  s.scriptFiles = int64_t(c->scripts.size());
  s.bundleFiles = int64_t(c->bundles.size());

  report(o.progress, "script pack", 0, 1);
  if (auto p = packItems(c->scripts, stage / "pack", made / scriptPackName(o.platform)); !p) return p.error();
  // The summary names the final place and not the temporary one, so it holds only after the move
  // at the end.
  s.packs.push_back(o.out / scriptPackName(o.platform));
  report(o.progress, "script pack", 1, 1);
  // Written even when there are no scripts, since readBase recognises a packaged folder by this
  // list.
  if (auto w = writeWhole(made / scriptListName(o.platform), makeList(c->scripts, *folder, *date).ToString() + "\n");
      !w)
    return w.error();

  auto packs = splitBundles(c->bundles, o.bundlePackBytes);
  for (size_t n = 0; n < packs.size(); ++n) {
    std::string name = bundlePackName(o.platform, int(n + 1));
    if (auto p = packItems(packs[n], stage / "pack", made / name); !p) return p.error();
    s.packs.push_back(o.out / name);
    report(o.progress, "bundle packs", int64_t(n + 1), int64_t(packs.size()));
  }
  if (!packs.empty())
    if (auto w = writeWhole(made / bundleListName(o.platform), makeList(c->bundles, *folder, *date).ToString() + "\n");
        !w)
      return w.error();

  const fs::path origin = made / "Resources" / "Origin";
  // The resources are copied first, so a config.txt among them is replaced by the one made from
  // config.json. copyTree makes real copies and no links, so writing that file does not reach back
  // into the content folder.
  if (fs::is_directory(o.content / "Resources", ec))
    if (auto r = copyTree(o.content / "Resources", made / "Resources"); !r) return r.error();
  if (fs::exists(o.content / "config.json", ec)) {
    auto cfg = makeConfig(o.content / "config.json", *code);
    if (!cfg) return cfg.error();
    if (auto w = writeWhole(origin / "config.txt", *cfg); !w) return w.error();
    s.wroteConfig = true;
  } else if (!fs::exists(origin / "config.txt", ec)) {
    s.notes.push_back("no config.json: the package carries no start-up configuration");
  }
  for (const auto& [name, bytes] : updateWindowFiles())
    if (!fs::exists(origin / name, ec))
      if (auto w = writeWhole(origin / name, bytes); !w) return w.error();
  // Holds at the end if all three window files are in the package, wherever they came from; one
  // missing file clears it and adds a note.
  s.wroteWindows = true;
  for (const char* name : kWindowFiles)
    if (!fs::exists(origin / name, ec)) s.wroteWindows = false;
  if (!s.wroteWindows)
    s.notes.push_back(
        "the update windows' files (Resources/Origin/DownLoad.prefab, ErrorMsgBox.prefab, ErrorMsg.txt) "
        "are not all in the package");

  // A new output folder appears with a single rename. An existing one is merged, so that packages
  // of other platforms in it stay.
  if (!fs::exists(o.out, ec)) {
    fs::rename(made, o.out, ec);
    if (ec) return Error::io("cannot move the package to " + o.out.string() + ": " + ec.message());
  } else if (auto m = mergePackage(made, o.out, o.platform); !m) {
    return m.error();
  }
  return s;
}

// ---- update -------------------------------------------------------------------------------------

Result<UpdateSummary> makeUpdate(const UpdateOptions& options) {
  // The copy allows the tree path to be normalised. Up to the final move an existing tree is read
  // but not changed, so an error before that point leaves it as it was.
  UpdateOptions o = options;
  o.tree = folderPath(o.tree);
  if (auto ok = checkContentFolder(o.content); !ok) return ok.error();
  auto code = parseVersion(o.version);
  if (!code) return code.error();
  auto folder = versionFolderName(o.version, o.channel);
  if (!folder) return folder.error();
  if (auto ok = checkPlatform(o.platform); !ok) return ok.error();
  if (o.tree.empty()) return Error::invalidArgument("no update tree given");
  // Either all three values are given or none; with none, makeHosts keeps what the tree already
  // has.
  const bool anyHost = !o.resHost.empty() || !o.secretId.empty() || !o.secretKey.empty();
  if (anyHost && (o.resHost.empty() || o.secretId.empty() || o.secretKey.empty()))
    return Error::invalidArgument("the host configuration needs the host, the secret id and the secret key together");
  auto date = listDate(o.dateTime);
  if (!date) return date.error();
  std::error_code ec;
  // Decides the last step: a new tree is moved as a whole, an existing one gets the version folder
  // and its records one by one.
  const bool extending = fs::exists(o.tree, ec);
  if (extending && !fs::is_directory(o.tree, ec))
    return Error::invalidArgument(o.tree.string() + " exists and is not a folder");
  // A published version folder is not written again, because lists of later versions may still
  // name it for unchanged files.
  if (extending && fs::exists(versionFolderPath(o.tree, o.channel, o.platform, *folder), ec))
    return Error::invalidOperation("the tree already holds version " + *folder + "; publish a newer version");

  auto temp = TempFolder::beside(o.tree);
  if (!temp) return temp.error();
  const fs::path made = temp->path() / "tree";
  const fs::path stage = temp->path() / "stage";

  // The base may be the same tree that is being extended; it is read completely before anything is
  // moved there.
  auto base = readBase(o.base, o.channel, o.platform, stage / "base");
  if (!base) return base.error();
  if (base->code) {
    const VersionCode& b = *base->code;
    // The first three numbers must equal the base's: from 1.0.3.12.2 an update to 1.0.4.0.0 is
    // refused, whatever the last two are.
    if (std::tie(b.code1, b.code2, b.code3) != std::tie(code->code1, code->code2, code->code3))
      return Error::invalidArgument("version " + o.version + " has another main version than the base's " +
                                    base->versionCode + "; a new main version is a new package");
    // Compares the fourth number and then the last. After 12.2, both 12.3 and 13.0 are newer,
    // while 12.2 and 11.9 are refused.
    if (std::tie(code->code4, code->code6) <= std::tie(b.code4, b.code6))
      return Error::invalidArgument("version " + o.version + " is not newer than the base's " + base->versionCode);
  }

  // The tree's own record may already announce a version newer than the base's.
  if (extending && fs::exists(recordPath(o.tree, o.channel, o.platform), ec)) {
    auto text = readWhole(recordPath(o.tree, o.channel, o.platform));
    std::optional<halvorn::UpdateVersion> record;
    if (text) record = halvorn::UpdateVersion::Create(*text);
    // The unused branch builds an error of the same type, so a missing record and an unparsable
    // version end in the same check below.
    auto parts = record ? parseVersion(record->version) : Result<VersionCode>(Error::invalidData(""));
    auto res2 = record ? parseVersion("0.0.0.0." + record->resVer2) : Result<VersionCode>(Error::invalidData(""));
    if (!parts || !res2)
      return Error::invalidData("the tree's version record " + recordPath(o.tree, o.channel, o.platform).string() +
                                " is unreadable");
    // Unlike the comparison with the base, this one covers all five numbers in order, since the
    // tree may have been given a new main version in the meantime.
    if (std::tie(code->code1, code->code2, code->code3, code->code4, code->code6) <=
        std::tie(parts->code1, parts->code2, parts->code3, parts->code4, res2->code6))
      return Error::invalidArgument("version " + o.version + " is not newer than the one the tree announces, " +
                                    record->version + "." + record->resVer2);
  }

  auto c = readContent(o.content, stage, o.progress);
  if (!c) return c.error();
  // The full content is compared, but only the `changed` items are placed below; the lists cover
  // the rest.
  Diff scripts = diffAgainst(base->scripts, c->scripts, *folder, *date);
  Diff bundles = diffAgainst(base->bundles, c->bundles, *folder, *date);

  const fs::path vdir = versionFolderPath(made, o.channel, o.platform, *folder);
  const int64_t total = int64_t(scripts.changed.size() + bundles.changed.size());
  int64_t done = 0;
  for (const auto& [items, sub] :
       {std::pair{&scripts.changed, kScriptFolder}, std::pair{&bundles.changed, kBundleFolder}})
    for (const Item& i : *items) {
      // Files are placed under the name in their list entry, so folder, kind and name together
      // lead to the file.
      if (auto p = placeCopy(i.source, vdir / sub / i.name); !p) return p.error();
      report(o.progress, "changed files", ++done, total);
    }
  // Each list is written as plain text here and as a 7z pack below. readTreeBase reads the packs.
  for (const auto& [list, name] : {std::pair{&scripts.list, kScriptList}, std::pair{&bundles.list, kBundleList}})
    if (auto w = writeWhole(vdir / name, list->ToString() + "\n"); !w) return w.error();
  // resHash belongs to the bundle list and scriptHash to the script list. The two calls share a
  // stage folder, which writeListPack clears each time.
  auto resHash = writeListPack(bundles.list, kBundleList, stage / "list", vdir / kBundleListPack);
  if (!resHash) return resHash.error();
  auto scriptHash = writeListPack(scripts.list, kScriptList, stage / "list", vdir / kScriptListPack);
  if (!scriptHash) return scriptHash.error();
  // This and the two records below read the tree's present files, so they are made before any of
  // those are replaced.
  auto hosts = makeHosts(o);
  if (!hosts) return hosts.error();
  const std::string record = makeRecord(o, *code, *date, *resHash, *scriptHash);
  const std::string channels = makeChannelRecord(o);

  if (!extending) {
    for (const auto& [path, text] :
         {std::pair{hostsPath(made, o.channel, o.platform), *hosts}, std::pair{channelPath(made), channels},
          std::pair{recordPath(made, o.channel, o.platform), record}})
      if (auto w = writeWhole(path, text); !w) return w.error();
    fs::remove_all(stage, ec);
    // The records already lie inside `made`, so the tree appears complete under its name or not at
    // all.
    fs::rename(made, o.tree, ec);
    if (ec) return Error::io("cannot move the tree to " + o.tree.string() + ": " + ec.message());
  } else {
    // The new version folder first, then the records, the version record last: a client sees the
    // new version only once every file it names is in place.
    const fs::path target = versionFolderPath(o.tree, o.channel, o.platform, *folder);
    // Creates the parent alone; the version folder itself arrives by the rename and was not there
    // at the check above.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error::io("cannot create " + target.parent_path().string() + ": " + ec.message());
    fs::rename(vdir, target, ec);
    if (ec) return Error::io("cannot move the version folder to " + target.string() + ": " + ec.message());
    // The pairs are written in the order they stand in, so the version record must remain the
    // last.
    for (const auto& [path, text] :
         {std::pair{hostsPath(o.tree, o.channel, o.platform), *hosts}, std::pair{channelPath(o.tree), channels},
          std::pair{recordPath(o.tree, o.channel, o.platform), record}}) {
      fs::create_directories(path.parent_path(), ec);
      // Replacing a file atomically keeps a client that reads at this moment from getting a
      // half-written record.
      if (ec || !halvorn::WriteFileAtomically(path, text)) {
        // The version record still names the older version; the unannounced folder goes again so
        // that the same command can be run once more.
        std::error_code ignored;
        // Errors of the removal are dropped so that the message names the write that failed.
        // Records written earlier in the loop stay.
        fs::remove_all(target, ignored);
        return Error::io("cannot write " + path.string());
      }
    }
  }

  UpdateSummary s;
  s.tree = o.tree;
  s.versionFolder = *folder;
  // Empty when the base's version could not be found out.
  s.baseVersion = base->versionCode;
  s.changedScripts = int64_t(scripts.changed.size());
  s.changedBundles = int64_t(bundles.changed.size());
  s.deletedScripts = scripts.deleted;
  s.deletedBundles = bundles.deleted;
  // One figure for both kinds, while changed and deleted files are counted separately.
  s.unchanged = scripts.unchanged + bundles.unchanged;
  return s;
}

}  // namespace content
