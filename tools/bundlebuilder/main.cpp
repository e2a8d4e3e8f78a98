// bundlebuilder: turns a folder of asset files into bundles, the manifest bundle and the asset
// list (see src/engine/bundles/BundleBuilder.h for how files are grouped, docs/formats.md for the
// files written).
//
//   bundlebuilder [--manifest NAME] [--hash-names] [--asset-list NAME] <input folder> <output folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/bundles/BundleBuilder.h"

namespace {

// Returns 2, the exit code for a bad command line and for --help; a failure while planning or
// building gives 1.
int usage() {
  std::fprintf(stderr,
               "usage: bundlebuilder [--manifest NAME] [--hash-names] [--asset-list NAME] <input> <output>\n"
               "  --manifest NAME    file name of the manifest bundle (default Android)\n"
               "  --hash-names       append _<32-digit hash> to every bundle's file name\n"
               "  --asset-list NAME  file name of the asset list (default assetlist)\n");
  return 2;
}

}  // namespace

// Options may stand before, between or after the two folders. Nothing is planned or built until
// the whole command line has been checked.
int main(int argc, char** argv) {
  engine::BundleBuildOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--hash-names") {
      options.hashSuffix = true;
    } else if ((a == "--manifest" || a == "--asset-list") && i + 1 < argc) {
      (a == "--manifest" ? options.manifestName : options.assetListName) = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return usage();
    } else if (!a.empty() && a[0] == '-') {
      // Also reached when --manifest or --asset-list is the last argument, because the branch
      // above needs a value after it.
      std::fprintf(stderr, "bundlebuilder: unknown option %s\n", a.c_str());
      return usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usage();
  // Each must be a single file name: "a/b", ".", ".." and an empty text end the run with 2.
  // Pointers let one loop check both options.
  for (const std::string* name : {&options.manifestName, &options.assetListName})
    if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") {
      std::fprintf(stderr, "bundlebuilder: invalid file name \"%s\"\n", name->c_str());
      return 2;
    }
  options.input = positional[0];
  options.output = positional[1];

  // The grouping is decided from the input folder alone; buildBundles then gets that plan together
  // with the options.
  auto plan = engine::planBundles(options.input);
  if (!plan) {
    std::fprintf(stderr, "bundlebuilder: %s\n", plan.message().c_str());
    return 1;
  }
  auto result = engine::buildBundles(*plan, options);
  if (!result) {
    std::fprintf(stderr, "bundlebuilder: %s\n", result.message().c_str());
    return 1;
  }
  // Results go to standard output and errors to standard error, so the list can be piped on.
  for (const auto& b : result->bundles)
    std::printf("%s %s %zu assets\n", b.hash.toString().c_str(), b.actualName.c_str(), b.assetCount);
  std::printf("manifest %s\nasset list %s\n", result->manifestPath.string().c_str(),
              result->assetListPath.string().c_str());
  return 0;
}
