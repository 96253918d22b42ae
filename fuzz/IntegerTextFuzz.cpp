// SPDX-License-Identifier: GPL-3.0-or-later
// The integer text rule (the seconds box and the stored coordinates). Every text gets the answer
// that the standard library's from_chars gives for the same rule, and the decimal text written
// for an accepted value reads back as that value.

#include "fuzz/Check.h"
#include "platform/base/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The whole of text as one number in base, or nothing.
template <typename T> std::optional<T> Whole(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::int32_t> Reference(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  for (std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
    // from_chars would take a sign; the hexadecimal form has none.
    if (text.starts_with(prefix) && text.size() > prefix.size() &&
        IsHexDigit(text[prefix.size()])) {
      if (const auto value = Whole<std::uint32_t>(text.substr(prefix.size()), 16))
        return std::int32_t(*value);
      return std::nullopt;
    }
  }
  if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X") ||
      text.starts_with("0x") || text.starts_with("0X"))
    return std::nullopt;
  // from_chars takes "-" but not "+".
  if (text.starts_with("+")) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
      return std::nullopt;
  }
  return Whole<std::int32_t>(text, 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> value = TryStrToInt(text);
  FUZZ_CHECK(value == Reference(text));
  if (!value)
    return 0;
  // Plain signed decimal: what to_chars writes.
  char canonical[16];
  const auto end = std::to_chars(canonical, canonical + sizeof canonical, *value).ptr;
  const std::string written = IntToStr(*value);
  FUZZ_CHECK(written == std::string_view(canonical, std::size_t(end - canonical)));
  FUZZ_CHECK(TryStrToInt(written) == value);
  return 0;
}
