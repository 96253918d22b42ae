// SPDX-License-Identifier: GPL-3.0-or-later
// The registry file's parser. A text that parses is written again and parsed again: the keys,
// their order, the value names, types and bytes are the same, and writing that gives the same
// text, so a change made through the file never alters anything else it holds.

#include "fuzz/Check.h"
#include "platform/registry/RegistryHive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool SameValues(const THiveKey& a, const THiveKey& b) {
  if (a.Values().size() != b.Values().size())
    return false;
  for (std::size_t i = 0; i < a.Values().size(); ++i) {
    const THiveValue &x = a.Values()[i], &y = b.Values()[i];
    if (x.Name != y.Name || x.Type != y.Type || x.Data != y.Data)
      return false;
  }
  return true;
}

bool SameTree(const THiveKey& a, const THiveKey& b) {
  if (a.Name() != b.Name() || !SameValues(a, b) || a.SubKeys().size() != b.SubKeys().size())
    return false;
  for (std::size_t i = 0; i < a.SubKeys().size(); ++i)
    if (!SameTree(a.SubKeys()[i], b.SubKeys()[i]))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<THiveKey> parsed = ParseHive(text, error);
  if (!parsed) {
    FUZZ_CHECK(!error.empty()); // the reason goes into the line on standard error
    return 0;
  }
  const std::string written = FormatHive(*parsed);
  const std::optional<THiveKey> again = ParseHive(written, error);
  FUZZ_CHECK(again);
  FUZZ_CHECK(SameTree(*parsed, *again));
  FUZZ_CHECK(FormatHive(*again) == written);
  return 0;
}
