// Deep and long inputs from short fuzz inputs: libFuzzer's inputs are a few
// kilobytes, far too short to nest a million levels.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ludaro::fuzz {

// The most a built input may hold: a million levels of "[" and "]" fit, and
// each run stays short enough for the fuzzer to try many.
inline constexpr std::size_t MAX_BUILT_BYTES = std::size_t{2} << 20;

// An input that starts with 0xFF (never the start of UTF-8 text) describes
// one to build: two bytes of count (times 16, so up to about a million),
// then head, prefix, suffix and tail separated by 0xFF bytes; the result is
// head, prefix count times, suffix count times, tail. `{"x": `, `[`, `]`, `}`
// gives a failure body nested as deep as the count. Nothing for any other
// input.
inline std::optional<std::string> built_input(std::string_view bytes) {
  if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF) {
    return std::nullopt;
  }
  std::size_t count = (static_cast<unsigned char>(bytes[1]) |
                       static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) *
                      16;
  std::array<std::string_view, 4> parts{};
  std::string_view rest = bytes.substr(3);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = i + 1 < parts.size() ? rest.find('\xff') : std::string_view::npos;
    parts[i] = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const auto& [head, prefix, suffix, tail] = parts;
  const std::size_t unit = prefix.size() + suffix.size();
  count = unit == 0 ? 0 : std::min(count, MAX_BUILT_BYTES / unit);
  std::string built;
  built.reserve(head.size() + count * unit + tail.size());
  built += head;
  for (std::size_t i = 0; i < count; ++i) {
    built += prefix;
  }
  for (std::size_t i = 0; i < count; ++i) {
    built += suffix;
  }
  built += tail;
  return built;
}

// Runs `run` on the fuzz input as it came, or on the input it describes.
template <typename Run>
void run_given_or_built(const uint8_t* data, std::size_t size, Run&& run) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> built = built_input(bytes)) {
    run(std::string_view(*built));
  } else {
    run(bytes);
  }
}

}  // namespace ludaro::fuzz
