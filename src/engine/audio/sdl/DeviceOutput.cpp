// The SDL2 back end of the device output.
#include <SDL.h>

#include "engine/audio/AudioOutput.h"

namespace engine::audio {

namespace {

class DeviceOutput : public AudioOutput {
 public:
  DeviceOutput(Mixer& mixer, SDL_AudioDeviceID device, std::string driver)
      : mixer_(mixer), device_(device), driver_(std::move(driver)) {}
  ~DeviceOutput() override {
    // Closing waits for a running callback, so the mixer is not touched after this.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::string name() const override { return "device (" + driver_ + ")"; }
  bool frameDriven() const override { return false; }
  void advanceTo(int64_t) override {}

  static void callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<DeviceOutput*>(self);
    out->mixer_.mix(reinterpret_cast<float*>(stream), bytes / int(sizeof(float) * kOutputChannels));
  }

  Mixer& mixer_;
  SDL_AudioDeviceID device_ = 0;
  std::string driver_;
};

}  // namespace

Result<std::unique_ptr<AudioOutput>> openDeviceOutput(Mixer& mixer) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return Error::notSupported(std::string("no audio driver: ") + SDL_GetError());
  auto out = std::make_unique<DeviceOutput>(mixer, 0, SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "");
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = 1024;
  want.callback = &DeviceOutput::callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    std::string why = SDL_GetError();
    out.reset();  // quits the subsystem
    return Error::io("the audio device does not open: " + why);
  }
  out->device_ = id;
  SDL_PauseAudioDevice(id, 0);
  return std::unique_ptr<AudioOutput>(std::move(out));
}

}  // namespace engine::audio
