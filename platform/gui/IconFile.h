// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

// The first image of an icon file (.ico) whose image is an uncompressed palette bitmap (1, 4 or 8
// bits a pixel) with its mask, as Qt's ICO reader gives it (premultiplied ARGB, the mask's pixels
// clear), without that reader: finding it reads every image plugin's metadata first. A null image
// for any other file, which is Qt's to read.
QImage ReadIconFile(const QByteArray& file);
