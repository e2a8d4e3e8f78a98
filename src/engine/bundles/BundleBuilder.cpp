/*
 * Turns a folder of asset files into bundle files, a manifest bundle and a JSON asset list. A
 * plan, read from the folder or derived from its subfolders, is first checked for bad names,
 * unknown dependencies and cycles. Each bundle is then assembled in memory, where its bytes give
 * the hash that the manifest records and that may become part of its file name. Writing starts
 * only once every bundle is assembled: bundles first, then the manifest that names them, then the
 * asset list, which is made by opening the written files again. Failures travel up as error
 * results, and the first one ends the build.
 */
#include "engine/bundles/BundleBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/Assets.h"
#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// The extension is compared in lower case, so "icon.META" is left out too, while "bundles.json"
// must match exactly and is left out at any depth, not just in the input folder.
bool skipped(const fs::path& p) {
  std::string ext = engine::text::lower(p.extension().string());
  return ext == ".meta" || ext == ".sheet" || p.filename() == "bundles.json";
}

std::optional<std::string> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // Only a read error counts as failure. An empty file sets the fail bit on `s`, not the bad bit
  // on `in`, and comes back as an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// `rel` (a "/" path relative to `root`) as a path inside root, or nullopt when it leaves root.
std::optional<fs::path> under(const fs::path& root, const std::string& rel) {
  fs::path p(rel);
  // Joining an absolute path with "/" would drop root altogether, so it is refused here rather
  // than joined.
  if (rel.empty() || p.is_absolute()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return root / p;
}

// Works on the path text alone, so `file` must have been built from the same `root`: root "in" and
// file "in/Assets/UI/Login.prefab" give "assets/ui/login.prefab".
std::string relName(const fs::path& root, const fs::path& file) {
  return engine::text::lower(file.lexically_relative(root).generic_string());
}

// Appends the lowest byte first whatever the machine's own order, as the sprite blob requires: 258
// (0x0102) becomes 02 01 00 00.
void put32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
}

// The sub-assets a sheet beside a PNG describes.
Status sheetItems(const fs::path& png, const std::string& pngBytes, int32_t mainIndex,
                  std::vector<bundle_format::Item>& items) {
  fs::path sheet = png;
  sheet.replace_extension(".sheet");
  std::error_code ec;
  // A PNG without a sheet is the normal case: success, with no items added.
  if (!fs::is_regular_file(sheet, ec)) return {};
  auto text = readFile(sheet);
  // An unreadable file is turned into a failed parse, so the one check below covers unreadable,
  // malformed and wrongly shaped sheets alike.
  auto j = text ? parseJson(*text) : Result<nlohmann::json>(Error::notFound("unreadable"));
  if (!j || !j->is_object() || !j->contains("sprites") || !(*j)["sprites"].is_array())
    return Error::invalidData(sheet.string() + ": not a sprite sheet ({\"sprites\": [...]})");
  auto info = readPngHeader(pngBytes);
  if (!info) return Error::invalidData(png.string() + ": not a PNG image");
  std::set<std::string> names;
  for (const auto& s : (*j)["sprites"]) {
    // Runs before the entry is known to be an object, so it tests that itself. A missing key or a
    // value such as 1.5 gives nullopt.
    auto num = [&](const char* k) -> std::optional<int32_t> {
      if (!s.is_object() || !s.contains(k) || !s[k].is_number_integer()) return std::nullopt;
      return s[k].get<int32_t>();
    };
    auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !x || !y || !w || !h)
      return Error::invalidData(sheet.string() + ": a sprite needs a name, x, y, width and height");
    std::string name = s["name"].get<std::string>();
    // Names are compared without case because bundle lookups ignore case: "Close" and "close"
    // could not be told apart. The item itself keeps the sheet's spelling.
    if (name.empty() || !names.insert(engine::text::lower(name)).second)
      return Error::invalidData(sheet.string() + ": sprite name \"" + name + "\" is empty or repeated");
    // Subtracting the size from the image's, instead of adding it to the position, keeps a huge x
    // or y from overflowing. In an image 64 wide, a sprite 16 wide may start at x = 48 (64 - 16)
    // but not at 49.
    if (*x < 0 || *y < 0 || *w <= 0 || *h <= 0 || *x > info->width - *w || *y > info->height - *h)
      return Error::invalidData(sheet.string() + ": sprite \"" + name + "\" lies outside the image");
    std::string rect;
    put32(rect, *x);
    put32(rect, *y);
    put32(rect, *w);
    put32(rect, *h);
    items.push_back({name, std::string(bundle_format::kSheetSpriteType), mainIndex, std::move(rect)});
  }
  return {};
}

// Files of one bundle, sorted by asset name.
Status collectFiles(const fs::path& root, const BundleSpec& desc, std::vector<fs::path>& files) {
  for (const auto& rel : desc.assets) {
    auto p = under(root, rel);
    if (!p)
      return Error::invalidArgument("bundle " + desc.name + ": asset path \"" + rel + "\" leaves the input folder");
    std::error_code ec;
    if (fs::is_directory(*p, ec)) {
      for (fs::recursive_directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && !skipped(it->path())) files.push_back(it->path());
    } else if (fs::is_regular_file(*p, ec)) {
      // A listed file of a skipped kind is dropped without an error; only a path that is neither
      // file nor folder is reported.
      if (!skipped(*p)) files.push_back(*p);
    } else {
      return Error::notFound("bundle " + desc.name + ": no file or folder \"" + rel + "\"");
    }
  }
  // Directory listings come in no fixed order; sorting by asset name makes the table order
  // independent of it.
  std::sort(files.begin(), files.end(),
            [&](const fs::path& a, const fs::path& b) { return relName(root, a) < relName(root, b); });
  // A plan may list both a folder and a file inside it, which collects the same path twice. Left
  // in, the second copy would be refused later as an asset owned by two bundles.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return {};
}

}  // namespace

Status writeFileAtomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::random_device rd;
  fs::path tmp = path;
  // The temporary file sits beside the target, so the rename stays within one file system. The
  // random suffix keeps writers of the same path from sharing a temporary file.
  tmp += ".tmp" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::io("cannot write " + tmp.string() + ": " + std::strerror(errno));
  size_t done = 0;
  // write() may take only part of the bytes, so the loop continues from `done`; a call interrupted
  // by a signal is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because closing and removing the file can change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      fs::remove(tmp, ec);
      return Error::io("cannot write " + tmp.string() + ": " + why);
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    fs::remove(tmp, ec);
    return Error::io("cannot write " + tmp.string() + ": " + std::strerror(errno));
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Error::io("cannot replace " + path.string() + ": " + ec.message());
  }
  return {};
}

// Only the shape of the description is checked here; names, dependencies and asset paths are
// checked by buildBundles(), whichever way the plan was made.
Result<std::vector<BundleSpec>> planBundles(const fs::path& input) {
  std::vector<BundleSpec> plan;
  std::error_code ec;
  fs::path described = input / "bundles.json";
  if (fs::is_regular_file(described, ec)) {
    auto text = readFile(described);
    auto j = text ? parseJson(*text) : Result<nlohmann::json>(Error::invalidData("unreadable"));
    if (!j) return j.error().in(described.string());
    if (!j->is_object() || !j->contains("bundles") || !(*j)["bundles"].is_array())
      return Error::invalidData(described.string() + ": no \"bundles\" list");
    for (const auto& b : (*j)["bundles"]) {
      BundleSpec s;
      auto strings = [&](const char* key, std::vector<std::string>& out) {
        // A missing list is allowed and leaves `out` empty; only a list of the wrong type or with
        // a non-string entry fails.
        if (!b.contains(key)) return true;
        if (!b[key].is_array()) return false;
        for (const auto& v : b[key]) {
          if (!v.is_string()) return false;
          out.push_back(v.get<std::string>());
        }
        return true;
      };
      if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || !strings("assets", s.assets) ||
          !strings("dependencies", s.dependencies))
        return Error::invalidData(described.string() + ": a bundle needs a name and lists of strings");
      s.name = b["name"].get<std::string>();
      plan.push_back(std::move(s));
    }
    return plan;
  }
  // One bundle per folder that directly holds asset files.
  std::map<std::string, BundleSpec> byFolder;
  for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || skipped(it->path())) continue;
    fs::path dir = it->path().parent_path().lexically_relative(input);
    // The lower-cased name is also the grouping key, so on a case-sensitive file system the
    // folders "UI" and "ui" end up in one bundle.
    std::string name = engine::text::lower(dir.generic_string());
    if (dir == ".") {
      // Made absolute so that an input of "." still yields a real folder name. Normalising can
      // leave a trailing slash, and then the file name is empty: "/data/Game/" goes through its
      // parent path "/data/Game" and gives "game".
      fs::path abs = fs::absolute(input).lexically_normal();
      name = engine::text::lower((abs.filename().empty() ? abs.parent_path() : abs).filename().string());
    }
    BundleSpec& s = byFolder[name];
    s.name = name;
    s.assets.push_back(it->path().lexically_relative(input).generic_string());
  }
  // An error also ends the loop above, so without this test a partial listing would pass for the
  // whole plan.
  if (ec) return Error::io("cannot list " + input.string() + ": " + ec.message());
  for (auto& [name, s] : byFolder) plan.push_back(std::move(s));
  return plan;
}

BundleBuildResult buildBundles(const std::vector<BundleSpec>& planIn, const BundleBuildOptions& options) {
  BundleBuildOutput result;
  // The plan itself does not fit (names, dependencies, an asset twice).
  auto refuse = [](std::string why) { return Error::invalidArgument(std::move(why)); };
  std::vector<BundleSpec> plan = planIn;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < plan.size(); ++i) {
    plan[i].name = engine::text::lower(plan[i].name);
    for (auto& d : plan[i].dependencies) d = engine::text::lower(d);
    const std::string& n = plan[i].name;
    // The name becomes a path below the output folder, so forms that could lead out of it are
    // refused, ".." even in the middle of a word. An inner "/" is fine: "ui/login" is written into
    // a subfolder "ui".
    if (n.empty() || n.find("..") != std::string::npos || n.front() == '/' || n.find('\\') != std::string::npos)
      return refuse("invalid bundle name \"" + n + "\"");
    // The manifest bundle goes into the same folder. Bundle names are lower-cased by now, so only
    // a comparison without case can match "android" with the manifest name "Android".
    if (engine::text::equalsIgnoreCase(n, options.manifestName))
      return refuse("bundle \"" + n + "\" has the manifest bundle's name");
    if (!index.emplace(n, i).second) return refuse("bundle \"" + n + "\" is planned twice");
  }
  for (const auto& s : plan)
    for (const auto& d : s.dependencies) {
      if (!index.count(d)) return refuse("bundle \"" + s.name + "\" depends on unknown bundle \"" + d + "\"");
      if (d == s.name) return refuse("bundle \"" + s.name + "\" depends on itself");
    }
  // Cycles: depth-first walk with colours.
  std::vector<int> colour(plan.size(), 0);
  std::vector<std::string> pathStack;
  std::string cycle;
  // Colour 0 is unvisited, 1 is on the current path, 2 is finished. Meeting a 1 closes a cycle:
  // with a needing b, b needing c and c needing a, the text is "a -> b -> c -> a". Meeting a 2 is
  // harmless, as when two bundles share a dependency.
  std::function<bool(size_t)> visit = [&](size_t i) {
    colour[i] = 1;
    pathStack.push_back(plan[i].name);
    for (const auto& d : plan[i].dependencies) {
      // Safe to index without a lookup check, because unknown dependencies were refused above;
      // otherwise [] would insert 0 and point at the first bundle.
      size_t j = index[d];
      if (colour[j] == 1) {
        for (const auto& p : pathStack) cycle += p + " -> ";
        cycle += d;
        return false;
      }
      if (colour[j] == 0 && !visit(j)) return false;
    }
    pathStack.pop_back();
    colour[i] = 2;
    return true;
  };
  for (size_t i = 0; i < plan.size(); ++i)
    if (colour[i] == 0 && !visit(i)) return refuse("dependency cycle: " + cycle);

  // Contents, checked before anything is written.
  std::vector<std::string> blobs(plan.size());
  std::map<std::string, std::string> owner;  // asset name -> bundle
  for (size_t i = 0; i < plan.size(); ++i) {
    std::vector<fs::path> files;
    if (auto collected = collectFiles(options.input, plan[i], files); !collected) return collected.error();
    std::vector<bundle_format::Item> items;
    for (const auto& f : files) {
      std::string name = relName(options.input, f);
      if (name.size() > 0xFFFF) return refuse("asset name too long: " + name);
      // emplace() leaves an existing entry alone, so on a clash `it` still holds the first owner
      // and the message can name both bundles.
      auto [it, fresh] = owner.emplace(name, plan[i].name);
      if (!fresh) return refuse("asset " + name + " is in bundles " + it->second + " and " + plan[i].name);
      auto bytes = readFile(f);
      if (!bytes) return Error::io("cannot read " + f.string());
      const TypeInfo& type = assetTypeForExtension(f.extension().string());
      // A trial decode: the object made is thrown away and the file's raw bytes go into the
      // bundle. Text and fonts skip the trial.
      if (&type != &TextAsset::staticType() && &type != &Font::staticType())
        if (auto made = makeAsset(type, name, *bytes); !made)
          return Error::invalidData("cannot build " + f.string() + " as " + type.name + ": " + made.message());
      // Taken before the push, so it is the image's own table index. With three items already
      // present the image is 3, and its sprites follow from 4 on, each pointing back to 3.
      int32_t mainIndex = int32_t(items.size());
      items.push_back({name, type.name, -1, *bytes});
      if (&type == &Sprite::staticType())
        if (auto sheet = sheetItems(f, *bytes, mainIndex, items); !sheet) return sheet.error();
    }
    blobs[i] = bundle_format::write(items);
    result.bundles.push_back({plan[i].name, plan[i].name, Hash128::ofBytes(blobs[i]), {}, items.size()});
  }

  std::map<std::string, std::string> actual;
  // A dependency may come later in the plan than the bundle that needs it, so all actual names
  // must be settled before the manifest entries are filled in below.
  for (auto& b : result.bundles) {
    if (options.hashSuffix) b.actualName = b.name + "_" + b.hash.toString();
    actual[b.name] = b.actualName;
    b.path = options.output / b.actualName;
  }
  std::vector<AssetBundleManifest::Entry> entries;
  for (size_t i = 0; i < plan.size(); ++i) {
    AssetBundleManifest::Entry e{result.bundles[i].actualName, result.bundles[i].hash, {}};
    for (const auto& d : plan[i].dependencies) e.dependencies.push_back(actual[d]);
    entries.push_back(std::move(e));
  }
  AssetBundleManifest manifest(std::string(kManifestAssetName), std::move(entries));

  // The first write of the build. The manifest follows only when every bundle it names is in
  // place.
  for (size_t i = 0; i < plan.size(); ++i)
    if (auto w = writeFileAtomic(result.bundles[i].path, blobs[i]); !w) return w.error();
  result.manifestPath = options.output / options.manifestName;
  std::string manifestBundle = bundle_format::write(
      {{std::string(kManifestAssetName), AssetBundleManifest::staticType().name, -1, manifest.toJson()}});
  if (auto w = writeFileAtomic(result.manifestPath, manifestBundle); !w) return w.error();
  // Reads the bundles back from disk, so it must come after all the writes above.
  if (auto w = writeAssetList(result.manifestPath, options.assetListName); !w) return w.error();
  result.assetListPath = options.output / options.assetListName;
  return result;
}

Status writeAssetList(const fs::path& manifestPath, const std::string& assetFileName) {
  fs::path dir = manifestPath.parent_path();
  auto opened = AssetBundle::openFile(manifestPath);
  if (!opened.ok()) return Error::invalidData(opened.message());
  // The manifest object belongs to the opened bundle, which therefore stays loaded until the loop
  // over its names is done.
  auto* manifest = (*opened)->loadAsset<AssetBundleManifest>(kManifestAssetName);
  if (!manifest) {
    (*opened)->unload(true);
    return Error::invalidData(manifestPath.string() + " holds no " + std::string(kManifestAssetName));
  }
  AssetListWrapper wrapper;
  for (const auto& name : manifest->getAllAssetBundles()) {
    auto b = AssetBundle::openFile(dir / name, name);
    if (!b.ok()) {
      (*opened)->unload(true);
      return Error::invalidData(b.message());
    }
    // Only main assets are listed, so sprites cut from a sheet do not appear. The name is the
    // actual one, including a hash suffix if there is one.
    wrapper.list.push_back({name, (*b)->getAllAssetNames()});
    (*b)->unload(true);
  }
  (*opened)->unload(true);
  return writeFileAtomic(dir / assetFileName, toJson(wrapper));
}

Result<AssetListWrapper> readAssetList(const fs::path& path) {
  auto text = readFile(path);
  if (!text) return Error::notFound("cannot read " + path.string());
  AssetListWrapper w;
  if (auto read = fromJson(*text, w); !read) return read.error();
  return w;
}

}  // namespace engine
