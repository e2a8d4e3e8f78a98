/*
 * Serves account requests on a desktop from a JSON account file or one preset account. The public
 * request methods only queue a request under mutex_; one worker thread takes the requests in
 * order, works out each answer and calls the listener on that thread. The mutex is released while
 * a request is handled, so a listener may post further requests from inside its callback. The
 * outcome of the last ReInit decides whether login, switch and logout can succeed, and the
 * logged-in user is what a switch moves on from.
 */
#include "platform/DesktopAccountSdk.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/App.h"
#include "engine/core/Log.h"

namespace halvorn {

namespace {

const char* env(const char* name) {
  // A variable set to an empty text counts as unset, so the default stays.
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::optional<bool> parseFlag(std::string_view v) {
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return std::nullopt;
}

void readFlag(const char* name, bool& out) {
  if (const char* v = env(name)) {
    if (auto f = parseFlag(v))
      out = *f;
    else
      engine::Log::warning(engine::formatIndexed("DesktopAccountSdk: {0}={1} is not a flag, ignored", {name, v}));
  }
}

void readInt(const char* name, int32_t& out) {
  if (const char* v = env(name)) {
    std::string_view s(v);
    int32_t value = 0;
    // from_chars stops at the first character it cannot use: "12ab" gives 12 with end at 'a', so
    // the end check is what rejects it. A number beyond 32 bits is caught by ec.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && end == s.data() + s.size())
      out = value;
    else
      engine::Log::warning(engine::formatIndexed("DesktopAccountSdk: {0}={1} is not an integer, ignored", {name, v}));
  }
}

}  // namespace

DesktopSdkSettings DesktopSdkSettings::fromEnvironment() {
  DesktopSdkSettings s;
  readFlag("HALVORN_SDK_INIT_FAIL", s.initFails);
  readInt("HALVORN_SDK_CHANNEL_TYPE", s.channelType);
  readInt("HALVORN_SDK_PARENT_CHANNEL", s.parentChannelType);
  readFlag("HALVORN_SDK_EXIT_DIALOG", s.channelHasExitDialog);
  if (const char* v = env("HALVORN_SDK_ACCOUNT_FILE")) s.accountFile = v;
  if (const char* v = env("HALVORN_SDK_ACCOUNT")) s.loginUid = v;
  return s;
}

engine::Result<std::vector<SdkUser>> ReadSdkAccountFile(const std::string& path) {
  auto fail = [&](std::string why) { return engine::Error::invalidData("account file " + path + ": " + why); };
  std::ifstream in(path, std::ios::binary);
  if (!in) return engine::Error::notFound("account file " + path + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  // No exceptions, and no part of the text in the message: it may hold tokens.
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) return fail("not valid JSON");
  // contains must come before the indexing, because operator[] on this non-const object would
  // insert a null for a missing key.
  if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array()) return fail("no \"accounts\" list");
  std::vector<SdkUser> users;
  for (size_t i = 0; i < doc["accounts"].size(); ++i) {
    const auto& a = doc["accounts"][i];
    // Missing texts read as empty; a uid may also be written as a whole number.
    auto text = [&](const char* key, std::string& out) {
      if (!a.contains(key)) return true;
      if (a[key].is_string())
        out = a[key].get<std::string>();
      else if (std::string_view(key) == "uid" && a[key].is_number_integer())
        out = a[key].dump();
      else
        return false;
      return true;
    };
    SdkUser u;
    // One bad entry rejects the whole file, and the message gives its zero-based position. A
    // numeric uid 1001 is kept as "1001".
    if (!a.is_object() || !text("uid", u.uid) || u.uid.empty() || !text("userName", u.userName) ||
        !text("token", u.token))
      return fail("account " + std::to_string(i) + " needs a non-empty \"uid\"; \"userName\" and \"token\" are texts");
    users.push_back(std::move(u));
  }
  // A successful result holds at least one account; handle relies on this for front() and for its
  // modulo.
  if (users.empty()) return fail("lists no account");
  struct stat st {};
  // Only a warning, the accounts are still returned. Mode 0644 has group and other bits set and
  // warns; 0600 does not.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
    engine::Log::warning("DesktopAccountSdk: account file " + path +
                         " can be read by other users; it holds login tokens (chmod 600 it)");
  return users;
}

// The default file path is filled in only when neither a file nor a preset account is given. The
// worker starts during construction, so the members run() uses must be declared before thread_.
DesktopAccountSdk::DesktopAccountSdk(DesktopSdkSettings settings)
    : settings_([&] {
        if (settings.accountFile.empty() && !settings.account)
          settings.accountFile = engine::App::persistentDataPath() + "/sdk-account.json";
        return std::move(settings);
      }()),
      thread_([this] { run(); }) {}

// Requests still queued are dropped, while one being handled finishes before join returns. Must
// not run inside a listener callback, since the worker cannot join itself.
DesktopAccountSdk::~DesktopAccountSdk() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    requests_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void DesktopAccountSdk::setListener(std::shared_ptr<QuickSdkListener> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void DesktopAccountSdk::reInit() { post(Request::ReInit); }
void DesktopAccountSdk::login() { post(Request::Login); }
void DesktopAccountSdk::logout() { post(Request::Logout); }
void DesktopAccountSdk::switchAccount() { post(Request::SwitchAccount); }
void DesktopAccountSdk::exit() { post(Request::Exit); }

void DesktopAccountSdk::post(Request request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  wake_.notify_one();
}

// An empty queue is not enough, as the last request has left it while its listener still runs;
// busy_ covers that gap. Called from a listener, this would wait for its own request to end.
void DesktopAccountSdk::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return stopping_ || (requests_.empty() && !busy_); });
}

void DesktopAccountSdk::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
    if (stopping_) break;
    Request request = requests_.front();
    requests_.pop_front();
    // This copy keeps the listener alive through the unlocked call, so a listener replaced
    // meanwhile can still receive this one answer.
    std::shared_ptr<QuickSdkListener> listener = listener_;
    busy_ = true;
    lock.unlock();
    // A request answered while no listener is set is lost, as with a vendor SDK.
    if (listener) {
      // An exception leaving the thread function would end the process; caught here, it costs only
      // this request and busy_ is still reset below.
      try {
        handle(request, *listener);
      } catch (const std::exception& e) {
        engine::Log::error(std::string("DesktopAccountSdk: listener failed: ") + e.what());
      } catch (...) {
        engine::Log::error("DesktopAccountSdk: listener failed");
      }
    }
    lock.lock();
    busy_ = false;
    if (requests_.empty()) idle_.notify_all();
  }
  // Releases callers of waitIdle when the loop ends by stopping.
  idle_.notify_all();
}

engine::Result<std::vector<SdkUser>> DesktopAccountSdk::accounts() const {
  if (settings_.account) {
    if (settings_.account->uid.empty()) return engine::Error::invalidArgument("the configured account has no uid");
    return std::vector<SdkUser>{*settings_.account};
  }
  // Read on every login, so that an edited file counts without a restart.
  return ReadSdkAccountFile(settings_.accountFile);
}

void DesktopAccountSdk::handle(Request request, QuickSdkListener& listener) {
  switch (request) {
    case Request::ReInit:
      initialised_ = !settings_.initFails;
      if (initialised_)
        listener.onInitSuccess();
      else
        listener.onInitFailed(SdkError{settings_.initFailMessage});
      return;
    case Request::Login:
    case Request::SwitchAccount: {
      if (!initialised_) {
        listener.onLoginFailed(SdkError{"the account SDK is not initialised"});
        return;
      }
      auto users = accounts();
      if (!users) {
        listener.onLoginFailed(SdkError{users.message()});
        return;
      }
      const SdkUser* chosen = &users->front();
      if (request == Request::Login) {
        // The configured uid applies to file accounts at login only. If several entries share it,
        // the last one is taken.
        if (!settings_.account && !settings_.loginUid.empty()) {
          chosen = nullptr;
          for (const auto& u : *users)
            if (u.uid == settings_.loginUid) chosen = &u;
          if (!chosen) {
            listener.onLoginFailed(
                SdkError{"no account with uid " + settings_.loginUid + " in " + settings_.accountFile});
            return;
          }
        }
        user_ = *chosen;
        listener.onLoginSuccess(*user_);
      } else {
        // Moves to the account after the current one, wrapping round: with three accounts and the
        // third logged in, (2 + 1) % 3 gives the first. With nobody logged in, or a uid no longer
        // listed, the first account is used.
        if (user_)
          for (size_t i = 0; i < users->size(); ++i)
            if ((*users)[i].uid == user_->uid) chosen = &(*users)[(i + 1) % users->size()];
        user_ = *chosen;
        listener.onSwitchAccountSuccess(*user_);
      }
      return;
    }
    case Request::Logout:
      if (!initialised_) {
        listener.onFailed("logout: the account SDK is not initialised");
        return;
      }
      // Succeeds even when nobody is logged in.
      user_.reset();
      listener.onLogoutSuccess();
      return;
    case Request::Exit:
      // Needs no initialisation and leaves initialised_ as it is, so a later login can still work.
      user_.reset();
      listener.onExitSuccess();
      return;
  }
}

}  // namespace halvorn
