// content: makes what a game ships and what its update server publishes, from its content folder.
//
//   content package --content DIR --out DIR --version 1.0.3.12.2 [--platform Android]
//                   [--channel 1] [--pack-size MiB] [--date "yyyy-MM-dd HH-mm-ss ffff"]
//       the packaged files the installer reads: the script pack, the numbered bundle packs, their
//       two lists and Resources/ (with the start-up configuration carrying the version numbers).
//   content update  --content DIR --base PACKAGED_OR_TREE --tree DIR --version 1.0.3.13.2
//                   [--platform Android] [--channel 1] [--date ...] [--down TEXT]
//                   [--res-host H --secret-id ID --secret-key-env VAR] [--upload-url URL]
//       makes or extends the static update tree for a newer version against an older package or
//       tree. The secret key is read from the environment variable named by --secret-key-env,
//       never from the command line, where other users of the machine could read it.
//
// Exit codes: 0 done, 1 the work failed (nothing was written), 2 the command line is wrong.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ContentTool.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: content package --content DIR --out DIR --version A.B.C.D.E [--platform NAME]\n"
               "                       [--channel N] [--pack-size MiB] [--date \"yyyy-MM-dd HH-mm-ss ffff\"]\n"
               "       content update  --content DIR --base PACKAGED_OR_TREE --tree DIR --version A.B.C.D.E\n"
               "                       [--platform NAME] [--channel N] [--date TEXT] [--down TEXT]\n"
               "                       [--res-host HOST --secret-id ID --secret-key-env VAR] [--upload-url URL]\n");
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "content: %s\n", what.c_str());
  return 1;
}

// A progress line whenever a stage passes another tenth, and at its end.
content::Progress printer() {
  auto last = std::make_shared<std::map<std::string, int64_t>>();
  return [last](std::string_view stage, int64_t done, int64_t total) {
    if (total <= 0) return;
    int64_t tenth = done * 10 / total;
    auto [it, fresh] = last->emplace(std::string(stage), -1);
    if (tenth == it->second && done != total) return;
    if (done == total && it->second == 10) return;
    it->second = tenth;
    std::fprintf(stderr, "content: %.*s %lld/%lld\n", int(stage.size()), stage.data(), static_cast<long long>(done),
                 static_cast<long long>(total));
  };
}

bool parseInt(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoll(text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command != "package" && command != "update") return usage();
  static const std::vector<std::string> known = {
      "--content", "--out",  "--version",  "--platform",  "--channel",        "--pack-size",  "--date",
      "--base",    "--tree", "--res-host", "--secret-id", "--secret-key-env", "--upload-url", "--down"};
  std::map<std::string, std::string> args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (std::find(known.begin(), known.end(), a) == known.end() || i + 1 >= argc) return usage();
    args[a] = argv[++i];
  }
  auto get = [&](const char* k, std::string fallback = {}) {
    auto it = args.find(k);
    return it == args.end() ? fallback : it->second;
  };
  int64_t channel = 1;
  if (args.count("--channel") && (!parseInt(args["--channel"], channel) || channel < 1))
    return fail("--channel takes a number of 1 or more");

  if (command == "package") {
    for (const char* k :
         {"--base", "--tree", "--res-host", "--secret-id", "--secret-key-env", "--upload-url", "--down"})
      if (args.count(k)) return usage();
    if (!args.count("--content") || !args.count("--out") || !args.count("--version")) return usage();
    content::PackageOptions o;
    o.content = get("--content");
    o.out = get("--out");
    o.version = get("--version");
    o.platform = get("--platform", o.platform);
    o.channel = int(channel);
    o.dateTime = get("--date");
    if (args.count("--pack-size")) {
      int64_t mib = 0;
      if (!parseInt(args["--pack-size"], mib) || mib < 1) return fail("--pack-size takes a number of MiB, 1 or more");
      o.bundlePackBytes = mib << 20;
    }
    o.progress = printer();
    auto s = content::makePackage(o);
    if (!s) return fail(s.message());
    for (const auto& note : s->notes) std::fprintf(stderr, "content: note: %s\n", note.c_str());
    std::fprintf(stderr, "content: packaged %lld scripts and %lld bundles (%zu packs, version folder %s) into %s\n",
                 static_cast<long long>(s->scriptFiles), static_cast<long long>(s->bundleFiles), s->packs.size(),
                 s->versionFolder.c_str(), s->out.string().c_str());
    return 0;
  }

  if (args.count("--pack-size")) return usage();
  if (!args.count("--content") || !args.count("--base") || !args.count("--tree") || !args.count("--version"))
    return usage();
  content::UpdateOptions o;
  o.content = get("--content");
  o.base = get("--base");
  o.tree = get("--tree");
  o.version = get("--version");
  o.platform = get("--platform", o.platform);
  o.channel = int(channel);
  o.dateTime = get("--date");
  o.down = get("--down");
  o.uploadUrl = get("--upload-url");
  o.resHost = get("--res-host");
  o.secretId = get("--secret-id");
  if (args.count("--secret-key-env")) {
    const std::string var = args["--secret-key-env"];
    const char* key = std::getenv(var.c_str());
    if (!key || !*key) return fail("the environment variable " + var + " (--secret-key-env) is not set");
    o.secretKey = key;
  }
  if (!o.resHost.empty() || !o.secretId.empty() || !o.secretKey.empty())
    if (o.resHost.empty() || o.secretId.empty() || o.secretKey.empty())
      return fail("--res-host, --secret-id and --secret-key-env go together");
  o.progress = printer();
  auto s = content::makeUpdate(o);
  if (!s) return fail(s.message());
  std::fprintf(stderr,
               "content: version folder %s against %s: %lld scripts and %lld bundles changed, %lld and %lld deleted, "
               "%lld unchanged, in %s\n",
               s->versionFolder.c_str(), s->baseVersion.empty() ? "the base" : s->baseVersion.c_str(),
               static_cast<long long>(s->changedScripts), static_cast<long long>(s->changedBundles),
               static_cast<long long>(s->deletedScripts), static_cast<long long>(s->deletedBundles),
               static_cast<long long>(s->unchanged), s->tree.string().c_str());
  return 0;
}
