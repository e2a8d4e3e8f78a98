#pragma once
// Stream operations the host adds to the engine's observable streams (engine/rx/Rx.h).
#include <utility>

#include "engine/rx/Rx.h"

namespace halvorn::RxExtensions {

// The first value of `operation` for which `predicate` holds, then completion; completion alone
// when the operation completes first. The operation is cancelled once the value is delivered. An
// error of the operation, or one thrown by the predicate, becomes the error of the result.
template <class T, class P>
engine::rx::Observable<T> FirstOrEmpty(const engine::rx::Observable<T>& operation, P predicate) {
  return engine::rx::Observable<T>([src = operation, predicate = std::move(predicate)](engine::rx::Observer<T> o) {
    return src.subscribe(
        [o, predicate](const T& v) {
          if (o.isStopped() || !predicate(v)) return;
          o.onNext(v);
          o.onCompleted();
        },
        [o](const engine::rx::Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
  });
}

// Without a predicate: the first value, if any.
template <class T>
engine::rx::Observable<T> FirstOrEmpty(const engine::rx::Observable<T>& operation) {
  return FirstOrEmpty(operation, [](const T&) { return true; });
}

}  // namespace halvorn::RxExtensions
