#pragma once
// Shared bundle fetches and counted references. A BundleCache stands for one bundle in the
// loader's registry: every reference requested on it raises its count until the reference is
// released (disposed, destroyed, failed or cancelled before the bundle arrived). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/bundles/Bundle.h"
#include "engine/rx/Rx.h"

namespace halvorn {

// A held bundle. Dispose() runs the release action once; destroying the last copy of the
// reference disposes it too, so a dropped reference never pins its bundle.
class BundleReference {
 public:
  BundleReference(std::shared_ptr<engine::AssetBundle> bundle, std::function<void()> release);
  ~BundleReference();
  BundleReference(const BundleReference&) = delete;
  BundleReference& operator=(const BundleReference&) = delete;

  const std::shared_ptr<engine::AssetBundle>& Bundle() const { return bundle_; }
  void Dispose();
  bool IsDisposed() const { return release_.isDisposed(); }

 private:
  std::shared_ptr<engine::AssetBundle> bundle_;
  engine::rx::Disposable release_;
};

using BundleReferencePtr = std::shared_ptr<BundleReference>;

class BundleCache : public std::enable_shared_from_this<BundleCache> {
 public:
  explicit BundleCache(std::string name);

  const std::string& Name() const { return name_; }
  int32_t RefCount() const { return refCount_; }
  bool HasBundle() const { return subject_.isCompleted() && subject_.value().has_value(); }

  // The fetch feeds these.
  void OnNext(const std::shared_ptr<engine::AssetBundle>& bundle) const { subject_.onNext(bundle); }
  void OnError(const engine::rx::Error& e) const { subject_.onError(e); }
  void OnCompleted() const { subject_.onCompleted(); }
  void Dispose() const { subject_.dispose(); }

  // One reference once the bundle is there (at once when it already is); the fetch's error
  // otherwise. Completes without a value when the fetch ended without a bundle.
  engine::rx::Observable<BundleReferencePtr> GetReference();

 private:
  std::string name_;
  int32_t refCount_ = 0;
  engine::rx::AsyncSubject<std::shared_ptr<engine::AssetBundle>> subject_;
};

}  // namespace halvorn
