#pragma once
// The keyboard's keys by code and by name. Codes are KeyCode values (printable keys are their
// ASCII code, letters lower case; the others from 256 up); each key has the name of its
// Engine.KeyCode member ("Space", "Alpha1", "LeftArrow") and the short name scripts pass to
// Input.GetKey ("space", "1", "left"). Names are matched without regard to case.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/KeyInput.h"

namespace engine::input {

struct KeyInfo {
  KeyCode code = KeyCode::None;
  std::string member;  // Engine.KeyCode.<member>
  std::string name;    // Input.GetKey("<name>")
};

// Every key, by ascending code (KeyCode::None first).
std::span<const KeyInfo> allKeys();
// The key with that short name ("space", "a", "escape", "return", "[1]", "left shift").
std::optional<KeyCode> keyFromName(std::string_view name);
// The key's entry; null for a code no key has.
const KeyInfo* keyInfo(KeyCode code);

}  // namespace engine::input
