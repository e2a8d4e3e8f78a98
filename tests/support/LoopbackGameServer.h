#pragma once
// A test whose loopback game server (tools/gameserver: 127.0.0.1 only, a free port) is started
// before each test and stopped after it. For suites that link halvorn_gameserver.
//
//   class SessionTest : public testsupport::LoopbackGameServerTest { ... };
//   handler.Connect("127.0.0.1", server.Port(), ...);
#include <gtest/gtest.h>

#include "gameserver/GameServer.h"

namespace testsupport {

class LoopbackGameServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << "the loopback game server did not start"; }

  halvorn::gameserver::GameServer server;
};

}  // namespace testsupport
