// Whole files as bytes: read one into a string, write a string out as it is, and seeded random
// bytes for the readers' hostile-input tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace varo_test {

// The file's bytes; empty when it cannot be opened.
std::string ReadBytes(const std::filesystem::path& path);

// Replaces the file's content with the bytes (no line-end translation).
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// `size` bytes, each the low 8 bits of one draw of std::mt19937 seeded with `seed`: the same
// bytes on every machine.
std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace varo_test
