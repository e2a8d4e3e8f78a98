#pragma once
// Writing 7z packs (update and install packs) from a folder, for the content tools.
#include <cstdint>
#include <string>

#include "engine/core/Result.h"

namespace halvorn {

// Packs every regular file under `folder` (names relative to it, "/" separated, sorted) into a
// new 7z archive at `archivePath`, written through a temporary name. Returns the number of files.
// Links and special files are refused, as the extractor would refuse them.
engine::Result<int64_t> Write7zPack(const std::string& folder, const std::string& archivePath);

}  // namespace halvorn
