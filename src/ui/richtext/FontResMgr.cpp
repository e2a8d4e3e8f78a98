/*
 * Looks up rich-text fonts in one process-wide table and fills it on a miss, from LoadManager for
 * a path or through createOsFont for a name. loadFont chooses by isAssetPath and records the
 * outcome, failures too, until clear empties the table.
 */
#include "ui/richtext/FontResMgr.h"

#include <map>

#include "assets/LoadManager.h"
#include "engine/ui/Font.h"

namespace halvorn::MyRichText {
namespace {

struct Entry {
  engine::Ref<engine::Font> font;
  bool absent = false;  // the load gave nothing; not tried again
};

std::map<std::string, Entry, std::less<>>& fontDict() {
  static std::map<std::string, Entry, std::less<>> dict;
  return dict;
}

}  // namespace

engine::Font* FontResMgr::FontLoad(std::string_view path) {
  if (path.empty()) return nullptr;
  LoadManager* lm = LoadManager::Instance();
  if (!lm) return nullptr;
  return lm->LoadSync<engine::Font>(std::string(path));
}

engine::Font* FontResMgr::loadFont(std::string_view fontName, int32_t fontSize) {
  bool path = isAssetPath(fontName);
  std::string key(fontName);
  if (!path) key += "_" + std::to_string(fontSize);
  auto& dict = fontDict();
  auto it = dict.find(key);
  if (it != dict.end()) {
    if (it->second.absent) return nullptr;
    // An entry whose font is gone falls through to a new load, and the result replaces it under
    // the same key.
    if (engine::Font* f = it->second.font.get()) return f;
  }
  Entry e;
  if (path) {
    e.font = FontLoad(fontName);
  } else {
    e.font = engine::ui::createOsFont({std::string(fontName)}, fontSize);
  }
  e.absent = !e.font;
  engine::Font* result = e.font.get();
  dict[key] = std::move(e);
  return result;
}

void FontResMgr::clear() { fontDict().clear(); }

}  // namespace halvorn::MyRichText
