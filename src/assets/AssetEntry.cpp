/*
 * Turns bundle and asset names into normalized load requests and runs such a request against an
 * opened bundle. Create lower-cases the bundle name, fills in defaults and returns either an entry
 * or an argument error; LoadFrom later picks the bundle call from the load method. Failures travel
 * as returned values or through the stream, and ToError gives the not-found type that same form.
 */
#include "assets/AssetEntry.h"
#include "engine/core/Text.h"

#include <cctype>

namespace halvorn {
using engine::rx::Error;
using engine::rx::Observable;

std::string LoadMethodName(LoadMethod method) {
  switch (method) {
    case LoadMethod::Single: return "Single";
    case LoadMethod::Multi: return "Multi";
  }
  // Reached only by a value cast from outside the enumeration: 7 gives "7".
  return std::to_string(static_cast<int32_t>(method));
}

Error UnknownLoadMethod(LoadMethod method) { return Error::argument("Unknown LoadMethod. " + LoadMethodName(method)); }

std::string NormBundleName(std::string_view bundleName) { return engine::text::lower(bundleName); }

std::string DefaultAssetName(std::string_view normBundleName) {
  size_t cut = normBundleName.find_last_of("/\\");
  // "ui/icons/home" has its last separator at index 8, so the result is "home". A name that ends
  // in a separator gives an empty string.
  return std::string(cut == std::string_view::npos ? normBundleName : normBundleName.substr(cut + 1));
}

engine::Result<BundleEntry, Error> BundleEntry::Create(std::string_view bundleName) {
  if (bundleName.empty()) return Error::argumentMissing("bundleName");
  return BundleEntry{NormBundleName(bundleName)};
}

engine::Result<AssetEntry, Error> AssetEntry::Create(std::string_view bundleName, std::string_view assetName,
                                                     const engine::TypeInfo* assetType, LoadMethod method) {
  auto bundle = BundleEntry::Create(bundleName);
  if (!bundle) return bundle.error();
  AssetEntry e;
  e.Bundle = std::move(*bundle);
  // The default is cut from the normalized name and is therefore lower-case, while a name given by
  // the caller keeps its case.
  e.AssetName = assetName.empty() ? DefaultAssetName(e.Bundle.NormName) : std::string(assetName);
  e.AssetType = assetType ? assetType : &engine::Object::staticType();
  e.Method = method;
  return e;
}

std::string AssetEntry::ToString() const {
  return Bundle.NormName + "<" + std::string(AssetType ? AssetType->name : "Object") + ">" + AssetName;
}

Observable<engine::Object*> AssetEntry::LoadFrom(std::shared_ptr<engine::AssetBundle> bundle) const {
  // The stream may be subscribed after this entry is gone, so the lambda holds its own copy and a
  // share in the bundle.
  AssetEntry self = *this;
  return engine::rx::defer([self, bundle]() -> Observable<engine::Object*> {
    if (!bundle) return engine::rx::throwError<engine::Object*>(Error::argumentMissing("bundle"));
    switch (self.Method) {
      case LoadMethod::Single: return bundle->loadAssetAsync(self.AssetName, self.AssetType);
      case LoadMethod::Multi: return bundle->loadAssetWithSubAssetsAsync(self.AssetName, self.AssetType);
    }
    return engine::rx::throwError<engine::Object*>(UnknownLoadMethod(self.Method));
  });
}

AssetNotFoundException::AssetNotFoundException(const AssetEntry& entry)
    : Asset(entry), Bundle(entry.Bundle), Message("Asset not found. " + entry.ToString()) {}

// Asset stays empty here, which tells a missing bundle from a missing asset.
AssetNotFoundException::AssetNotFoundException(const BundleEntry& bundle)
    : Bundle(bundle), Message("AssetBundle not found. " + bundle.NormName) {}

Error AssetNotFoundException::ToError() const { return Error::loader("AssetNotFoundException", Message); }

}  // namespace halvorn
