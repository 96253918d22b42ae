// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Sound.h"

#include "platform/x11/Bell.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

using TClock = std::chrono::steady_clock;

// Canberra and ALSA are opened with the first beep's preparation, after the window's first
// frame: linked to the executable, they and theirs (Vorbis, TDB, ltdl) would add milliseconds of
// loading to every start before the window can map.
struct TCanberra {
  decltype(&ca_context_create) Create = nullptr;
  decltype(&ca_context_destroy) Destroy = nullptr;
  decltype(&ca_context_change_props) ChangeProps = nullptr;
  decltype(&ca_context_open) Open = nullptr;
  decltype(&ca_context_cache) Cache = nullptr;
  decltype(&ca_context_play) Play = nullptr;

  // The library's functions, or false where it is missing (the X bell then beeps).
  bool Load() {
    // Never closed: the sound plays on threads of its own until the process ends.
    void* library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    return library && Find(library, "ca_context_create", Create) &&
           Find(library, "ca_context_destroy", Destroy) &&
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

// The desktop's event sound "bell", played on a thread of its own; the X bell for a beep that the
// sound server cannot play, or cannot play on its second.
//
// The thread loads the sound, then plays each beep asked of it: a sound server's answer (tens of
// milliseconds from PipeWire), and canberra's opening of a context, hold neither the tick that
// asks nor its paint. A beep that fails rings the X bell.
//
// A beep asked while the sound is still loading rings the X bell unless the load ends within
// Grace: the beeps mark seconds, and one later than that would be heard off the rhythm of the
// others, whose spacing keeps within 5 ms of a second. A play that fails on an open context
// (its server gone) lets the context go, and that beep (once) and the next are played through a
// new one, which finds the server again where the old one's driver may not; each waits for that
// context's connection (tens of milliseconds), up to OpenGrace: else it would be
// the X bell every time, and the first beep after the server's return is the one the bidder must
// not miss where the X bell is silent. A server that takes a connection and does not answer (a
// socket held for one that is not yet up) holds the thread; its beeps ring the X bell.
class TDesktopBeeper final : public TBeeper {
public:
  static constexpr auto Grace = std::chrono::milliseconds(5);
  static constexpr auto OpenGrace = std::chrono::milliseconds(250);

  // The thread is never joined: a sound server that is slow to answer, or never does, holds
  // neither the window (its ticks, its close) nor the end of the process.
  TDesktopBeeper() {
    if (QCoreApplication::instance())
      FGui = new QObject; // never freed, as the beeper: the thread may post to it to the end
    std::thread([this] { Serve(); }).detach();
  }

  bool Loaded() const { return FLoaded.load(std::memory_order_acquire); }

  bool Done() {
    const std::lock_guard lock(FMutex);
    return FAsked.empty() && FIdle;
  }

  void Beep() override {
    const TClock::time_point at = TClock::now();
    bool idle, open;
    {
      const std::lock_guard lock(FMutex);
      FAsked.push_back({at});
      idle = FIdle;
      open = FOpen.load(std::memory_order_relaxed);
    }
    FWake.notify_one();
    // A thread that waits with a context open takes the beep as soon as it runs, which only a
    // busy machine delays; one without takes it once it has opened one; one that is loading, or
    // held by a server, may not take it at all.
    if (FGui && !(idle && open))
      QTimer::singleShot(idle ? OpenGrace : Grace, Qt::PreciseTimer, FGui, [this, at] {
        if (Take(at))
          RingXBell();
      });
  }

private:
  // Whether the beep asked at `at` was still waiting; it is then the caller's.
  bool Take(TClock::time_point at) {
    const std::lock_guard lock(FMutex);
    const auto found =
        std::find_if(FAsked.begin(), FAsked.end(), [at](const TAsked& b) { return b.At == at; });
    if (found == FAsked.end())
      return false;
    FAsked.erase(found);
    return true;
  }

  // The X bell is the GUI thread's, whose X connection it uses.
  void RingXBellLater() {
    if (FGui)
      QMetaObject::invokeMethod(
          FGui, [] { RingXBell(); }, Qt::QueuedConnection);
    else
      RingXBell();
  }

  void Serve() {
    SetAlsaErrorHandler(NoteAlsaComplaint);
    const bool library = FCanberra.Load();
    if (library)
      Open();
    FLoaded.store(true, std::memory_order_release);
    for (;;) {
      std::unique_lock lock(FMutex);
      FIdle = true;
      FWake.wait(lock, [this] { return !FAsked.empty(); });
      FIdle = false;
      // A context let go after a failure is replaced for the next beep, which waits in the queue
      // for the server's answer; the GUI thread's timer rings it if that takes OpenGrace.
      if (library && !FContext && MayOpen()) {
        lock.unlock();
        Open();
        lock.lock();
        if (FAsked.empty())
          continue;
      }
      const TAsked beep = FAsked.front();
      FAsked.pop_front();
      lock.unlock();
      const TPlayed played = Play();
      // The first play after the server went fails on the old context, which is let go: the beep
      // is tried once more through a new one, as the next beep is.
      if (played == TPlayed::ContextLost && !beep.Retried && FGui)
        Retry(beep.At);
      else if (played != TPlayed::Played)
        RingXBellLater();
      FreeRetired();
    }
  }

  void Retry(TClock::time_point at) {
    {
      const std::lock_guard lock(FMutex);
      FAsked.push_front({at, true});
    }
    QMetaObject::invokeMethod(
        FGui,
        [this, at] {
          const auto left =
              std::chrono::ceil<std::chrono::milliseconds>(at + OpenGrace - TClock::now());
          QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer, FGui,
                             [this, at] {
                               if (Take(at))
                                 RingXBell();
                             });
        },
        Qt::QueuedConnection);
  }

  void Open() {
    if (FCanberra.Create(&FContext) != CA_SUCCESS) {
      FContext = nullptr;
      return;
    }
    FCanberra.ChangeProps(FContext, CA_PROP_APPLICATION_NAME, "Tessiro", nullptr);
    if (FCanberra.Open(FContext) == CA_SUCCESS) {
      FCanberra.Cache(FContext, CA_PROP_EVENT_ID, "bell", nullptr);
      FOpen = true;
      return;
    }
    // Nothing plays on a context that did not open.
    FCanberra.Destroy(FContext);
    FContext = nullptr;
    FFailedAt = TClock::now();
    FFailedWithoutSocket = !ServerSocketSeen();
  }

  // After a context that did not open, the next one is opened once a sound server may have come:
  // its socket is there, or a while has passed (a server elsewhere, or one to be started). Each
  // open loads canberra's driver anew and reads its settings, some milliseconds of the processor
  // at every beep of a session without sound.
  bool MayOpen() const {
    return !FFailedWithoutSocket || TClock::now() - FFailedAt >= RetryAfter || ServerSocketSeen();
  }

  // The PulseAudio socket, where PipeWire's stands in too; a server named otherwise is not.
  static bool ServerSocketSeen() {
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
      return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.isEmpty() && stat((runtime + "/pulse/native").constData(), &st) == 0;
  }

  enum class TPlayed { Played, Failed, ContextLost };

  // Whether the beep played; the sound thread's. A context whose play fails for another reason
  // than a missing sound file is let go: canberra's PulseAudio driver does not always find its
  // server again after it went away (killed, its socket left behind), where a new context does.
  TPlayed Play() {
    if (!FContext)
      return TPlayed::Failed;
    AlsaComplained = false;
    const int result = FCanberra.Play(FContext, 0, CA_PROP_EVENT_ID, "bell", nullptr);
    if (result == CA_SUCCESS)
      return TPlayed::Played;
    // Canberra looks the sound up before it opens a device: "not found" with ALSA silent is
    // the sound file, which no later beep will find either.
    if (result == CA_ERROR_NOTFOUND && !AlsaComplained) {
      if (!FToldNoSound) {
        FToldNoSound = true;
        std::fputs("tessiro: the sound theme has no \"bell\" sound (the package "
                   "sound-theme-freedesktop has it); beeping with the X bell\n",
                   stderr);
      }
      return TPlayed::Failed;
    }
    // Canberra unloads its driver with the context, also while a beep still plays on the
    // driver's own thread, which then crashes the program: freed once any beep is long over.
    FRetired.emplace_back(FContext, TClock::now() + std::chrono::seconds(10));
    FContext = nullptr;
    FOpen = false;
    return TPlayed::ContextLost;
  }

  void FreeRetired() {
    while (!FRetired.empty() && FRetired.front().second <= TClock::now()) {
      FCanberra.Destroy(FRetired.front().first);
      FRetired.erase(FRetired.begin());
    }
  }

  QObject* FGui = nullptr;
  std::atomic<bool> FLoaded = false;
  // The sound thread's own.
  TCanberra FCanberra;
  ca_context* FContext = nullptr;
  std::vector<std::pair<ca_context*, TClock::time_point>> FRetired; // and when each may go
  bool FToldNoSound = false;
  std::atomic<bool> FOpen = false; // FContext is open, for the GUI thread
  static constexpr auto RetryAfter = std::chrono::seconds(10);
  TClock::time_point FFailedAt{};
  bool FFailedWithoutSocket = false; // the last context did not open, and no socket was there
  // Shared with the GUI thread, under the mutex.
  std::mutex FMutex;
  std::condition_variable FWake;
  struct TAsked {
    TClock::time_point At;
    bool Retried = false; // once more through a new context
  };
  std::deque<TAsked> FAsked; // the beeps asked and not yet taken
  bool FIdle = false;        // the thread waits for the next beep
};

TBeeper* Current = nullptr;

TDesktopBeeper& Desktop() {
  // Never destroyed: its thread may still wait for a sound server at the end of the process, or
  // play a beep on a driver's thread that the context's end would unload. The end of the process
  // frees it.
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

bool BeepsDone() {
  return Desktop().Done();
}

void SetBeeper(TBeeper* beeper) {
  Current = beeper;
}

void MessageBeep(unsigned) {
  (Current ? *Current : Desktop()).Beep();
  // The beep is on its way: what the handler set before it is painted now, not after the loop's
  // next turn (0.3 ms later), as it was when the play waited for the paint.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
