// devserver: the update server as a program, for a team's local runs, the demo and by hand.
//   devserver --root DIR [--upload DIR] [--logs DIR] [--port N] [--open-reads] --secret-id ID
//             [--secret-key-file FILE] [--faults FILE] [--fault PATH[,key=value...]]... [--verbose]
// The secret key is read from the environment variable HALVORN_DEVSERVER_SECRET_KEY or from the
// file named by --secret-key-file, never from the command line (where other users could read it).
// --faults reads a JSON array of fault rules, --fault adds one (see DevServer.h, parseFaultFlag);
// --verbose prints one line per request (formatRecord).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "DevServer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: devserver --root DIR [--upload DIR] [--logs DIR] [--port N] [--open-reads] --secret-id ID\n"
               "                 [--secret-key-file FILE]   (else $HALVORN_DEVSERVER_SECRET_KEY)\n"
               "                 [--faults FILE] [--fault PATH[,status=N][,delay=MS][,cut=BYTES][,corrupt]\n"
               "                                          [,times=N][,method=GET]]... [--verbose]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  options.quiet = true;
  std::string keyFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--open-reads") {
      options.signedReads = false;
    } else if (a == "--verbose") {
      options.quiet = false;
    } else if (a == "--root" && (v = next())) {
      options.root = v;
    } else if (a == "--upload" && (v = next())) {
      options.uploadRoot = v;
    } else if (a == "--logs" && (v = next())) {
      options.logRoot = v;
    } else if (a == "--port" && (v = next())) {
      options.port = std::atoi(v);
    } else if (a == "--secret-id" && (v = next())) {
      options.secretId = v;
    } else if (a == "--secret-key-file" && (v = next())) {
      keyFile = v;
    } else if (a == "--faults" && (v = next())) {
      std::ifstream in(v, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "devserver: cannot read %s\n", v);
        return 2;
      }
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto rules = devserver::parseFaultFile(text);
      if (!rules) {
        std::fprintf(stderr, "devserver: %s: %s\n", v, rules.message().c_str());
        return 2;
      }
      options.rules.insert(options.rules.end(), rules->begin(), rules->end());
    } else if (a == "--fault" && (v = next())) {
      auto rule = devserver::parseFaultFlag(v);
      if (!rule) {
        std::fprintf(stderr, "devserver: --fault %s: %s\n", v, rule.message().c_str());
        return 2;
      }
      options.rules.push_back(*rule);
    } else {
      return usage();
    }
  }
  if (!keyFile.empty()) {
    std::ifstream in(keyFile);
    std::getline(in, options.secretKey);
  } else if (const char* k = std::getenv("HALVORN_DEVSERVER_SECRET_KEY")) {
    options.secretKey = k;
  }
  if (options.root.empty() || options.secretId.empty() || options.secretKey.empty()) return usage();

  // SIGINT and SIGTERM are blocked before the server's threads exist (they inherit the mask) and
  // taken with sigwait, so a signal that arrives at any moment ends the program.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  devserver::Server server(options);
  if (!server.start()) {
    std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::printf("devserver listening on %s\n", server.baseUrl().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
