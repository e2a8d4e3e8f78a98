/*
 * Applies input events to the engine and translates event kinds to and from their recording words.
 * feed() hands each event to PointerInput, KeyInput, App or the loop according to its kind, and
 * both name lookups search the same table, so the two directions agree.
 */
#include "engine/input/InputEvent.h"

#include <array>
#include <utility>

#include "engine/core/App.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"

namespace engine::input {

namespace {

using Kind = InputEvent::Kind;

// Recordings store these words, so changing one makes existing recordings unreadable. The array
// size must grow with the enum: a surplus entry does not compile, while a missing one leaves an
// empty-named entry for kind 0 at the end.
constexpr std::array<std::pair<Kind, std::string_view>, 14> kNames{{
    {Kind::PointerDown, "down"},
    {Kind::PointerMove, "move"},
    {Kind::PointerUp, "up"},
    {Kind::PointerCancel, "cancel"},
    {Kind::Mouse, "mouse"},
    {Kind::Scroll, "scroll"},
    {Kind::KeyDown, "keydown"},
    {Kind::KeyRepeat, "keyrepeat"},
    {Kind::KeyUp, "keyup"},
    {Kind::Text, "text"},
    {Kind::Composition, "compose"},
    {Kind::Clipboard, "clipboard"},
    {Kind::Resize, "resize"},
    {Kind::Quit, "quit"},
}};

}  // namespace

std::string_view kindName(Kind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  return "?";
}

// On an unknown name out keeps its old value, so callers must check the result before using it.
bool kindFromName(std::string_view name, Kind& out) {
  for (const auto& [k, n] : kNames)
    if (n == name) {
      out = k;
      return true;
    }
  return false;
}

void feed(const InputEvent& e) {
  switch (e.kind) {
    case Kind::PointerDown: PointerInput::pointerDown(e.id, e.position); break;
    case Kind::PointerMove: PointerInput::pointerMove(e.id, e.position); break;
    case Kind::PointerUp: PointerInput::pointerUp(e.id, e.position); break;
    case Kind::PointerCancel: PointerInput::pointerCancel(e.id); break;
    case Kind::Mouse: PointerInput::setMouse(true, e.position); break;
    case Kind::Scroll: PointerInput::scroll(e.id, e.delta); break;
    case Kind::KeyDown: KeyInput::injectKeyDown(e.key, e.modifiers); break;
    case Kind::KeyRepeat:
      // Another press of a held key (text editing repeats on it); the key stays held.
      KeyInput::injectKey(e.key, e.modifiers);
      break;
    case Kind::KeyUp: KeyInput::injectKeyUp(e.key); break;
    case Kind::Text: KeyInput::injectText(e.text); break;
    case Kind::Composition: KeyInput::setCompositionString(e.text); break;
    case Kind::Clipboard: KeyInput::setClipboard(e.text); break;
    case Kind::Resize: App::setScreenSize(e.size.x, e.size.y); break;
    case Kind::Quit:
      // With no current runtime there is no loop to stop, and the quit is dropped.
      if (Runtime* rt = Runtime::current()) rt->loop().requestQuit();
      break;
  }
}

}  // namespace engine::input
