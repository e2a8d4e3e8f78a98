/*
 * Writes asset bundles, opens them and turns their entries into live objects. A bundle is a
 * header, a table of entries and a data section; opening checks the header and the whole table,
 * while an asset's bytes are read and checked only when it is loaded. Loaded objects are cached by
 * table index and owned by the bundle until unload() either destroys them or moves them to a
 * shared detached list, which destroyDetachedAssets sweeps later. The manifest code answers which
 * bundles depend on which. Bundles opened for scripts are kept alive by one more list, so scripts
 * can hold plain pointers.
 */
#include "engine/bundles/Bundle.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/core/Assets.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// The file name of an asset name without its folders and extension: "a/b/Login.prefab" -> "Login".
std::string_view shortName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The folders are gone by now, so a dot in a folder name does not count: "v1.2/Login" stays
  // "Login". Only the last extension is cut ("a.tar.gz" gives "a.tar"), and a name whose only dot
  // comes first, such as ".cfg", is kept whole.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

// Assembles the value byte by byte, lowest first, so it works at any alignment and on any host
// byte order. Each byte is widened before its shift, because a plain int could overflow when the
// top byte moves up by 24.
uint32_t rd32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rd64(const unsigned char* p) { return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32; }
uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
// The writers mirror the readers above, low byte first: 0x1234 is stored as 34 12.
void wr16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void wr32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void wr64(std::string& s, uint64_t v) {
  wr32(s, uint32_t(v));
  wr32(s, uint32_t(v >> 32));
}

// Asset types a bundle can hold, registered before any table lookup by name.
const TypeInfo* typeByName(std::string_view name) {
  // The static initializer runs the lambda on the first call only. A new asset type that bundles
  // should hold belongs in this list, or a lookup by its name may come before its registration.
  static const bool registered = [] {
    (void)TextAsset::staticType();
    (void)TemplateAsset::staticType();
    (void)Sprite::staticType();
    (void)AudioClip::staticType();
    (void)Font::staticType();
    (void)AssetBundleManifest::staticType();
    return true;
  }();
  (void)registered;
  return findType(name);
}

// Assets whose bundle was unloaded without them.
std::vector<std::unique_ptr<Object>>& detached() {
  // Owns these objects until destroyDetachedAssets removes them; the bundle they came from may be
  // long gone.
  static std::vector<std::unique_ptr<Object>> d;
  return d;
}

}  // namespace

// ---- Hash128 ------------------------------------------------------------------------------------

std::optional<Hash128> Hash128::parse(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  Hash128 h;
  for (size_t i = 0; i < 32; ++i) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    int c = std::tolower(static_cast<unsigned char>(text[i]));
    uint32_t v;
    if (c >= '0' && c <= '9')
      v = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = uint32_t(c - 'a' + 10);
    else
      return std::nullopt;
    // Eight digits go into each word, most significant first. For text starting "0000001f", the
    // last two steps turn 0 into 0x1 and then 0x1 into 0x1f, all in words[0]; the ninth digit
    // starts words[1].
    h.words[i / 8] = h.words[i / 8] << 4 | v;
  }
  return h;
}

// Takes the MD5 digest, 16 bytes, and packs it into four words with the first byte highest, so
// toString() prints the digest in its usual hex order.
Hash128 Hash128::ofBytes(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
  Hash128 h;
  for (int w = 0; w < 4; ++w)
    h.words[w] =
        uint32_t(md[4 * w]) << 24 | uint32_t(md[4 * w + 1]) << 16 | uint32_t(md[4 * w + 2]) << 8 | md[4 * w + 3];
  return h;
}

std::string Hash128::toString() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  // Digit i comes from word i / 8, top four bits first: i = 0 shifts words[0] by 28, and i = 9
  // shifts words[1] by 24. This is the inverse of parse(), except that the output is always lower
  // case.
  for (size_t i = 0; i < 32; ++i) out[i] = kHex[(words[i / 8] >> (28 - 4 * (i % 8))) & 0xF];
  return out;
}

// ---- manifest -----------------------------------------------------------------------------------

AssetBundleManifest::AssetBundleManifest(std::string name, std::vector<Entry> entries)
    : Object(std::move(name)), entries_(std::move(entries)) {
  // The index is built from the member because the parameter has been moved from. emplace keeps
  // the first position if a name occurs twice; parse() rejects such lists before they get here.
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
}

// Works in two passes: the first reads and checks each bundle, the second checks that the
// dependencies exist. They cannot be merged, since a bundle may depend on one listed after it.
Result<std::unique_ptr<AssetBundleManifest>> AssetBundleManifest::parse(std::string name, std::string_view json) {
  auto fail = [](std::string why) { return engine::Error::invalidData("invalid manifest: " + why); };
  auto j = parseJson(json);
  if (!j) return fail(j.message());
  if (!j->is_object() || !j->contains("bundles") || !(*j)["bundles"].is_array()) return fail("no \"bundles\" list");
  std::vector<Entry> entries;
  std::map<std::string, size_t, std::less<>> seen;
  for (const auto& b : (*j)["bundles"]) {
    if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || !b.contains("hash") ||
        !b["hash"].is_string())
      return fail("a bundle without a name or hash");
    Entry e;
    e.name = b["name"].get<std::string>();
    auto h = Hash128::parse(b["hash"].get<std::string>());
    if (e.name.empty() || !h)
      return fail("bundle \"" + e.name + "\" has an empty name or a hash that is not 32 hex digits");
    e.hash = *h;
    // The key is optional, and a bundle without it simply has no dependencies.
    if (b.contains("dependencies")) {
      if (!b["dependencies"].is_array()) return fail("dependencies of \"" + e.name + "\" are not a list");
      for (const auto& d : b["dependencies"]) {
        if (!d.is_string()) return fail("a dependency of \"" + e.name + "\" is not a name");
        e.dependencies.push_back(d.get<std::string>());
      }
    }
    // This has to come before the move below, which empties e.name.
    if (!seen.emplace(e.name, entries.size()).second) return fail("bundle \"" + e.name + "\" is listed twice");
    entries.push_back(std::move(e));
  }
  for (const auto& e : entries)
    for (const auto& d : e.dependencies)
      if (!seen.count(d)) return fail("bundle \"" + e.name + "\" depends on unknown bundle \"" + d + "\"");
  return std::make_unique<AssetBundleManifest>(std::move(name), std::move(entries));
}

// The ordered JSON type keeps the keys in the order they are set here, so equal manifests give
// equal text. Dependencies are written even when the list is empty.
std::string AssetBundleManifest::toJson() const {
  nlohmann::ordered_json bundles = nlohmann::ordered_json::array();
  for (const auto& e : entries_) {
    nlohmann::ordered_json b;
    b["name"] = e.name;
    b["hash"] = e.hash.toString();
    b["dependencies"] = e.dependencies;
    bundles.push_back(std::move(b));
  }
  nlohmann::ordered_json root;
  root["bundles"] = std::move(bundles);
  return dumpJson(root, true);
}

std::vector<std::string> AssetBundleManifest::getAllAssetBundles() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

// An unknown bundle gives a default Hash128 rather than an error.
Hash128 AssetBundleManifest::getAssetBundleHash(std::string_view bundle) const {
  auto it = index_.find(bundle);
  return it == index_.end() ? Hash128{} : entries_[it->second].hash;
}

std::vector<std::string> AssetBundleManifest::getDirectDependencies(std::string_view bundle) const {
  auto it = index_.find(bundle);
  return it == index_.end() ? std::vector<std::string>{} : entries_[it->second].dependencies;
}

// Walks the dependency graph from the given bundle with an explicit stack and returns what it
// reached in manifest order, not in load order. An unknown bundle gives an empty list.
std::vector<std::string> AssetBundleManifest::getAllDependencies(std::string_view bundle) const {
  auto start = index_.find(bundle);
  if (start == index_.end()) return {};
  std::vector<bool> reached(entries_.size(), false);
  std::vector<size_t> todo{start->second};
  while (!todo.empty()) {
    size_t i = todo.back();
    todo.pop_back();
    for (const auto& d : entries_[i].dependencies) {
      auto it = index_.find(d);
      // Marking a bundle before it is pushed means it is pushed at most once this way, so cycles
      // end. Names the manifest does not hold are passed over, because the constructor does not
      // check them as parse() does.
      if (it == index_.end() || reached[it->second]) continue;
      reached[it->second] = true;
      todo.push_back(it->second);
    }
  }
  std::vector<std::string> out;
  // The start can be reached again through a cycle and is left out of its own list. With A on B, B
  // on C and C on A, asking for A marks all three and returns B and C.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (reached[i] && i != start->second) out.push_back(entries_[i].name);
  return out;
}

// ---- sources ------------------------------------------------------------------------------------

struct AssetBundle::Source {
  // Sources are held and deleted through this base type, so the virtual destructor is what lets
  // FileSource close its descriptor.
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `n` bytes at `offset` into `out`; invalid data when the source ends first, Io when
  // reading fails.
  virtual Status read(uint64_t offset, size_t n, char* out) const = 0;
};

namespace {

struct FileSource : AssetBundle::Source {
  int fd = -1;
  uint64_t start = 0;  // where the bundle begins in the file
  uint64_t bytes = 0;
  ~FileSource() override {
    if (fd >= 0) ::close(fd);
  }
  uint64_t size() const override { return bytes; }
  // pread takes an explicit position and leaves the descriptor's own offset alone, so a read does
  // not depend on the one before it. With start 100, a read at offset 40 begins at byte 140 of the
  // file.
  Status read(uint64_t offset, size_t n, char* out) const override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd, out + done, n - done, off_t(start + offset + done));
      // A signal can interrupt the call before any data arrives; that is no failure, so the same
      // range is tried again. A short read is normal too, and the loop goes on from what is done.
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return Error::invalidData("file ends early");
      if (r < 0) return Error::io(std::string("read failed: ") + std::strerror(errno));
      done += size_t(r);
    }
    return {};
  }
};

struct MemorySource : AssetBundle::Source {
  std::string bytes;
  uint64_t size() const override { return bytes.size(); }
  Status read(uint64_t offset, size_t n, char* out) const override {
    // The offset is checked first so that the subtraction cannot wrap. With 10 bytes held, reading
    // 4 at offset 8 fails because only 2 remain.
    if (offset > bytes.size() || n > bytes.size() - offset) return Error::invalidData("read past the end");
    std::memcpy(out, bytes.data() + offset, n);
    return {};
  }
};

}  // namespace

// ---- format -------------------------------------------------------------------------------------

namespace {

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): the SSE4.2 instruction where the CPU has
// it (several GB/s, so checking an asset costs little next to reading it), a table otherwise.
uint32_t crc32cTable(uint32_t crc, const unsigned char* p, size_t n) {
  // Built once, on the first call. Entry i is what the value i becomes after eight single-bit
  // steps, which lets the loop below handle a whole byte per lookup.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The value is inverted on the way in and again on the way out, so passing an earlier result as
  // crc continues that checksum over more bytes.
  crc = ~crc;
  while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

#if defined(__x86_64__)
// The attribute allows SSE4.2 instructions in this one function, so the rest of the program still
// runs on CPUs without them. Callers must check the CPU first.
__attribute__((target("sse4.2"))) uint32_t crc32cHardware(uint32_t crc, const unsigned char* p, size_t n) {
  uint64_t c = ~crc & 0xFFFFFFFFu;
  while (n >= 8) {
    uint64_t v;
    // Copied rather than read through a cast pointer, because p may have any alignment.
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
    p += 8;
    n -= 8;
  }
  // Up to seven bytes are left for the single-byte steps. An input of 21 bytes takes two rounds of
  // eight and then five singles.
  uint32_t c32 = uint32_t(c);
  while (n--) c32 = _mm_crc32_u8(c32, *p++);
  return ~c32;
}
#endif

}  // namespace

uint32_t bundle_format::crc32c(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(__x86_64__)
  // The CPU is asked once and the answer kept. Both paths compute the same checksum, so a bundle
  // written on one machine can be checked on another.
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return crc32cHardware(0, p, bytes.size());
#endif
  return crc32cTable(0, p, bytes.size());
}

// Tells how long a whole bundle is from its first bytes alone. It gives nothing when the header is
// too short, has the wrong magic or fails its checksum; the format version is not looked at here,
// only in open().
std::optional<uint64_t> bundle_format::announcedSize(std::string_view header) {
  if (header.size() < kHeaderSize) return std::nullopt;
  auto h = reinterpret_cast<const unsigned char*>(header.data());
  if (std::memcmp(h, kMagic, 8) != 0 || rd32(h + 36) != crc32c(header.substr(0, 36))) return std::nullopt;
  const uint64_t tableSize = rd64(h + 16), dataSize = rd64(h + 24);
  if (tableSize > UINT64_MAX / 2 || dataSize > UINT64_MAX / 2 - kHeaderSize - tableSize) return std::nullopt;
  return kHeaderSize + tableSize + dataSize;
}

// Takes the table path whatever the CPU offers, so its result can be compared with that of
// crc32c().
uint32_t bundle_format::crc32cPortable(std::string_view bytes) {
  return crc32cTable(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Builds the table and the data section side by side, then puts the header in front once their
// sizes are known. Name and type lengths are stored in 16 bits, so each must be at most 65535
// bytes. An item that names a main asset must come after it, or open() refuses the bundle.
std::string bundle_format::write(const std::vector<Item>& items) {
  std::string table, data;
  for (const auto& it : items) {
    wr16(table, uint16_t(it.name.size()));
    table += it.name;
    wr16(table, uint16_t(it.typeName.size()));
    table += it.typeName;
    wr32(table, it.mainIndex < 0 ? kNoMain : uint32_t(it.mainIndex));
    // The offset is the size of the data before this item is appended. Items of 5 and 3 bytes get
    // offsets 0 and 5, both counted from the start of the data section.
    wr64(table, data.size());
    wr64(table, it.bytes.size());
    wr32(table, crc32c(it.bytes));
    data += it.bytes;
  }
  std::string out(kMagic, 8);
  wr32(out, kVersion);
  wr32(out, uint32_t(items.size()));
  wr64(out, table.size());
  wr64(out, data.size());
  wr32(out, crc32c(table));
  // At this point out holds exactly the 36 header bytes before this field, including the table's
  // checksum. Appending the table any earlier would change what is summed, and open() would reject
  // the header.
  wr32(out, crc32c(out));
  out += table;
  out += data;
  return out;
}

// ---- bundles ------------------------------------------------------------------------------------

AssetBundle::AssetBundle() = default;
// Defined here, where Source is a complete type, because the unique_ptr that holds it needs the
// full type to delete it.
AssetBundle::~AssetBundle() = default;

BundleOpenResult AssetBundle::openFile(const fs::path& path, std::string name) {
  if (name.empty()) name = path.filename().string();
  return openFileAt(path, 0, std::move(name));
}

// The bundle may sit inside a larger file: it begins at offset and must run to the end of that
// file.
BundleOpenResult AssetBundle::openFileAt(const fs::path& path, uint64_t offset, std::string name) {
  auto src = std::make_unique<FileSource>();
  // The descriptor belongs to src from here on, so each early return below closes it.
  src->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (src->fd < 0 || ::fstat(src->fd, &st) != 0 || !S_ISREG(st.st_mode))
    return rx::Error::invalidOperation("Cannot open AssetBundle " + path.string() + ": " +
                                       (src->fd < 0 ? std::strerror(errno) : "not a regular file"));
  // Must come before the subtraction below, which would wrap for an offset past the end. A file of
  // 1000 bytes with offset 200 leaves a bundle of 800.
  if (uint64_t(st.st_size) < offset)
    return rx::Error::invalidData("Invalid AssetBundle " + name + ": truncated: the file ends before the bundle");
  src->start = offset;
  src->bytes = uint64_t(st.st_size) - offset;
  return open(std::move(src), std::move(name));
}

BundleOpenResult AssetBundle::openMemory(std::string bytes, std::string name) {
  auto src = std::make_unique<MemorySource>();
  src->bytes = std::move(bytes);
  return open(std::move(src), std::move(name));
}

// Checks from the outside in: length, magic, header checksum, version, sizes, table checksum, then
// each entry. Later steps rely on the earlier ones, so the order matters. The data section is not
// read here; damage there shows up in readAssetBytes().
BundleOpenResult AssetBundle::open(std::unique_ptr<Source> source, std::string name) {
  using namespace bundle_format;
  auto bad = [&](const std::string& why) { return rx::Error::invalidData("Invalid AssetBundle " + name + ": " + why); };
  const uint64_t fileSize = source->size();
  if (fileSize < kHeaderSize)
    return bad("truncated: " + std::to_string(fileSize) + " bytes, the header alone needs " +
               std::to_string(kHeaderSize));
  std::string header(kHeaderSize, '\0');
  if (auto r = source->read(0, kHeaderSize, header.data()); !r) return bad(r.message());
  auto h = reinterpret_cast<const unsigned char*>(header.data());
  // Tested before the checksum so that a file of another kind is reported as such and not as a
  // damaged bundle.
  if (std::memcmp(h, kMagic, 8) != 0) return bad("not a bundle file (bad magic)");
  if (rd32(h + 36) != crc32c(std::string_view(header).substr(0, 36))) return bad("header checksum mismatch");
  uint32_t version = rd32(h + 8);
  if (version != kVersion) return bad("unsupported format version " + std::to_string(version));
  uint32_t count = rd32(h + 12);
  uint64_t tableSize = rd64(h + 16), dataSize = rd64(h + 24);
  // Each size is compared with the file on its own first, so a huge value is caught before the sum
  // is tested. This also bounds the memory taken for the table below.
  if (tableSize > fileSize || dataSize > fileSize || kHeaderSize + tableSize + dataSize > fileSize)
    return bad("truncated: " + std::to_string(fileSize) + " bytes, the header announces " +
               std::to_string(kHeaderSize + tableSize + dataSize));
  if (kHeaderSize + tableSize + dataSize < fileSize)
    return bad(std::to_string(fileSize - kHeaderSize - tableSize - dataSize) + " bytes after the data section");
  std::string table(size_t(tableSize), '\0');
  if (auto r = source->read(kHeaderSize, size_t(tableSize), table.data()); !r) return bad(r.message());
  if (rd32(h + 32) != crc32c(table)) return bad("table checksum mismatch");

  auto bundle = std::make_shared<AssetBundle>();
  bundle->setName(name);
  auto t = reinterpret_cast<const unsigned char*>(table.data());
  size_t pos = 0;
  // Compares with what remains instead of adding to pos. pos moves only over bytes already
  // checked, so it never passes the table's end and the subtraction cannot wrap.
  auto need = [&](size_t n) { return n <= table.size() - pos; };
  for (uint32_t i = 0; i < count; ++i) {
    AssetInfo a;
    std::string entry = "table entry " + std::to_string(i);
    if (!need(2)) return bad(entry + " is cut short");
    size_t n = rd16(t + pos);
    pos += 2;
    // Covers the name and the two-byte type length that follows it.
    if (!need(n + 2)) return bad(entry + " is cut short");
    a.name.assign(table, pos, n);
    pos += n;
    n = rd16(t + pos);
    pos += 2;
    // The 24 bytes are the fixed tail of an entry: main index 4, offset 8, size 8 and checksum 4.
    if (!need(n + 24)) return bad(entry + " is cut short");
    a.typeName.assign(table, pos, n);
    pos += n;
    uint32_t main = rd32(t + pos);
    a.offset = rd64(t + pos + 4);
    a.size = rd64(t + pos + 12);
    a.crc = rd32(t + pos + 20);
    pos += 24;
    if (a.name.empty() || a.typeName.empty()) return bad(entry + " has an empty name or type");
    if (a.offset > dataSize || a.size > dataSize - a.offset)
      return bad("asset " + a.name + " lies outside the data section");
    if (main != kNoMain) {
      // A main asset must be an earlier entry, which also makes the lookup in table_ valid, and it
      // must not be a sub-asset itself. So sheets are one level deep and sub-assets always follow
      // their main asset; loadAssetWithSubAssets counts on that.
      if (main >= i || bundle->table_[main].mainIndex >= 0)
        return bad("asset " + a.name + " names an invalid main asset");
      a.mainIndex = int32_t(main);
    }
    bundle->table_.push_back(std::move(a));
  }
  if (pos != table.size()) return bad(std::to_string(table.size() - pos) + " unused bytes at the end of the table");
  for (size_t i = 0; i < bundle->table_.size(); ++i) {
    const AssetInfo& a = bundle->table_[i];
    std::string full = engine::text::lower(a.name);
    // Keys are lower case, and names that share a key share a list. "UI/Login.prefab" is found as
    // "ui/login.prefab" and as "login"; sub-assets get no short key.
    bundle->byName_[full].push_back(i);
    std::string brief = engine::text::lower(shortName(a.name));
    if (brief != full && a.mainIndex < 0) bundle->byName_[brief].push_back(i);
  }
  bundle->dataStart_ = kHeaderSize + tableSize;
  // The bundle takes the source only after every check has passed; on a failure the source is
  // dropped with the local variable.
  bundle->source_ = std::move(source);
  return bundle;
}

std::vector<std::string> AssetBundle::getAllAssetNames() const {
  std::vector<std::string> out;
  for (const auto& a : table_)
    if (a.mainIndex < 0) out.push_back(a.name);
  return out;
}

// Looks only at the name index, which unload() leaves in place, so the answer does not say whether
// the asset can still be loaded.
bool AssetBundle::contains(std::string_view name) const { return byName_.count(engine::text::lower(name)) > 0; }

int32_t AssetBundle::find(std::string_view name, const TypeInfo* type) const {
  auto it = byName_.find(engine::text::lower(name));
  if (it == byName_.end()) return -1;
  // Full names first: they come before short names in the list only when added first, so look
  // for an exact full match, then any.
  for (int pass = 0; pass < 2; ++pass) {
    // Take entry 0 "a/Login.prefab" and entry 1 "Login": the key "login" lists 0, then 1. The
    // first pass skips 0, whose full name differs, and returns 1; entry 0 is chosen only if the
    // wanted type rules out 1.
    for (size_t i : it->second) {
      const AssetInfo& a = table_[i];
      if (pass == 0 && engine::text::lower(a.name) != it->first) continue;
      if (!type || type == &Object::staticType()) return int32_t(i);
      const TypeInfo* t = typeByName(a.typeName);
      // An entry whose type name is unknown matches only a search without a type or for Object.
      if (t && t->isA(*type)) return int32_t(i);
    }
  }
  return -1;
}

// Reads from the source and verifies the checksum on every call; nothing is cached at this level.
Result<std::string> AssetBundle::readAssetBytes(size_t index) const {
  if (unloaded_ || !source_) {
    return engine::Error::invalidOperation("the bundle is unloaded");
  }
  if (index >= table_.size()) {
    return engine::Error::notFound("no asset " + std::to_string(index));
  }
  const AssetInfo& a = table_[index];
  std::string bytes(size_t(a.size), '\0');
  if (auto r = source_->read(dataStart_ + a.offset, bytes.size(), bytes.data()); !r) {
    return engine::Error::io("asset " + a.name + ": " + r.message());
  }
  if (bundle_format::crc32c(bytes) != a.crc) {
    return engine::Error::invalidData("asset " + a.name + " is damaged (checksum mismatch)");
  }
  return bytes;
}

// Returns the cached object or builds it, so repeated loads give the same pointer. The bundle
// keeps ownership. The index must be within the table, as it is used here before readAssetBytes()
// checks it. A failure is not cached, so the next call tries again.
Result<Object*> AssetBundle::loadIndex(size_t index) {
  auto done = loaded_.find(index);
  if (done != loaded_.end()) return done->second.get();
  const AssetInfo& a = table_[index];
  auto bytes = readAssetBytes(index);
  if (!bytes) return bytes.error();
  const TypeInfo* type = typeByName(a.typeName);
  // A main asset is named by its short name, while a sub-asset keeps its table name unchanged.
  std::string objectName(a.mainIndex < 0 ? shortName(a.name) : std::string_view(a.name));
  std::unique_ptr<Object> object;
  std::string why;
  if (type == &AssetBundleManifest::staticType()) {
    auto manifest = AssetBundleManifest::parse(objectName, *bytes);
    if (manifest)
      object = std::move(*manifest);
    else
      why = manifest.message();
  } else if (a.mainIndex >= 0 && type == &Sprite::staticType()) {
    // A sprite of a sheet: its rectangle here, the image in its main asset.
    if (bytes->size() != 16) {
      why = "sheet sprite data is not 16 bytes";
    } else {
      // Each sprite reads the sheet's image for itself and then takes those bytes over, so it does
      // not depend on the main asset being loaded.
      auto main = readAssetBytes(size_t(a.mainIndex));
      auto png = main ? readPngHeader(*main) : Result<PngInfo>(main.error());
      if (png) {
        auto p = reinterpret_cast<const unsigned char*>(bytes->data());
        // The four values are little-endian signed integers; going through int32_t keeps negative
        // ones negative.
        Rect r{float(int32_t(rd32(p))), float(int32_t(rd32(p + 4))), float(int32_t(rd32(p + 8))),
               float(int32_t(rd32(p + 12)))};
        object = std::make_unique<Sprite>(objectName, png->width, png->height, r, std::move(*main));
      } else {
        why = png.message();
      }
    }
  } else if (type) {
    auto made = makeAsset(*type, objectName, std::move(*bytes));
    if (made)
      object = std::move(*made);
    else
      why = made.message();
  } else {
    why = "unknown asset type " + a.typeName;
  }
  if (!object) return engine::Error::invalidData("asset " + a.name + ": " + why);
  // Taken before the move below, which leaves object empty.
  Object* raw = object.get();
  loaded_.emplace(index, std::move(object));
  return raw;
}

// An unloaded bundle, an unknown name and a failed load all give null, but only the failed load is
// logged.
Object* AssetBundle::loadAsset(std::string_view name, const TypeInfo* type) {
  if (unloaded_) return nullptr;
  int32_t i = find(name, type);
  if (i < 0) return nullptr;
  auto o = loadIndex(size_t(i));
  if (!o) {
    Log::error("AssetBundle " + this->name() + ": " + o.message());
    return nullptr;
  }
  return *o;
}

std::vector<Object*> AssetBundle::loadAssetWithSubAssets(std::string_view name, const TypeInfo* type) {
  std::vector<Object*> out;
  if (unloaded_) return out;
  int32_t main = find(name, nullptr);
  // A name that selects a sub-asset stands for its sheet.
  if (main >= 0 && table_[size_t(main)].mainIndex >= 0) main = table_[size_t(main)].mainIndex;
  if (main < 0) return out;
  // The type filter applies to the main asset as well, so asking for sprites leaves out a sheet
  // whose own type does not fit.
  auto fits = [&](size_t i) {
    if (!type || type == &Object::staticType()) return true;
    const TypeInfo* t = typeByName(table_[i].typeName);
    return t && t->isA(*type);
  };
  // Starting at the main asset is enough, because open() accepts sub-assets only after it. An
  // entry that fails to load is logged and skipped, and the rest are still returned.
  for (size_t i = size_t(main); i < table_.size(); ++i) {
    if (i != size_t(main) && table_[i].mainIndex != main) continue;
    if (!fits(i)) continue;
    if (auto o = loadIndex(i))
      out.push_back(*o);
    else
      Log::error("AssetBundle " + this->name() + ": " + o.message());
  }
  return out;
}

std::vector<Object*> AssetBundle::loadAllAssets(const TypeInfo* type) {
  std::vector<Object*> out;
  for (size_t i = 0; i < table_.size() && !unloaded_; ++i) {
    const TypeInfo* t = typeByName(table_[i].typeName);
    if (type && type != &Object::staticType() && !(t && t->isA(*type))) continue;
    if (auto o = loadIndex(i))
      out.push_back(*o);
    else
      Log::error("AssetBundle " + name() + ": " + o.message());
  }
  return out;
}

rx::Observable<Object*> AssetBundle::loadAssetAsync(std::string_view name, const TypeInfo* type) {
  // The shared pointer keeps the bundle alive until the posted task has run. The name is copied
  // for the same reason: the caller's view may be gone by then.
  auto self = shared_from_this();
  return rx::Observable<Object*>([self, name = std::string(name), type](rx::Observer<Object*> o) {
    rx::MainThreadScheduler::post([self, name, type, o] {
      // The Disposable returned below is empty and does not withdraw the posted task, so a
      // subscription that ended meanwhile is caught here, before any loading.
      if (o.isStopped()) return;
      if (self->unloaded_)
        return o.onError(rx::Error::invalidOperation("AssetBundle " + self->name() + " is unloaded."));
      int32_t i = self->find(name, type);
      if (i < 0) {
        // A missing name is not an error: the observer gets null and then completion. Only an
        // unloaded bundle or a failed load ends in onError.
        o.onNext(nullptr);
        return o.onCompleted();
      }
      auto obj = self->loadIndex(size_t(i));
      if (!obj) return o.onError(rx::Error::invalidData("AssetBundle " + self->name() + ": " + obj.message()));
      o.onNext(*obj);
      o.onCompleted();
    });
    return rx::Disposable{};
  });
}

rx::Observable<Object*> AssetBundle::loadAssetWithSubAssetsAsync(std::string_view name, const TypeInfo* type) {
  auto self = shared_from_this();
  return rx::Observable<Object*>([self, name = std::string(name), type](rx::Observer<Object*> o) {
    rx::MainThreadScheduler::post([self, name, type, o] {
      if (o.isStopped()) return;
      if (self->unloaded_)
        return o.onError(rx::Error::invalidOperation("AssetBundle " + self->name() + " is unloaded."));
      int32_t main = self->find(name, nullptr);
      if (main >= 0 && self->table_[size_t(main)].mainIndex >= 0) main = self->table_[size_t(main)].mainIndex;
      if (main >= 0) {
        for (size_t i = size_t(main); i < self->table_.size(); ++i) {
          const AssetInfo& a = self->table_[i];
          if (i != size_t(main) && a.mainIndex != main) continue;
          const TypeInfo* t = typeByName(a.typeName);
          if (type && type != &Object::staticType() && !(t && t->isA(*type))) continue;
          auto obj = self->loadIndex(i);
          // The first failure ends the sequence, although assets before it have already been
          // delivered. The synchronous version logs the failure and goes on.
          if (!obj) return o.onError(rx::Error::invalidData("AssetBundle " + self->name() + ": " + obj.message()));
          o.onNext(*obj);
          // The observer may stop from within onNext, for example after the first value; the
          // remaining assets are then not loaded.
          if (o.isStopped()) return;
        }
      }
      o.onCompleted();
    });
    return rx::Disposable{};
  });
}

void AssetBundle::unload(bool unloadAllLoadedAssets) {
  // Only the first call counts: a later one with the other flag changes nothing for assets already
  // detached or destroyed.
  if (unloaded_) return;
  unloaded_ = true;
  source_.reset();
  // The objects are moved out first, so when they are destroyed at the end of the call the bundle
  // is already marked unloaded and its cache is empty. Pointers handed out earlier dangle after
  // that unless the assets were detached.
  auto loaded = std::move(loaded_);
  loaded_.clear();
  if (!unloadAllLoadedAssets)
    for (auto& [i, o] : loaded) detached().push_back(std::move(o));
}

size_t AssetBundle::destroyDetachedAssets(bool all) {
  auto& d = detached();
  size_t n = 0;
  // Removed objects are gathered here and destroyed on return, after the loop, so their
  // destructors cannot disturb the list while it is being walked.
  std::vector<std::unique_ptr<Object>> doomed;
  for (auto it = d.begin(); it != d.end();) {
    // The object's own liveness record is the only owner when no Ref points at it.
    if (all || (*it)->liveness().use_count() == 1) {
      doomed.push_back(std::move(*it));
      it = d.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

}  // namespace engine

// ---- bundles opened for scripts ----------------------------------------------------------------

namespace engine {
namespace {

std::vector<std::shared_ptr<AssetBundle>>& scriptBundles() {
  static std::vector<std::shared_ptr<AssetBundle>> list;
  return list;
}

// Turns an open result into a plain pointer for scripts. The list holds the ownership, so the
// pointer stays valid until unloadLoaded() or unloadAllLoaded() takes the bundle out.
AssetBundle* keepOpened(BundleOpenResult opened, std::string_view what) {
  if (!opened.ok()) {
    Log::error("AssetBundle " + std::string(what) + " could not be opened: " + opened.message());
    return nullptr;
  }
  scriptBundles().push_back(*opened);
  return opened->get();
}

}  // namespace

AssetBundle* AssetBundle::loadFromFile(const std::filesystem::path& path) {
  return keepOpened(openFile(path), "'" + path.string() + "'");
}

AssetBundle* AssetBundle::loadFromMemory(std::string bytes, std::string name) {
  // Copied before name is moved into openMemory(), since the message is needed after that.
  std::string what = "'" + name + "'";
  return keepOpened(openMemory(std::move(bytes), std::move(name)), what);
}

std::vector<AssetBundle*> AssetBundle::getAllLoadedAssetBundles() {
  std::vector<AssetBundle*> out;
  for (auto& b : scriptBundles()) out.push_back(b.get());
  return out;
}

// The pointer must refer to a living bundle. One that is not in the script list is still unloaded,
// but its ownership stays where it was.
void AssetBundle::unloadLoaded(AssetBundle* bundle, bool unloadAllLoadedAssets) {
  if (!bundle) return;
  // Held here until the end of the call, so the bundle outlives its own unload().
  std::shared_ptr<AssetBundle> keep;
  auto& list = scriptBundles();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == bundle) {
      keep = std::move(*it);
      list.erase(it);
      // The erase has invalidated the iterator, so the loop must end here.
      break;
    }
  bundle->unload(unloadAllLoadedAssets);
}

void AssetBundle::unloadAllLoaded(bool unloadAllLoadedAssets) {
  // The list is taken over whole, so the script list is already empty while the bundles unload.
  // The local copy keeps each one alive until the function returns.
  auto list = std::move(scriptBundles());
  scriptBundles().clear();
  for (auto& b : list) b->unload(unloadAllLoadedAssets);
}

}  // namespace engine
