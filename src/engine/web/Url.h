#pragma once
// Building URLs from local paths and names. Every file URL the host makes comes from
// fileUrlFromPath, so a folder whose path holds a space, '#', '?' or '%' reads back as the same
// folder when the web layer (or the bundle fetcher) decodes the URL. Any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// A path as a URL path: each byte other than the unreserved characters (letters, digits, "-._~")
// and '/' percent-encoded with upper-case hex digits.
std::string encodeUrlPath(std::string_view path);

// The "file://" URL of a local path: made absolute against the working folder, encoded as by
// encodeUrlPath (a drive letter keeps its colon), a trailing separator kept.
//   /data/my games#1/x  ->  file:///data/my%20games%231/x
std::string fileUrlFromPath(const std::filesystem::path& path);

}  // namespace engine
