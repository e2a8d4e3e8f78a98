#pragma once
// The "array of values" that timers and tasks carry between their owner and their callbacks.
// The service never looks inside: scripts put their own values in (through the binding layer) and
// get the same values back. An empty array stands for "no values" (null on the script side).
#include <any>
#include <vector>

namespace halvorn {

using ValueArray = std::vector<std::any>;

}  // namespace halvorn
