// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

#include <condition_variable>
#include <mutex>
#include <thread>

// The fonts the layouts were designed with, and having them ready before the first window maps.

// Puts fonts of the same metrics in place of the layouts' own, which Linux does not have.
void SubstituteDesignFonts();

// The font of the layouts' forms, as the class library they come from has it.
QFont DesignFont();

// The height the layouts give their form font's text: 13 pixels, at 96 pixels per inch.
constexpr int DesignTextHeight = 13;

// The height of the form font's text on a paint device, in the layouts' pixels: the design height,
// and as much more as the font is larger there than at 96 pixels per inch. Where Qt scales the
// whole window, the font is as large as designed.
qreal TextHeight(const QFont& font, const QPaintDevice& device);

// Reads fontconfig's configuration while Qt connects to the display, then, as soon as Qt's
// platform is up, loads Qt's font database and the fallbacks of the layouts' fonts: the first
// label to be sized would otherwise do both on the GUI thread, some milliseconds before the window
// can map. Qt keeps that database for all threads behind a lock of its own; only the loaded fonts
// are each thread's, so nothing made here is used outside Qt's lock. Made before the Qt
// application, after SubstituteDesignFonts (Qt does not guard its substitutions against a change
// while another thread reads them); freed, after waiting for the thread, before it goes.
class TFontWarmUp {
public:
  TFontWarmUp();
  ~TFontWarmUp();
  TFontWarmUp(const TFontWarmUp&) = delete;
  TFontWarmUp& operator=(const TFontWarmUp&) = delete;

private:
  static void QtIsUp();
  void Run();

  std::mutex FMutex;
  std::condition_variable FQtUp;
  bool FReady = false;   // Qt's platform is up
  bool FStopped = false; // freed before it was
  std::thread FThread;
};

// While one lives, the application's font is the layouts' own. An edit box lays its text out in the
// application's font as it is made, before its layout gives it the form's: the desktop's font
// would be loaded for nothing before the first frame. The desktop's font is back after.
// Meanwhile a form is being built: its labels take their size at its DoCreate (Controls.h).
class TDesignFontScope {
public:
  TDesignFontScope();
  ~TDesignFontScope();
  static bool Active();
  TDesignFontScope(const TDesignFontScope&) = delete;
  TDesignFontScope& operator=(const TDesignFontScope&) = delete;

private:
  QFont FSaved;
};
