// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Palette.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

// Qt's light palette, exported by Qt GUI: what the application palette is with no platform
// theme, and what the Fusion style's standard palette is. Taken from there rather than from a
// Fusion style object, which would be made for nothing.
extern QPalette qt_fusionPalette();

QPalette DesignPalette() {
  const QPalette light = qt_fusionPalette();
  QPalette palette;
  for (int group = 0; group < QPalette::NColorGroups; ++group)
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto g = QPalette::ColorGroup(group);
      const auto r = QPalette::ColorRole(role);
      palette.setBrush(g, r, light.brush(g, r));
    }
  return palette;
}

QStyle* StyleForTheLightPalette() {
  QStyle* style = QApplication::style();
  if (style->standardPalette().color(QPalette::Window).lightness() >= 128)
    return style;
  static QPointer<QStyle> light;
  if (!light) {
    QString name = style->name();
    if (name.endsWith("-dark", Qt::CaseInsensitive))
      light = QStyleFactory::create(name.chopped(5));
    if (!light)
      light = QStyleFactory::create("Fusion");
    light->setParent(qApp);
  }
  return light;
}
