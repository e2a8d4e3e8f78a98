// gameserver --port N: the loopback game server for the demo and for manual tests. Listens on
// 127.0.0.1 only and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gameserver/GameServer.h"

int main(int argc, char** argv) {
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "gameserver: bad port '%s'\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: gameserver [--port N]   (N = 0 picks a free port)\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  halvorn::gameserver::GameServer server;
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "gameserver: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("gameserver: listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server.Stop();
  std::printf("gameserver: stopped (%zu connections served)\n", server.Accepted());
  return 0;
}
