// SPDX-License-Identifier: GPL-3.0-or-later
// The icon reader against Qt's own ICO reader: the same image, pixel for pixel, for the
// program's icon and for palette icons of every depth; nothing for the files it leaves to Qt.

#include "platform/gui/IconFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Put16(QByteArray& out, std::uint16_t v) {
  out.append(char(v & 0xff)).append(char(v >> 8));
}
void Put32(QByteArray& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v & 0xffff));
  Put16(out, std::uint16_t(v >> 16));
}

// An icon file of one bitmap: width x height, bits a pixel, its pixels and mask made up from
// their coordinates so that every colour, transparency and row padding shows.
QByteArray MakeIcon(int width, int height, int bits, bool alpha) {
  const int colors = bits <= 8 ? 1 << bits : 0;
  const int stride = (width * bits + 31) / 32 * 4, maskStride = (width + 31) / 32 * 4;
  QByteArray image;
  Put32(image, 40);
  Put32(image, std::uint32_t(width));
  Put32(image, std::uint32_t(2 * height));
  Put16(image, 1);
  Put16(image, std::uint16_t(bits));
  for (int i = 0; i < 6; ++i)
    Put32(image, 0);
  for (int i = 0; i < colors; ++i)
    image.append(char(i * 37)).append(char(255 - i * 11)).append(char(i * 101)).append('\0');
  for (int y = 0; y < height; ++y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const unsigned v = unsigned(x * 7 + y * 13);
      if (bits <= 8) {
        const int bit = x * bits;
        row[bit / 8] = char(row[bit / 8] | ((v % colors) << (8 - bits - bit % 8)));
      } else {
        for (int c = 0; c < bits / 8; ++c)
          row[x * bits / 8 + c] = char(v * (c + 3));
        if (bits == 32)
          row[x * 4 + 3] = char(alpha ? (x * 255 / width) : 0);
      }
    }
    image.append(row);
  }
  for (int y = 0; y < height; ++y) {
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < width; ++x)
      if ((x + y) % 3 == 0)
        row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    image.append(row);
  }
  QByteArray file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, 1);
  file.append(char(width & 0xff)).append(char(height & 0xff)).append(char(colors & 0xff));
  file.append('\0');
  Put16(file, 1);
  Put16(file, std::uint16_t(bits));
  Put32(file, std::uint32_t(image.size()));
  Put32(file, 22);
  return file + image;
}

QImage QtReads(const QByteArray& file) {
  return QImage::fromData(file, "ICO");
}

void ExpectSameImage(const QByteArray& file, const std::string& what) {
  const QImage expected = QtReads(file);
  ASSERT_FALSE(expected.isNull()) << what << ": Qt's ICO reader is missing (qt6-image-formats)";
  const QImage ours = ReadIconFile(file);
  ASSERT_EQ(ours.size(), expected.size()) << what;
  EXPECT_EQ(ours.format(), expected.format()) << what;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      ASSERT_EQ(ours.pixel(x, y), expected.pixel(x, y)) << what << " at " << x << "," << y;
}

TEST(IconFile, TheProgramsIconIsReadAsQtReadsIt) {
  QFile icon(TESSIRO_ICON);
  ASSERT_TRUE(icon.open(QIODevice::ReadOnly)) << TESSIRO_ICON;
  ExpectSameImage(icon.readAll(), "Tessiro.ico");
}

TEST(IconFile, EveryPaletteDepthIsReadAsQtReadsIt) {
  struct TCase {
    int Width, Height, Bits;
  };
  // Widths that leave rows and mask rows padded, and the largest an icon entry names.
  const TCase cases[] = {{32, 32, 1}, {5, 3, 1}, {32, 32, 4},  {7, 9, 4},
                         {16, 16, 8}, {3, 2, 8}, {256, 256, 8}};
  for (const TCase& c : cases)
    ExpectSameImage(MakeIcon(c.Width, c.Height, c.Bits, false), std::to_string(c.Width) + "x" +
                                                                    std::to_string(c.Height) + "x" +
                                                                    std::to_string(c.Bits));
}

TEST(IconFile, FilesItDoesNotReadGiveNoImage) {
  const QByteArray icon = MakeIcon(16, 16, 4, false);
  QByteArray cursor = icon, compressed = icon, badIndex = MakeIcon(4, 4, 4, false);
  cursor[2] = 2;           // a cursor file, not an icon
  compressed[22 + 16] = 1; // run-length encoded
  badIndex[22 + 32] = 2;   // two colours used, and pixels that name more
  QByteArray png = icon;
  png.replace(22, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
  const std::vector<std::pair<std::string, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"directory only", icon.left(22)},
      {"header cut short", icon.left(22 + 30)},
      {"pixels cut short", icon.left(icon.size() - 40)},
      {"cursor", cursor},
      {"compressed", compressed},
      {"PNG image", png},
      {"24-bit image", MakeIcon(16, 16, 24, false)},
      {"32-bit image", MakeIcon(16, 16, 32, true)},
      {"palette index beyond the colours used", badIndex}};
  for (const auto& [what, file] : cases)
    EXPECT_TRUE(ReadIconFile(file).isNull()) << what;
}

} // namespace
