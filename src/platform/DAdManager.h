#pragma once
// The reward-advertising surface of the scripts. No advertising provider is connected: it hands
// out ids and delivers the reports queued with AddCallback, on the main thread, in the next frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "base/Singletons.h"

namespace halvorn {

class DAdManager : public MonoNewSingleton<DAdManager> {
  ENGINE_OBJECT(DAdManager, HalvornBehaviour)

 public:
  enum class AdState : int32_t {
    Loading = 0,
    Loaded = 1,
    FailedToLoad = 2,
    Opening = 3,
    FailedToShow = 4,
    EarnedReward = 5,
    Closed = 6,
    Canceled = 7,
    Inited = 20,
  };

  using AdCallback = std::function<void(int32_t)>;   // called with the state's number
  using AdInitCallback = std::function<void(bool)>;  // called with true
  // What a script function receives: a boolean for Inited, the state's number for the others.
  using AdCallbackValue = std::variant<bool, int32_t>;
  using AdScriptCallback = std::function<void(AdCallbackValue)>;

  struct AdInfo {
    int32_t Id = 0;
    std::string AdUnitId;
    AdState State = AdState::Loading;
    AdCallback Callback;
    AdInitCallback InitCallback;
  };

  DAdManager() = default;

  // Not read by the service; kept for the scripts.
  bool CacheRewardAd = true;

  // Hands out the next id (the first is 1). Nothing is loaded and the callback is not called.
  int32_t LoadRewardAd(const std::string& adUnitId, AdCallback callback);
  bool IsRewardAdLoaded(int32_t id) const;
  bool IsAnyRewardAdLoaded() const;
  void ShowRewardAd(int32_t /*id*/) {}
  void ShowAnyRewardAd(AdCallback /*callback*/) {}
  void Init(AdInitCallback /*callback*/) {}
  void MoPubInit(const std::string& /*adUnitId*/) {}
  void RemoveAd(int32_t id);

  // Queues a report for the next frame: `callback` is called with the state's number.
  void AddCallback(AdState state, AdCallback callback);
  // Queues a report for the next frame: `callback` is called with true (meant for Inited).
  void AddCallback(AdState state, AdInitCallback callback);
  // The form for script functions, which cannot pick between the two above: with Inited the
  // function becomes the init callback (called with true), with any other state the callback
  // (called with the state's number).
  void AddCallback(AdState state, AdScriptCallback callback);

  // The state's name ("Closed"), or its number for a value that has none.
  static std::string AdStateName(AdState state);

  // Last id handed out (0 before the first).
  static inline int32_t s_adId = 0;
  std::map<int32_t, AdInfo> loadingRewardDic;  // never filled: nothing is loaded
  std::deque<AdInfo> toCallbackQueue;

 protected:
  void update() override;
};

}  // namespace halvorn
