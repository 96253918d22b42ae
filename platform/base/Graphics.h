// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// A colour as $00BBGGRR, or a system colour: the high byte set and the low byte naming which.
using TColor = std::uint32_t;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}
constexpr std::uint8_t GetRValue(TColor c) {
  return std::uint8_t(c);
}
constexpr std::uint8_t GetGValue(TColor c) {
  return std::uint8_t(c >> 8);
}
constexpr std::uint8_t GetBValue(TColor c) {
  return std::uint8_t(c >> 16);
}

constexpr TColor clSysColor = 0xFF000000;
constexpr bool IsSystemColor(TColor c) {
  return (c & clSysColor) == clSysColor;
}

constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clYellow = RGB(255, 255, 0);
constexpr TColor clPurple = RGB(128, 0, 128);

// Resolved by the GUI from the desktop's palette.
constexpr TColor clWindowText = clSysColor | 8;
constexpr TColor clBtnFace = clSysColor | 15;
