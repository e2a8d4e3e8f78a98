/*
 * Turns resource paths into cached asset objects, read from the resources folder or from bytes
 * registered in the program. A load checks and splits the path, picks a matching file, confirms
 * that its canonical form lies under the canonical root, then reads, decodes and stores it;
 * built-ins are consulted only when find() gives no file. Text assets sit in one map and other
 * types in a second one keyed by type as well, so unloading searches both. Failed reads and
 * decodes are not stored, so the next request tries again.
 */
#include "engine/core/Resources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace engine {
namespace fs = std::filesystem;

// The stripped copy is made only when the mark is present; otherwise text() returns bytes_ itself.
// The flag is needed because a file holding just the mark has an empty text_, which could not be
// told from an unused one.
TextAsset::TextAsset(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {
  if (bytes_.size() >= 3 && bytes_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    hasBom_ = true;
    text_ = bytes_.substr(3);
  }
}

namespace {

// Keyed by the file's canonical path, so that every way of naming a file gives one asset.
struct Cache {
  std::map<std::string, std::unique_ptr<TextAsset>> assets;
  // Assets of the other types, keyed by canonical path and type name.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Object>> typed;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The parts of a resource path, or nullopt when it could leave the resources folder.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  // Empty and "." parts are dropped, so "a//./b/" gives {a, b}. An empty path gives an empty list
  // rather than nullopt: find() refuses it, while the folder loaders take it as the root.
  if (!path.empty() && path.front() == '/') return std::nullopt;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

bool isMeta(const fs::path& p) { return engine::text::equalsIgnoreCase(p.extension().native(), ".meta"); }

// The canonical form of `file` when it lies inside `root` (itself canonical), else nullopt.
std::optional<fs::path> inside(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  // Compares whole path components, so a root ending in "Res" does not match a sibling "Res2". The
  // root itself is refused too, since nothing is left of `real` after the match.
  auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end() || f == real.end()) return std::nullopt;
  return real;
}

// Resolved again at each call, so a changed folder takes effect at the next lookup. A missing
// folder gives nullopt.
std::optional<fs::path> canonicalRoot() {
  std::error_code ec;
  fs::path root = fs::canonical(Resources::folder(), ec);
  if (ec) return std::nullopt;
  return root;
}

// `file` has to be canonical already, as find() and filesUnder() return it; another spelling would
// create a second asset for the same file.
TextAsset* loadFile(const fs::path& file) {
  Cache& c = cache();
  auto it = c.assets.find(file.native());
  if (it != c.assets.end()) return it->second.get();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Tests the input stream, not `bytes`: inserting an empty file sets the fail bit on the output
  // stream only, and an empty file is a valid, empty asset.
  if (!in || in.bad()) {
    Log::error("Resources: cannot read " + file.string());
    return nullptr;
  }
  auto asset = std::make_unique<TextAsset>(file.stem().string(), std::move(bytes).str());
  TextAsset* raw = asset.get();
  c.assets.emplace(file.native(), std::move(asset));
  return raw;
}

constexpr std::array<std::string_view, 3> kTextExtensions = {".txt", ".bytes", ".json"};

std::optional<std::string> readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// The file made as `type` (which assetTypeLoadable accepts).
Object* loadFileAs(const fs::path& file, const TypeInfo& type) {
  // Text goes through loadFile() so that it shares one object with loadText(), instead of getting
  // a second entry in the typed map.
  if (&type == &TextAsset::staticType()) return loadFile(file);
  Cache& c = cache();
  auto key = std::make_pair(file.native(), std::string(type.name));
  auto it = c.typed.find(key);
  if (it != c.typed.end()) return it->second.get();
  auto bytes = readWhole(file);
  if (!bytes) {
    Log::error("Resources: cannot read " + file.string());
    return nullptr;
  }
  auto asset = makeAsset(type, file.stem().string(), std::move(*bytes));
  if (!asset) {
    Log::error("Resources: cannot load " + file.string() + " as " + type.name + ": " + asset.message());
    return nullptr;
  }
  Object* raw = asset->get();
  c.typed.emplace(std::move(key), std::move(*asset));
  return raw;
}

bool untyped(const TypeInfo* type) { return !type || type == &Object::staticType(); }

// Resources built into the program, keyed by the lower-cased path without its extension.
struct Builtin {
  std::string name;       // the file name without its extension
  std::string extension;  // with the dot
  std::string bytes;
};

// Kept apart from the cache, so unloading assets leaves the bytes here and a built-in can be made
// again.
std::map<std::string, Builtin>& builtins() {
  static std::map<std::string, Builtin> b;
  return b;
}

// Gives an empty string for a refused or empty path. addBuiltin() stores nothing under that key,
// so looking one up finds nothing.
std::string builtinKey(std::string_view path) {
  auto parts = splitPath(path);
  if (!parts || parts->empty()) return {};
  std::string key;
  for (const auto& p : *parts) key += (key.empty() ? "" : "/") + engine::text::lower(p);
  return key;
}

const Builtin* findBuiltin(std::string_view path) {
  auto it = builtins().find(builtinKey(path));
  return it == builtins().end() ? nullptr : &it->second;
}

// The built-in resource at `path` made as `type` (null: as its extension says); its cache key
// cannot be a canonical file path.
Object* loadBuiltin(std::string_view path, const TypeInfo* type) {
  const Builtin* b = findBuiltin(path);
  if (!b) return nullptr;
  const std::string key = "builtin:" + builtinKey(path);
  Cache& c = cache();
  const TypeInfo& as = untyped(type) ? assetTypeForExtension(b->extension) : *type;
  // Text accepts a built-in of any extension, so this comes before the extension check that the
  // other types must pass.
  if (&as == &TextAsset::staticType()) {
    auto it = c.assets.find(key);
    if (it != c.assets.end()) return it->second.get();
    auto asset = std::make_unique<TextAsset>(b->name, b->bytes);
    TextAsset* raw = asset.get();
    c.assets.emplace(key, std::move(asset));
    return raw;
  }
  if (!extensionFitsAssetType(b->extension, as)) return nullptr;
  auto typedKey = std::make_pair(key, std::string(as.name));
  auto it = c.typed.find(typedKey);
  if (it != c.typed.end()) return it->second.get();
  auto asset = makeAsset(as, b->name, b->bytes);
  if (!asset) {
    Log::error("Resources: cannot load the built-in " + std::string(path) + " as " + as.name + ": " + asset.message());
    return nullptr;
  }
  Object* raw = asset->get();
  c.typed.emplace(std::move(typedKey), std::move(*asset));
  return raw;
}

// Every regular, non-meta file under `dir` inside `root`, canonical and ordered.
std::vector<fs::path> filesUnder(const fs::path& root, const fs::path& dir);

}  // namespace

fs::path Resources::folder() { return fs::path(App::streamingAssetsPath()) / "Resources"; }

// Matches names in one directory only, without descending. The last part must equal the file's
// stem exactly, case included, unlike the lookup of built-ins.
std::optional<fs::path> Resources::find(std::string_view path, std::span<const std::string_view> preferredExtensions) {
  auto parts = splitPath(path);
  if (!parts || parts->empty()) return std::nullopt;
  auto root = canonicalRoot();
  if (!root) return std::nullopt;

  fs::path dir = *root;
  for (size_t i = 0; i + 1 < parts->size(); ++i) dir /= (*parts)[i];
  const std::string& stem = parts->back();

  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.stem().native() != stem || isMeta(p)) continue;
    // A separate error code, so an entry that cannot be examined is skipped without ending the
    // loop, which stops on `ec`.
    std::error_code statEc;
    if (!fs::is_regular_file(it->status(statEc))) continue;
    candidates.push_back(p);
  }
  // Directory order is unspecified; sorting makes the choice repeatable.
  std::sort(candidates.begin(), candidates.end());

  auto accept = [&](const fs::path& p) { return inside(*root, p); };
  // Extensions form the outer loop so that their order beats the name order: with a.json and a.txt
  // and the text list, a.txt wins although a.json sorts first. A candidate refused by accept()
  // just passes the turn to the next.
  for (std::string_view ext : preferredExtensions)
    for (const fs::path& p : candidates)
      if (engine::text::equalsIgnoreCase(p.extension().native(), ext))
        if (auto real = accept(p)) return real;
  for (const fs::path& p : candidates)
    if (auto real = accept(p)) return real;
  return std::nullopt;
}

void Resources::addBuiltin(std::string_view path, std::string bytes) {
  fs::path p{std::string(path)};
  // "Origin/DownLoad.prefab" becomes the key "origin/download". Two paths that differ only in
  // extension therefore share one entry, and the later call replaces the earlier.
  std::string withoutExtension = (p.parent_path() / p.stem()).generic_string();
  std::string key = builtinKey(withoutExtension);
  // A path ending in "/" has an empty stem but may still give a key, that of the folder, so both
  // are checked.
  if (key.empty() || p.stem().empty()) return;
  builtins()[key] = Builtin{p.stem().string(), p.extension().string(), std::move(bytes)};
}

bool Resources::hasBuiltin(std::string_view path) { return findBuiltin(path) != nullptr; }

TextAsset* Resources::loadText(std::string_view path) {
  auto file = find(path, kTextExtensions);
  if (file) return loadFile(*file);
  return static_cast<TextAsset*>(loadBuiltin(path, &TextAsset::staticType()));
}

Object* Resources::load(std::string_view path, const TypeInfo* type) {
  if (untyped(type)) {
    auto file = find(path);
    return file ? loadFileAs(*file, assetTypeForExtension(file->extension().native())) : loadBuiltin(path, type);
  }
  if (type == &TextAsset::staticType()) return loadText(path);
  auto exts = extensionsForAssetType(*type);
  if (exts.empty()) return nullptr;
  auto file = find(path, exts);
  if (!file) return loadBuiltin(path, type);
  // find() falls back to a file of another extension when no preferred one exists. Such a file
  // gives null here, and the built-in is not tried.
  if (!extensionFitsAssetType(file->extension().native(), *type)) return nullptr;
  return loadFileAs(*file, *type);
}

std::vector<Object*> Resources::loadAll(std::string_view folderPath, const TypeInfo* type) {
  std::vector<Object*> out;
  if (!untyped(type) && !assetTypeLoadable(*type)) return out;
  auto parts = splitPath(folderPath);
  auto root = canonicalRoot();
  if (!parts || !root) return out;
  fs::path dir = *root;
  for (const auto& p : *parts) dir /= p;
  std::error_code ec;
  // A path without its extension normally names no directory, so it falls through to a single
  // load; if a folder and a file share the name, the folder wins.
  if (!fs::is_directory(dir, ec)) {
    if (Object* one = load(folderPath, type)) out.push_back(one);
    return out;
  }
  for (const auto& f : filesUnder(*root, dir)) {
    std::string ext = f.extension().string();
    const TypeInfo& as = untyped(type) ? assetTypeForExtension(ext) : *type;
    if (!extensionFitsAssetType(ext, as)) continue;
    if (Object* a = loadFileAs(f, as)) out.push_back(a);
  }
  return out;
}

// Tells only that something is there; the file is neither read nor decoded, so load() may still
// give null.
bool Resources::exists(std::string_view path) { return find(path).has_value() || findBuiltin(path); }

std::vector<TextAsset*> Resources::loadAllText(std::string_view folderPath) {
  std::vector<TextAsset*> out;
  auto parts = splitPath(folderPath);
  auto root = canonicalRoot();
  if (!parts || !root) return out;

  fs::path dir = *root;
  for (const auto& p : *parts) dir /= p;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (TextAsset* one = loadText(folderPath)) out.push_back(one);
    return out;
  }
  // Every file is read as text whatever its extension, and shares its object with loadText().
  for (const auto& f : filesUnder(*root, dir))
    if (TextAsset* a = loadFile(f)) out.push_back(a);
  return out;
}

namespace {

std::vector<fs::path> filesUnder(const fs::path& root, const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // inside() refuses the root itself, so the second test lets the whole resources folder be
  // listed.
  if (!inside(root, dir) && !fs::equivalent(dir, root, ec)) return files;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code statEc;
    if (isMeta(it->path()) || !fs::is_regular_file(it->status(statEc))) continue;
    if (auto real = inside(root, it->path())) files.push_back(*real);
  }
  std::sort(files.begin(), files.end());
  // Links inside the folder can resolve to one file; after sorting, the equal paths are neighbours
  // and collapse to one.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Searches by address, since an asset does not know its key; `asset` is compared but never
// dereferenced.
template <class Map>
bool eraseAsset(Map& assets, const Object* asset) {
  for (auto it = assets.begin(); it != assets.end(); ++it) {
    if (it->second.get() == asset) {
      // Move out first: destroying the asset must not run while the map is being changed.
      auto owned = std::move(it->second);
      assets.erase(it);
      return true;
    }
  }
  return false;
}

// A plain pointer returned by a load does not count as a holder: without a Ref or the flag, the
// asset is destroyed here.
template <class Map>
size_t eraseUnused(Map& assets) {
  size_t n = 0;
  for (auto it = assets.begin(); it != assets.end();) {
    const Object& a = *it->second;
    bool kept = (static_cast<int32_t>(a.hideFlags()) & static_cast<int32_t>(HideFlags::DontUnloadUnusedAsset)) != 0;
    // The asset's own liveness record is the only owner when no Ref points at it.
    if (!kept && a.liveness().use_count() == 1) {
      // erase() returns the next entry, so the iterator is advanced only in the other branch.
      it = assets.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

}  // namespace

bool Resources::unloadAsset(Object* asset) {
  if (!asset) return false;
  return eraseAsset(cache().assets, asset) || eraseAsset(cache().typed, asset);
}

size_t Resources::unloadUnused() { return eraseUnused(cache().assets) + eraseUnused(cache().typed); }

// The maps are moved to locals and die at the end of the function, when the cache is already
// empty, so a destructor that reaches the cache finds no half-destroyed entries. clear() is needed
// because a moved-from map has unspecified contents.
void Resources::clearCache() {
  auto text = std::move(cache().assets);
  auto typed = std::move(cache().typed);
  cache().assets.clear();
  cache().typed.clear();
}

}  // namespace engine
