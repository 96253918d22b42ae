// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sound.h"

#include <QGuiApplication>

#include <alsa/asoundlib.h>
#include <canberra.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>

namespace {

// libasound writes its diagnostics to standard error: on a machine without a sound card or
// server, several lines at every beep that canberra plays through ALSA. Canberra's own result
// says whether the beep played, so the lines only tell that ALSA spoke.
std::atomic<bool> AlsaComplained = false;

void NoteAlsaComplaint(const char*, int, const char*, int, const char*, ...) {
  AlsaComplained = true;
}

// The desktop's event sound "bell", loaded once so that the first beep is not late; the X bell
// where no sound server or device answers.
class TDesktopBeeper final : public TBeeper {
public:
  TDesktopBeeper() {
    snd_lib_error_set_handler(NoteAlsaComplaint);
    if (ca_context_create(&FContext) != CA_SUCCESS) {
      FContext = nullptr;
      return;
    }
    ca_context_change_props(FContext, CA_PROP_APPLICATION_NAME, "Tessiro", nullptr);
    if (ca_context_open(FContext) == CA_SUCCESS)
      ca_context_cache(FContext, CA_PROP_EVENT_ID, "bell", nullptr);
  }
  void Beep() override {
    if (FContext) {
      AlsaComplained = false;
      const int result = ca_context_play(FContext, 0, CA_PROP_EVENT_ID, "bell", nullptr);
      if (result == CA_SUCCESS)
        return;
      // Canberra looks the sound up before it opens a device: "not found" with ALSA silent is
      // the sound file, which no later beep will find either.
      if (result == CA_ERROR_NOTFOUND && !AlsaComplained && !FToldNoSound) {
        FToldNoSound = true;
        std::fputs("tessiro: the sound theme has no \"bell\" sound (the package "
                   "sound-theme-freedesktop has it); beeping with the X bell\n",
                   stderr);
      }
    }
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
      xcb_bell(x11->connection(), 0);
      xcb_flush(x11->connection());
    }
  }

private:
  ca_context* FContext = nullptr;
  bool FToldNoSound = false;
};

TBeeper* Current = nullptr;

TBeeper& Desktop() {
  // Never destroyed: canberra unloads its ALSA module with the context, also while a beep still
  // plays on the module's own thread, which then crashes the program at its exit. The end of
  // the process frees it.
  static TDesktopBeeper* const beeper = new TDesktopBeeper;
  return *beeper;
}

} // namespace

void PrepareBeep() {
  Desktop();
}

void SetBeeper(TBeeper* beeper) {
  Current = beeper;
}

void MessageBeep(unsigned) {
  // What the handler set before the beep goes on the screen first: a sound server can take
  // milliseconds to answer, and the paint would wait for it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  (Current ? *Current : Desktop()).Beep();
}
