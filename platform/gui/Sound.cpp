// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Sound.h"

#include "platform/x11/Bell.h"

#include <QGuiApplication>

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <dlfcn.h>

namespace {

// Canberra and ALSA are opened with the first beep's preparation, after the window's first
// frame: linked to the executable, they and theirs (Vorbis, TDB, ltdl) would add milliseconds of
// loading to every start before the window can map.
struct TCanberra {
  decltype(&ca_context_create) Create = nullptr;
  decltype(&ca_context_change_props) ChangeProps = nullptr;
  decltype(&ca_context_open) Open = nullptr;
  decltype(&ca_context_cache) Cache = nullptr;
  decltype(&ca_context_play) Play = nullptr;

  // The library's functions, or false where it is missing (the X bell then beeps).
  bool Load() {
    // Never closed: the sound plays on threads of its own until the process ends.
    void* library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    return library && Find(library, "ca_context_create", Create) &&
           Find(library, "ca_context_change_props", ChangeProps) &&
           Find(library, "ca_context_open", Open) && Find(library, "ca_context_cache", Cache) &&
           Find(library, "ca_context_play", Play);
  }

private:
  template <class F> static bool Find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
  }
};

// Canberra's ALSA driver loads this same library (by its soname) when it opens a device.
void SetAlsaErrorHandler(snd_lib_error_handler_t handler) {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (auto* set = library ? reinterpret_cast<decltype(&snd_lib_error_set_handler)>(
                                dlsym(library, "snd_lib_error_set_handler"))
                          : nullptr)
    set(handler);
}

// libasound writes its diagnostics to standard error: on a machine without a sound card or
// server, several lines at every beep that canberra plays through ALSA. Canberra's own result
// says whether the beep played, so the lines only tell that ALSA spoke.
std::atomic<bool> AlsaComplained = false;

void NoteAlsaComplaint(const char*, int, const char*, int, const char*, ...) {
  AlsaComplained = true;
}

// The desktop's event sound "bell", loaded once so that the first beep is not late; the X bell
// where no sound server or device answers, and until the sound is loaded.
class TDesktopBeeper final : public TBeeper {
public:
  // Loads on a thread of its own, never joined: a sound server that is slow to answer, or never
  // does, holds neither the window (its ticks, its close) nor the end of the process.
  TDesktopBeeper() {
    std::thread([this] {
      Load();
      FLoaded.store(true, std::memory_order_release);
    }).detach();
  }
  bool Loaded() const { return FLoaded.load(std::memory_order_acquire); }
  void Beep() override {
    if (Loaded() && FContext) {
      AlsaComplained = false;
      const int result = FCanberra.Play(FContext, 0, CA_PROP_EVENT_ID, "bell", nullptr);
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
    RingXBell();
  }

private:
  void Load() {
    SetAlsaErrorHandler(NoteAlsaComplaint);
    if (!FCanberra.Load() || FCanberra.Create(&FContext) != CA_SUCCESS) {
      FContext = nullptr;
      return;
    }
    FCanberra.ChangeProps(FContext, CA_PROP_APPLICATION_NAME, "Tessiro", nullptr);
    if (FCanberra.Open(FContext) == CA_SUCCESS)
      FCanberra.Cache(FContext, CA_PROP_EVENT_ID, "bell", nullptr);
  }

  // Set by the loading thread, read by the GUI thread once FLoaded says they are set.
  TCanberra FCanberra;
  ca_context* FContext = nullptr;
  std::atomic<bool> FLoaded = false;
  bool FToldNoSound = false;
};

TBeeper* Current = nullptr;

TDesktopBeeper& Desktop() {
  // Never destroyed: canberra unloads its ALSA module with the context, also while a beep still
  // plays on the module's own thread, which then crashes the program at its exit; and the loading
  // thread may still be waiting for a sound server. The end of the process frees it.
  static TDesktopBeeper* const beeper = new TDesktopBeeper;
  return *beeper;
}

} // namespace

void PrepareBeep() {
  Desktop();
}

bool BeepLoaded() {
  return Desktop().Loaded();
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
