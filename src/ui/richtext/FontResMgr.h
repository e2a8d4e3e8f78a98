#pragma once
// FontResMgr: the fonts of rich-text runs, cached for the process. A font name holding a slash or
// a backslash is the path of a font asset, loaded once through the loading facade; any other name
// is a system font, made once per name and size. What a load gave, nothing included, stays cached:
// a path that failed once is not tried again. A cached font whose runtime ended (the asset is
// gone) is made again on the next request. Main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Assets.h"

namespace halvorn::MyRichText {

class FontResMgr {
 public:
  // The font for a run: by path (its own key) or by name (key name + "_" + size); null when a path
  // does not load.
  static engine::Font* loadFont(std::string_view fontName, int32_t fontSize);
  // A font asset through the loading facade; null for an empty path, without a facade, or when
  // nothing loads.
  static engine::Font* FontLoad(std::string_view path);
  // Whether a name is a path of a font asset.
  static bool isAssetPath(std::string_view fontName) { return fontName.find_first_of("/\\") != std::string_view::npos; }
  // Forgets every cached font (tests, and a restart of the content).
  static void clear();
};

}  // namespace halvorn::MyRichText
