#pragma once
// A script error carried through host code: the error message (with the script position, as Lua
// writes it) and the traceback of the stack where it was raised.
//
// Script errors are the one kind of failure that travels as an exception in the host, because a
// script error raised inside a callback must leave the per-frame update (or the bound call) that
// ran it. The binding layer turns it back into a Lua error when it reaches a bound call, and the
// engine logs it when it leaves a component hook.
#include <string>

#include "engine/core/Failure.h"

namespace engine::lua {

class LuaError : public engine::TracedError {
 public:
  LuaError(std::string message, std::string traceback = {})
      : engine::TracedError(message, std::move(traceback)), message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  // "stack traceback:\n\t..." as Lua writes it; empty when none was taken.
  const std::string& traceback() const { return trace(); }
  // Message and traceback on separate lines, the form printed for an uncaught error.
  std::string fullText() const { return trace().empty() ? message_ : message_ + "\n" + trace(); }

 private:
  std::string message_;
};

}  // namespace engine::lua
