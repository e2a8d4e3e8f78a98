#pragma once
// The frame loop. One frame, in this fixed order:
//   1. frame-start hooks (input snapshot), pending scene loads and unloads
//   2. fixed steps: as many as the accumulated game time holds (the frame time is clamped to
//      Time::maximumDeltaTime first, which caps the catch-up), each calling fixedUpdate
//   3. start() of behaviours that became active since the last frame
//   4. update()
//   5. routines whose waits are over (next frame, seconds, conditions, operations)
//   6. pollers: web requests, task completions, log messages from other threads
//   7. lateUpdate(), then the will-render hooks (layout and mesh rebuilds), then the render hooks
//      (drawing)
//   8. end-of-frame routines
//   9. deferred destroys, then scene loads requested during the frame
// Tests drive it with step(dt) on a virtual clock; the player calls run() on the real clock.
#include <cstdint>
#include <functional>

namespace engine {

struct RunOptions {
  int64_t maxFrames = -1;  // -1: until a quit is requested
  int32_t fps = -1;        // -1: Time::targetFrameRate() (itself -1: as fast as possible)
};

class Loop {
 public:
  // One frame that advances the clock by `dt` seconds (unscaled). On the real clock `dt` is the
  // measured frame time.
  void step(double dt);
  // Runs frames on the real clock until a quit is requested or maxFrames ran; returns the frames run.
  int64_t run(RunOptions options = {});

  // Requests the end of run(); the application quit hooks run first.
  void requestQuit();
  bool quitRequested() const;

  // Per-frame callbacks of phase 6 (`addPoller`), phase 1 (`addFrameStartHook`) and the end of
  // phase 7 (`addWillRenderHook`: after every lateUpdate, before end-of-frame routines; the
  // interface rebuilds its layouts and meshes there, and the renderer draws after it). Each
  // returns an id for remove().
  int addPoller(std::function<void()> fn);
  int addFrameStartHook(std::function<void()> fn);
  int addWillRenderHook(std::function<void()> fn);
  // Drawing: run after every will-render hook of the frame (the renderer draws the frame there).
  int addRenderHook(std::function<void()> fn);
  void remove(int id);

  // Application events, delivered to every live behaviour.
  void sendApplicationPause(bool paused);
  void sendApplicationFocus(bool focused);
  void sendApplicationQuit();

  bool inFrame() const;
};

}  // namespace engine
