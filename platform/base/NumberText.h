// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal text: spaces, sign, digits with at most one separator, an optional exponent, spaces.
// The value is correctly rounded to long double; nullopt when the text is invalid or out of range.
std::optional<long double> TryTextToFloat(std::string_view text, char decimalSeparator);

// A 32-bit integer text: leading spaces, then a signed decimal number or an unsigned hexadecimal
// one ("$", "x", "X", "0x", "0X") read as two's complement; nothing may follow.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// The throwing forms, with the messages the user sees.
long double StrToFloat(const std::string& text); // EConvertError
std::int32_t StrToInt(const std::string& text);  // EConvertError

// Signed decimal, no plus sign, no leading zeros.
std::string IntToStr(std::int32_t value);
