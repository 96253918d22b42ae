// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/IconFile.h"

#include "platform/base/LittleEndian.h"

#include <cstdint>

namespace {

constexpr std::uint32_t InfoHeaderSize = 40; // BITMAPINFOHEADER
constexpr std::uint32_t Uncompressed = 0;    // BI_RGB

// Bits of a row of width pixels, padded to whole 32-bit words.
std::uint64_t Stride(std::uint64_t width, std::uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

} // namespace

QImage ReadIconFile(const QByteArray& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
  const std::uint64_t size = std::uint64_t(file.size());
  // The directory: reserved 0, type 1 (an icon), then the first entry's place.
  if (size < 22 || Le16(bytes) != 0 || Le16(bytes + 2) != 1 || Le16(bytes + 4) == 0)
    return {};
  const std::uint64_t at = Le32(bytes + 18);
  if (at > size || size - at < InfoHeaderSize)
    return {};
  const std::uint8_t* info = bytes + at;
  const std::uint32_t headerSize = Le32(info);
  const auto width = std::int32_t(Le32(info + 4));
  const auto doubleHeight = std::int32_t(Le32(info + 8)); // the image, then its mask
  const std::uint16_t bits = Le16(info + 14);
  const std::uint32_t colorsUsed = Le32(info + 32);
  if (headerSize < InfoHeaderSize || Le32(info + 16) != Uncompressed || width <= 0 || width > 256 ||
      doubleHeight <= 0 || doubleHeight > 512 || doubleHeight % 2 != 0 ||
      !(bits == 1 || bits == 4 || bits == 8))
    return {};
  const int height = doubleHeight / 2;
  const std::uint64_t colors = colorsUsed ? colorsUsed : 1u << bits;
  if (colors > 256)
    return {};
  const std::uint64_t pixelStride = Stride(width, bits), maskStride = Stride(width, 1);
  const std::uint64_t need =
      headerSize + colors * 4 + (pixelStride + maskStride) * std::uint64_t(height);
  if (size - at < need)
    return {};
  const std::uint8_t* palette = info + headerSize;
  const std::uint8_t* pixels = palette + colors * 4;
  const std::uint8_t* mask = pixels + pixelStride * std::uint64_t(height);

  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    // Rows are stored from the bottom up.
    const std::uint8_t* row = pixels + pixelStride * std::uint64_t(height - 1 - y);
    const std::uint8_t* maskRow = mask + maskStride * std::uint64_t(height - 1 - y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - bits - x * bits % 8;
      const unsigned index = (row[x * bits / 8] >> shift) & ((1u << bits) - 1);
      if (index >= colors)
        return {};
      const std::uint8_t* bgr = palette + index * 4;
      const bool masked = (maskRow[x / 8] >> (7 - x % 8)) & 1;
      out[x] = qRgba(bgr[2], bgr[1], bgr[0], masked ? 0 : 255);
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
