/*
 * Turns each log call into one message, echoes it to stderr, runs the threaded listeners on the
 * calling thread, then either runs the main-thread listeners at once or queues the message for
 * pump(). One mutex guards the listeners, the queue and the main thread's id. It is not held while
 * listeners run, because they may log or change the listener list themselves.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/Object.h"

namespace engine {
namespace {

struct ListenerEntry {
  int id;
  bool threaded;
  // Shared so that a listener removed during a delivery stays alive until that delivery ends. Its
  // address also identifies it in t_calling.
  std::shared_ptr<LogListener> fn;
};

struct LogState {
  std::mutex mutex;  // guards listeners and the pending queue
  std::vector<ListenerEntry> listeners;
  std::deque<LogMessage> pending;
  int nextId = 1;
  std::atomic<bool> echo{true};
  // The thread that first touches the log counts as the main one until setMainThread() is called.
  std::thread::id mainThread = std::this_thread::get_id();
};

LogState& state() {
  static LogState* s = new LogState();  // never destroyed: threads may log during exit
  return *s;
}

// Listeners being called on this thread, innermost last.
thread_local std::vector<const LogListener*> t_calling;

// Copies the pointers under the lock so the calls can happen without it. A listener removed after
// the copy may still receive the message being delivered.
std::vector<std::shared_ptr<LogListener>> snapshot(bool threaded) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::shared_ptr<LogListener>> out;
  for (auto& l : s.listeners)
    if (l.threaded == threaded) out.push_back(l.fn);
  return out;
}

void deliver(const std::vector<std::shared_ptr<LogListener>>& listeners, const LogMessage& m) {
  for (auto& l : listeners) {
    // A listener that logs does not get its own nested message back (no recursion); the other
    // listeners still do.
    if (std::find(t_calling.begin(), t_calling.end(), l.get()) != t_calling.end()) continue;
    t_calling.push_back(l.get());
    try {
      (*l)(m);
    } catch (...) {
      // A broken listener must not take the logger down with it.
    }
    // Reached after a throwing listener too; an entry left behind would mute that listener on this
    // thread for good.
    t_calling.pop_back();
  }
}

void echo(const LogMessage& m) {
  if (!state().echo.load(std::memory_order_relaxed)) return;
  std::string line = "[";
  line += Log::levelName(m.type);
  line += "] ";
  line += m.message;
  line += '\n';
  if (!m.stackTrace.empty() && m.type != LogType::Log) {
    line += m.stackTrace;
    if (line.back() != '\n') line += '\n';
  }
  // A single write for the whole text keeps lines from different threads from mixing.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

const char* Log::levelName(LogType type) {
  switch (type) {
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Warning: return "warning";
    case LogType::Log: return "info";
    case LogType::Exception: return "exception";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "info";
}

void Log::info(std::string_view message, const Object* context) { write(LogType::Log, message, {}, context); }
void Log::warning(std::string_view message, const Object* context) { write(LogType::Warning, message, {}, context); }
void Log::error(std::string_view message, const Object* context) { write(LogType::Error, message, {}, context); }
void Log::exception(std::string_view message, std::string_view stackTrace, const Object* context) {
  write(LogType::Exception, message, stackTrace, context);
}

void Log::write(LogType type, std::string_view message, std::string_view stackTrace, const Object* context) {
  LogMessage m;
  m.type = type;
  m.message = std::string(message);
  m.stackTrace = std::string(stackTrace);
  // Only the id is kept, so a queued message holds no pointer to an object that may be gone by the
  // time pump() runs.
  m.contextId = context ? context->instanceId() : 0;
  echo(m);
  deliver(snapshot(true), m);
  // onMainThread() takes and releases the mutex itself, so it must be called before the lock
  // below; the mutex is not recursive.
  if (onMainThread()) {
    deliver(snapshot(false), m);
  } else {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.pending.push_back(std::move(m));
  }
}

int Log::addListener(LogListener listener) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Both kinds of listener draw from one counter, so an id alone is enough for removeListener().
  int id = s.nextId++;
  s.listeners.push_back({id, false, std::make_shared<LogListener>(std::move(listener))});
  return id;
}

int Log::addThreadedListener(LogListener listener) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.nextId++;
  s.listeners.push_back({id, true, std::make_shared<LogListener>(std::move(listener))});
  return id;
}

void Log::removeListener(int id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.listeners, [id](const ListenerEntry& e) { return e.id == id; });
}

void Log::pump() {
  std::deque<LogMessage> batch;  // left empty (no allocation) on the usual frame with nothing queued
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.pending.empty()) return;
    // Taking the whole queue keeps the lock short. Messages queued by other threads during the
    // delivery wait for the next pump.
    batch.swap(s.pending);
  }
  auto listeners = snapshot(false);
  for (auto& m : batch) deliver(listeners, m);
}

void Log::setMainThread() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.mainThread = std::this_thread::get_id();
}

bool Log::onMainThread() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.mainThread == std::this_thread::get_id();
}

void Log::setEcho(bool on) { state().echo.store(on); }

std::string formatIndexed(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  const std::string_view* a = args.begin();
  size_t n = args.size();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // With arguments "a" and "b", "{1}-{0} {x} {5}" becomes "b-a {x} {5}": a brace without digits,
    // or with an index past the arguments, is copied as it stands.
    if (c == '{') {
      size_t j = i + 1;
      size_t idx = 0;
      bool digits = false;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
        idx = idx * 10 + size_t(pattern[j] - '0');
        digits = true;
        ++j;
      }
      if (digits && j < pattern.size() && pattern[j] == '}' && idx < n) {
        out += a[idx];
        // The loop's own increment then steps past the closing brace. Inserted text goes straight
        // to the output, so braces inside an argument are not expanded.
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace engine
