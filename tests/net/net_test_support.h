#pragma once
// Shared pieces of the networking tests: a recording implementation of the script hooks, a frame
// pump and a name lookup the test holds (log capture, ports and counts come from tests/support).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "net/NetHandler2.h"
#include "support/TestSupport.h"

namespace halvorn::nettest {

using namespace std::chrono_literals;

using LogCapture = testsupport::ThreadedLogCapture;
using testsupport::countOpenFds;
using testsupport::countThreads;
using testsupport::unusedPort;

// A host name the resolver refuses locally (a label over 63 characters), so the lookup fails
// without a query leaving the machine.
std::string UnresolvableHost();

struct HookEvent {
  enum Kind { Proto, Result, Error, Disconnect, Globals };
  explicit HookEvent(Kind k) : kind(k) {}
  Kind kind;
  uint32_t sessionId = 0;
  uint32_t protocolId = 0;
  std::string payload;
  bool success = false;
  NetworkErrorCode2 code = NetworkErrorCode2::None;
  std::optional<uint32_t> errorSession;
  std::thread::id thread;
};

// The script side, recorded. Each hook first records its call, then runs `onEvent` (which may
// call back into the handler or throw, as a script would).
class TestHooks : public NetScriptHooks {
 public:
  bool haveProto = true;
  bool haveResult = true;
  bool haveError = true;
  bool haveDisconnect = true;
  std::function<void(const HookEvent&)> onEvent;
  std::vector<HookEvent> events;
  int resolveCount = 0;

  NetScriptFunctions Resolve(NetHandler2& handler) override;
  void SetProtoGlobals(NetHandler2& handler, uint32_t protocolId, std::string_view payload) override;

  std::vector<HookEvent> Of(HookEvent::Kind kind) const;
  size_t CountOf(HookEvent::Kind kind) const { return Of(kind).size(); }

 private:
  void Record(HookEvent e);
  NetHandler2* handler_ = nullptr;
};

// Calls Update (as a frame would) until `done` holds or the time runs out.
bool PumpUntil(NetHandler2& handler, const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
// Calls Update for the given time.
void PumpFor(NetHandler2& handler, std::chrono::milliseconds time);

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A name lookup that the test holds: each call counts itself as started, waits until Open (or
// until `limit` has passed), counts itself as finished and answers `answer`. The state is shared
// with the calls, which may outlive the connection that made them.
class HeldResolver {
 public:
  explicit HeldResolver(std::string answer, std::chrono::milliseconds limit = 3s);
  NetworkMgr2::Resolver Function() const;
  void Open();
  bool WaitStarted(int calls, std::chrono::milliseconds timeout = 5s) const;
  bool WaitFinished(int calls, std::chrono::milliseconds timeout = 10s) const;
  int Started() const;
  int Finished() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace halvorn::nettest
