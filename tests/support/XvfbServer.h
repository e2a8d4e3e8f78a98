#pragma once
// A virtual X display for a test: Xvfb started by the test on the first free display number from
// :90 up (no TCP listener, local socket only), stopped (and reaped) when the object ends, also
// when the test fails. display() is "" when no Xvfb could be started; why() says why.
//
//   testsupport::XvfbServer x(640, 480);
//   ASSERT_TRUE(x.running()) << x.why();
//   setenv("DISPLAY", x.display().c_str(), 1) ... or pass DISPLAY=<display> to a child
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class XvfbServer {
 public:
  XvfbServer(int width, int height) {
    namespace fs = std::filesystem;
    for (int n = 90; n < 110 && pid_ <= 0; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(lock) || fs::exists(socket)) continue;
      std::string name = ":" + std::to_string(n);
      std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      std::vector<std::string> args = {"Xvfb", name, "-nolisten", "tcp", "-screen", "0", screen};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
        why_ = "Xvfb could not be started (is it installed?)";
        return;
      }
      // Ready once its socket exists; a display number taken meanwhile makes it exit.
      for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          break;
        }
        if (fs::exists(socket)) {
          pid_ = pid;
          display_ = name;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
      why_ = "Xvfb on " + name + " did not come up";
    }
    if (why_.empty()) why_ = "no free display number from :90 to :109";
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  std::string why_;
};

}  // namespace testsupport
