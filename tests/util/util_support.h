#pragma once
// Helpers of the util tests alone: byte files, generated inputs and child processes (temporary
// folders and log captures are the shared fixtures of tests/support).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace halvorn::test {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
std::vector<uint8_t> Bytes(const std::string& text);
// Deterministic pseudo-random bytes (incompressible).
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
// Text-like bytes: words from a small vocabulary, compressible but not trivially.
std::vector<uint8_t> TextBytes(size_t size, uint32_t seed);

struct ProcessResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs a program (looked up in PATH) without a shell. `env` entries are added to the
// environment; an empty value removes the variable.
ProcessResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                  const std::optional<std::string>& cwd = std::nullopt);

bool HaveProgram(const std::string& name);

// The build folder (HALVORN_BINARY_DIR, set by ctest).
std::filesystem::path BinaryDir();

}  // namespace halvorn::test
