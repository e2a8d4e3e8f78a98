/*
 * Records what a network handler reports, drives its update loop, and stands in for name
 * resolution with a call that blocks on demand. The callbacks TestHooks hands out append to one
 * event list in call order, which tests inspect after pumping Update. HeldResolver shares a
 * mutex-guarded state with the functions it creates. A test can wait until a lookup has started,
 * act while it is blocked, then open it and wait for it to finish.
 */
#include "net_test_support.h"

#include <condition_variable>
#include <cstdlib>

namespace halvorn::nettest {
namespace {

// Quiet by default: the cycle tests log thousands of lines. HALVORN_NET_TEST_LOG=1 shows them.
const bool kQuiet = [] {
  const char* v = std::getenv("HALVORN_NET_TEST_LOG");
  // Only the first character counts; an unset or empty variable keeps the echo off.
  engine::Log::setEcho(v != nullptr && v[0] == '1');
  return true;
}();

}  // namespace

std::string UnresolvableHost() { return std::string(70, 'x') + ".invalid"; }

// The flags are read here, so changing one later affects only the next Resolve. The callbacks
// capture `this`, so the hooks must outlive them.
NetScriptFunctions TestHooks::Resolve(NetHandler2& handler) {
  ++resolveCount;
  handler_ = &handler;
  NetScriptFunctions f;
  if (haveProto) {
    f.ProtoHandle = [this](NetHandler2&, uint32_t session, uint32_t id, std::string_view payload) {
      HookEvent e{HookEvent::Proto};
      e.sessionId = session;
      e.protocolId = id;
      e.payload = std::string(payload);
      Record(std::move(e));
    };
  }
  if (haveResult) {
    f.SendProtoResultHandle = [this](NetHandler2&, uint32_t session, uint32_t id, bool ok) {
      HookEvent e{HookEvent::Result};
      e.sessionId = session;
      e.protocolId = id;
      e.success = ok;
      Record(std::move(e));
    };
  }
  if (haveError) {
    f.ErrorHandle = [this](NetHandler2&, NetworkErrorCode2 code, std::optional<uint32_t> session) {
      HookEvent e{HookEvent::Error};
      e.code = code;
      e.errorSession = session;
      Record(std::move(e));
    };
  }
  if (haveDisconnect) {
    f.DisconnectHandle = [this](NetHandler2&) { Record(HookEvent{HookEvent::Disconnect}); };
  }
  return f;
}

void TestHooks::SetProtoGlobals(NetHandler2&, uint32_t protocolId, std::string_view payload) {
  HookEvent e{HookEvent::Globals};
  e.protocolId = protocolId;
  e.payload = std::string(payload);
  Record(std::move(e));
}

void TestHooks::Record(HookEvent e) {
  e.thread = std::this_thread::get_id();
  // Stored before onEvent runs, so that callback already finds the event in the list. It receives
  // the local object, which stays valid even if it clears the list.
  events.push_back(e);
  if (onEvent) onEvent(e);
}

std::vector<HookEvent> TestHooks::Of(HookEvent::Kind kind) const {
  std::vector<HookEvent> out;
  for (const auto& e : events)
    if (e.kind == kind) out.push_back(e);
  return out;
}

bool PumpUntil(NetHandler2& handler, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Update and the check come before the deadline test, so even a zero timeout gets one full
    // pass.
    handler.Update();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
}

void PumpFor(NetHandler2& handler, std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    handler.Update();
    std::this_thread::sleep_for(1ms);
  }
}

struct HeldResolver::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::string answer;
  std::chrono::milliseconds limit{};
  bool open = false;
  int started = 0;
  int finished = 0;
};

HeldResolver::HeldResolver(std::string answer, std::chrono::milliseconds limit) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
  state_->limit = limit;
}

NetworkMgr2::Resolver HeldResolver::Function() const {
  // Captures the shared pointer by value, so a lookup still blocked after the HeldResolver is
  // destroyed keeps a valid state.
  return [state = state_](const std::string&) -> engine::Result<std::string> {
    std::unique_lock lock(state->mutex);
    ++state->started;
    state->cv.notify_all();
    // Waiting releases the mutex, letting Open and further lookups in. When the limit expires the
    // answer is returned just the same.
    state->cv.wait_for(lock, state->limit, [&] { return state->open; });
    ++state->finished;
    state->cv.notify_all();
    return state->answer;
  };
}

void HeldResolver::Open() {
  std::lock_guard lock(state_->mutex);
  // Stays open: later lookups pass without blocking.
  state_->open = true;
  state_->cv.notify_all();
}

bool HeldResolver::WaitStarted(int calls, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Counts are totals since construction, so a second lookup is awaited with 2. Returns false on
  // timeout.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->started >= calls; });
}

bool HeldResolver::WaitFinished(int calls, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->finished >= calls; });
}

int HeldResolver::Started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

int HeldResolver::Finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

}  // namespace halvorn::nettest
