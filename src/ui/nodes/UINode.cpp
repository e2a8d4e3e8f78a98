/*
 * Looks up and edits the flag table of a node. Each operation first turns its key into an index by
 * a linear scan and then uses that index in the parallel lists. The flag and listener lists may be
 * shorter than the key list: readers treat a missing entry as false or empty, and writers grow the
 * list before storing.
 */
#include "ui/nodes/UINode.h"

namespace halvorn {
namespace {

std::vector<std::string> splitListeners(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty pieces are dropped, so "+a++b" gives "a" and "b". At the last piece plus becomes
  // list.size(), start moves one past it and the loop ends.
  while (start <= list.size()) {
    size_t plus = list.find('+', start);
    if (plus == std::string_view::npos) plus = list.size();
    if (plus > start) out.emplace_back(list.substr(start, plus - start));
    start = plus + 1;
  }
  return out;
}

}  // namespace

int32_t UINode::indexOf(std::string_view key) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<int32_t>(i);
  return -1;
}

bool UINode::GetValue(std::string_view key, bool& value) const {
  value = false;
  int32_t i = indexOf(key);
  if (i < 0) return false;
  value = static_cast<size_t>(i) < values.size() && values[i];
  return true;
}

void UINode::SetValue(std::string_view key, bool value) {
  int32_t i = indexOf(key);
  if (i < 0) {
    keys.emplace_back(key);
    i = static_cast<int32_t>(keys.size()) - 1;
  }
  // Growing to i + 1 also fills skipped flags with false: with 3 keys and 1 flag, setting the
  // third key makes the list 3 long.
  if (values.size() <= static_cast<size_t>(i)) values.resize(i + 1, false);
  values[i] = value;
}

bool UINode::HasType(std::string_view typeFullName) const {
  bool value = false;
  GetValue(typeFullName, value);
  return value;
}

bool UINode::GetListenerValue(std::string_view key, std::string_view listener, bool& value) const {
  value = false;
  int32_t i = indexOf(key);
  if (i < 0) return false;
  // A key that has no listener entry still returns true, with value left false.
  if (static_cast<size_t>(i) < listenerValues.size())
    for (const auto& name : splitListeners(listenerValues[i]))
      if (name == listener) value = true;
  return true;
}

bool UINode::SetListenerValue(std::string_view key, std::string_view listener, bool value) {
  int32_t i = indexOf(key);
  if (i < 0) return false;
  if (listenerValues.size() <= static_cast<size_t>(i)) listenerValues.resize(i + 1);
  std::string& list = listenerValues[i];
  std::vector<std::string> names = splitListeners(list);
  if (value) {
    for (const auto& name : names)
      if (name == listener) return true;
    // The separator is added even to an empty list, so the first name is stored as "+a";
    // splitListeners ignores the empty piece before it.
    list += "+";
    list += listener;
    return true;
  }
  // Removal rebuilds the list from the split names, which also drops stray separators: taking "a"
  // out of "+a+b" leaves "b".
  std::string kept;
  for (const auto& name : names) {
    if (name == listener) continue;
    if (!kept.empty()) kept += "+";
    kept += name;
  }
  list = std::move(kept);
  return true;
}

std::vector<std::string> UINode::GetListenerList(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= listenerValues.size()) return {};
  return splitListeners(listenerValues[index]);
}

}  // namespace halvorn
