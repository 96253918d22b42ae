// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Timer.h"

#include "platform/base/Exceptions.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Past the instant by more than the rounding of two date-time doubles (well under 1 us each
// today), so that GetLocalTime read at the tick is later beyond doubt.
constexpr long double PhaseMarginMs = 0.01L;

} // namespace

TTimer::TTimer(QObject* owner) : QObject(owner) {
  // A kernel timer on CLOCK_BOOTTIME, the clock of GetLocalTime, set to absolute instants: a Qt
  // timer is armed relative to now and woken only to the millisecond.
  FTimerFd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (FTimerFd < 0)
    throw Exception(std::string("No timer: ") + std::strerror(errno));
  FNotifier = new QSocketNotifier(FTimerFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    std::uint64_t expirations = 0;
    while (read(FTimerFd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    Elapse();
  });
}

TTimer::~TTimer() {
  delete FNotifier;
  close(FTimerFd);
}

void TTimer::SetInterval(int ms) {
  FInterval = ms;
  if (FEnabled)
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled)
    return;
  FEnabled = enabled;
  if (enabled)
    Restart();
  else
    Arm();
}

void TTimer::SetPhase(TDateTime instant) {
  FPhase = instant;
  if (FEnabled)
    Restart();
}

void TTimer::Restart() {
  const std::int64_t now = SteadyClockMs();
  FGridMs = now + FInterval;
  if (FPhase && FInterval > 0) {
    // The grid's readings are ceil(phase + n Interval); the first after now lies within one
    // interval, reckoned from now so that a far phase stays in range.
    const long double ahead =
        std::fmod(SteadyMsAt(*FPhase) + PhaseMarginMs - (long double)now, (long double)FInterval);
    if (std::isfinite(ahead)) {
      const auto next = std::int64_t(std::ceil(ahead < 0 ? ahead + FInterval : ahead));
      FGridMs = now + (next > 0 ? next : FInterval);
    }
  }
  FDueMs = FGridMs;
  Arm();
}

void TTimer::Elapse() {
  if (!FEnabled || FInterval <= 0)
    return;
  const std::int64_t now = SteadyClockMs();
  const bool due = now >= FDueMs;
  if (due)
    FDueMs = FGridMs + ((now - FGridMs) / FInterval + 1) * FInterval;
  Arm();
  // As with Qt's timers, a tick never runs inside the one before (in a box that it opened).
  if (!due || FTicking)
    return;
  FTicking = true;
  Application->Raise(OnTimer, this);
  FTicking = false;
}

void TTimer::Arm() {
  itimerspec spec{};
  if (FEnabled && FInterval > 0) {
    const std::int64_t at = std::max<std::int64_t>(KernelBoottimeAt(FDueMs), 1); // 0 disarms
    spec.it_value = {time_t(at / 1000), long(at % 1000) * 1000000};
  }
  timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}
