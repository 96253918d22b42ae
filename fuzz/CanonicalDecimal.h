// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <string>

// The canonical text of an accepted decimal value: the shortest digits that read back as the
// same long double, in scientific form, with the given decimal separator.
inline std::string CanonicalDecimal(long double value, char decimalSeparator) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  std::string canonical(text, end);
  if (const auto point = canonical.find('.'); point != std::string::npos)
    canonical[point] = decimalSeparator;
  return canonical;
}
