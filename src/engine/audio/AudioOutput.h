#pragma once
// Where the mixer's blocks go, and which clock asks for them. Both outputs mix on a thread of
// their own:
//  - the device output: SDL2's audio device (any driver SDL picks, "dummy" included, which
//    SDL_AUDIODRIVER selects) calls the mixer from SDL's audio thread at the device's pace;
//  - the frame clock: a thread that mixes exactly the frames of the time the frame loop has
//    advanced, and advanceTo returns only once they are mixed, so after each frame a test knows
//    exactly which samples were mixed (read back through Mixer::setCapture).
// Outputs are made and ended on the main thread; the mixer must outlive its output.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/Mixer.h"
#include "engine/core/Result.h"

namespace engine::audio {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // "frame clock", or "device (<SDL driver name>)".
  virtual std::string name() const = 0;
  // Whether advanceTo drives the mixing (the frame clock) rather than a device.
  virtual bool frameDriven() const = 0;
  // Frame clock: mixes until `totalFrames` frames have been mixed since the output started, then
  // returns. Devices ignore it.
  virtual void advanceTo(int64_t totalFrames) = 0;
};

std::unique_ptr<AudioOutput> makeFrameClockOutput(Mixer& mixer);
// Opens the default SDL2 audio device for 48 kHz stereo float; an error when SDL has no audio
// driver or the device does not open.
Result<std::unique_ptr<AudioOutput>> openDeviceOutput(Mixer& mixer);

}  // namespace engine::audio
