#pragma once
// Frame and clock readings, published by the frame loop. Main thread, except tickCount().
#include <cstdint>

namespace engine {

class Time {
 public:
  // Scaled duration of the last frame, seconds (0 while timeScale is 0). Inside a fixed step it
  // reads the fixed step length, as game code expects.
  static float deltaTime();
  // Unscaled duration of the last frame, seconds.
  static float unscaledDeltaTime();
  // Scaled game time at the start of this frame, seconds.
  static float time();
  static double timeAsDouble();
  // Unscaled time at the start of this frame, seconds.
  static float unscaledTime();
  // Seconds since the runtime started on the loop's clock (virtual in tests, real in the player);
  // it moves during a frame only with the real clock.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  // Fixed step length and the time of the current (or last) fixed step, seconds.
  static float fixedDeltaTime();
  static void setFixedDeltaTime(float seconds);
  static float fixedTime();
  // Longest frame the fixed steps catch up for, seconds (longer frames are clamped to it).
  static float maximumDeltaTime();
  static void setMaximumDeltaTime(float seconds);
  // Frames started since the runtime began (the first frame is 1).
  static int32_t frameCount();
  static float timeScale();
  static void setTimeScale(float scale);
  // Frames per second the real-clock loop aims for; -1 means as fast as possible.
  static int32_t targetFrameRate();
  static void setTargetFrameRate(int32_t fps);
  // Whether a fixed step is being run right now.
  static bool inFixedTimeStep();
  // Monotonic milliseconds from the operating system's clock; any thread.
  static int64_t tickCount();
};

}  // namespace engine
