#include "platform/DAdManager.h"

#include "engine/core/Log.h"

namespace halvorn {

int32_t DAdManager::LoadRewardAd(const std::string& /*adUnitId*/, AdCallback /*callback*/) { return ++s_adId; }

bool DAdManager::IsRewardAdLoaded(int32_t /*id*/) const { return false; }
bool DAdManager::IsAnyRewardAdLoaded() const { return false; }

void DAdManager::RemoveAd(int32_t id) { loadingRewardDic.erase(id); }

void DAdManager::AddCallback(AdState state, AdCallback callback) {
  AdInfo info;
  info.State = state;
  info.Callback = std::move(callback);
  toCallbackQueue.push_back(std::move(info));
}

void DAdManager::AddCallback(AdState state, AdInitCallback callback) {
  AdInfo info;
  info.State = state;
  info.InitCallback = std::move(callback);
  toCallbackQueue.push_back(std::move(info));
}

void DAdManager::AddCallback(AdState state, AdScriptCallback callback) {
  if (!callback) {
    AddCallback(state, AdCallback());
    return;
  }
  if (state == AdState::Inited)
    AddCallback(state, AdInitCallback([callback](bool ok) { callback(AdCallbackValue(ok)); }));
  else
    AddCallback(state, AdCallback([callback](int32_t n) { callback(AdCallbackValue(n)); }));
}

std::string DAdManager::AdStateName(AdState state) {
  switch (state) {
    case AdState::Loading: return "Loading";
    case AdState::Loaded: return "Loaded";
    case AdState::FailedToLoad: return "FailedToLoad";
    case AdState::Opening: return "Opening";
    case AdState::FailedToShow: return "FailedToShow";
    case AdState::EarnedReward: return "EarnedReward";
    case AdState::Closed: return "Closed";
    case AdState::Canceled: return "Canceled";
    case AdState::Inited: return "Inited";
  }
  return std::to_string(static_cast<int32_t>(state));
}

void DAdManager::update() {
  HalvornBehaviour::update();
  // Only the reports queued before this frame: a callback that queues another report gets it
  // delivered in the next frame instead of keeping this loop going for ever. Each report leaves
  // the queue before its callback runs, so one that raises is not delivered twice.
  for (size_t n = toCallbackQueue.size(); n > 0 && !toCallbackQueue.empty(); --n) {
    AdInfo info = std::move(toCallbackQueue.front());
    toCallbackQueue.pop_front();
    const int32_t number = static_cast<int32_t>(info.State);
    engine::Log::info("adInfo " + AdStateName(info.State) + " " + std::to_string(number));
    if (info.State == AdState::Inited) {
      if (info.InitCallback) info.InitCallback(true);
    } else if (info.Callback) {
      info.Callback(number);
    }
  }
}

}  // namespace halvorn
