// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace {

// The form font of the class library the layouts come from, and the other family they name.
const char* const DesignFamilies[] = {"MS Sans Serif", "Arial"};
constexpr int DesignPointSize = 8;

TFontWarmUp* Current = nullptr;
int DesignFontScopes = 0;

} // namespace

void SubstituteDesignFonts() {
  for (const char* family : DesignFamilies)
    QFont::insertSubstitutions(family, {"Liberation Sans", "DejaVu Sans"});
}

TFontWarmUp::TFontWarmUp() : FThread([this] { Run(); }) {
  Current = this;
  // Called at once where the Qt application exists, else at the end of its construction.
  if (QCoreApplication::instance())
    QtIsUp();
  else
    qAddPreRoutine(&TFontWarmUp::QtIsUp);
}

TFontWarmUp::~TFontWarmUp() {
  {
    const std::lock_guard lock(FMutex);
    FStopped = true;
    Current = nullptr;
  }
  FQtUp.notify_one();
  FThread.join();
}

void TFontWarmUp::QtIsUp() {
  if (!Current)
    return;
  {
    const std::lock_guard lock(Current->FMutex);
    Current->FReady = true;
  }
  Current->FQtUp.notify_one();
}

void TFontWarmUp::Run() {
  FcInit();
  {
    std::unique_lock lock(FMutex);
    FQtUp.wait(lock, [this] { return FReady || FStopped; });
    if (FStopped)
      return;
  }
  // In the order the layouts first size a label with them.
  for (const char* family : DesignFamilies)
    QFontMetrics(QFont(family, DesignPointSize)).height();
}

QFont DesignFont() {
  QFont design;
  design.setFamilies({DesignFamilies[0]});
  design.setPointSize(DesignPointSize);
  return design;
}

qreal TextHeight(const QFont& font, const QPaintDevice& device) {
  // A font in points grows with the pixels per inch; its text's height and widths with it. Its
  // metrics in whole pixels would not, by a pixel or two: a layout scaled by them would be a little
  // smaller than its texts.
  constexpr qreal DesignPixelsPerInch = 96;
  return font.pointSizeF() > 0 ? DesignTextHeight * device.logicalDpiY() / DesignPixelsPerInch
                               : DesignTextHeight;
}

TDesignFontScope::TDesignFontScope() : FSaved(QApplication::font()) {
  QApplication::setFont(DesignFont());
  ++DesignFontScopes;
}

TDesignFontScope::~TDesignFontScope() {
  --DesignFontScopes;
  QApplication::setFont(FSaved);
}

bool TDesignFontScope::Active() {
  return DesignFontScopes > 0;
}
