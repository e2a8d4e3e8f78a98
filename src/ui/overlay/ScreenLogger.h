#pragma once
// ScreenLogger: the latest engine log messages shown over the game, coloured by severity (red for
// errors, asserts and exceptions, yellow for warnings, white otherwise), each hidden LogExpire
// seconds of real time after it arrived. It keeps LogCapacity messages, dropping the oldest.
//
// Messages arrive through the engine log's main-thread listener: one logged on another thread is
// queued by the log and delivered at the next frame, so a worker's line never touches the
// interface. The GUI pass (each late update while enabled) scales the GUI by
// max(w, h) / 1920 + min(w, h) / 1080 and draws every record from the first unexpired one to the
// newest, top down, as texts on an overlay canvas of its own above every other canvas. Records
// are hidden from the front only; an unexpired record behind an expired one hides nothing.
//
// Test triggers: pressing the primary, secondary or middle mouse button logs an information, a
// warning or an error line. Main thread.
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Singletons.h"
#include "engine/core/Log.h"
#include "engine/core/math/Color.h"

namespace engine::ui {
class Text;
}

namespace halvorn {

class ScreenLogger : public SingletonComponent<ScreenLogger> {
  ENGINE_OBJECT(ScreenLogger, engine::Behaviour)

 public:
  struct Log {
    int32_t Id = 0;
    std::string Message;                    // "<{Id}> {message}"
    std::optional<std::string> StackTrace;  // none when blank
    engine::LogType Type = engine::LogType::Log;
    std::optional<float> Expire;  // real time after which it is hidden
  };

  float LogExpire = 10.f;
  int32_t LogCapacity = 200;
  std::list<Log> list;
  std::map<int32_t, std::list<Log>::iterator> dict;
  int32_t logIdCount = 0;
  // Id of the first record still to be drawn (0: not set).
  int32_t startNode = 0;

  void OnLogReceived(const std::string& message, const std::string& stackTrace, engine::LogType type);
  void Clear();
  static engine::Color LogTypeColor(engine::LogType type);
  // The GUI scale for the screen size (and sets it as the GUI's scale).
  static float ScaleGUI();

  // The records the GUI pass draws now, oldest first (moves startNode past expired ones).
  std::vector<const Log*> VisibleLogs();
  // The texts drawn by the last GUI pass, in order (active ones only).
  std::vector<engine::ui::Text*> DrawnTexts() const;

 protected:
  void SingletonAwake() override;
  void SingletonOnDestroy() override;
  void update() override;
  void lateUpdate() override;
  void onDisable() override;

 private:
  void draw();
  int listener_ = 0;
  engine::Ref<engine::GameObject> overlay_;
  std::vector<engine::Ref<engine::ui::Text>> texts_;
};

// The ScreenLogger component type and its fields for templates and scene files.
void RegisterOverlayComponents();

}  // namespace halvorn
