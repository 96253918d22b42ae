// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/Clock.h"

#include <ctime>

namespace {

std::int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class TSystemClock final : public TClockSource {
public:
  std::int64_t RealtimeMs() const override { return ReadClock(CLOCK_REALTIME); }
  std::int64_t BoottimeMs() const override { return ReadClock(CLOCK_BOOTTIME); }
  std::int64_t UtcOffsetMs(std::int64_t realtimeMs) const override {
    const time_t t = time_t(realtimeMs / 1000);
    tm local{};
    localtime_r(&t, &local);
    return std::int64_t(local.tm_gmtoff) * 1000;
  }
};

TSystemClock SystemClock;
const TClockSource* Source = &SystemClock;

struct TAnchor {
  bool Valid = false;
  std::int64_t LocalMs = 0; // local civil time of the first reading, ms since 1970-01-01
  std::int64_t BootMs = 0;
} Anchor;

// The instant GetLocalTime reports instead of now, while a TEventInstant lives.
const std::int64_t* Pinned = nullptr;

} // namespace

std::int64_t SteadyClockMs() {
  return Source->BoottimeMs();
}

TEventInstant::TEventInstant(std::int64_t steadyMs) : FOuter(Pinned), FSteadyMs(steadyMs) {
  Pinned = &FSteadyMs;
}

TEventInstant::~TEventInstant() {
  Pinned = FOuter;
}

void SetClockSource(TClockSource* source) {
  Source = source ? source : &SystemClock;
  Anchor.Valid = false;
}

namespace {

// The wall clock is read once, at the first reading after the source was set.
const TAnchor& AnchorAt(std::int64_t boot) {
  if (!Anchor.Valid) {
    const std::int64_t real = Source->RealtimeMs();
    Anchor = {true, real + Source->UtcOffsetMs(real), boot};
  }
  return Anchor;
}

} // namespace

TSystemTime GetLocalTime() {
  const std::int64_t boot = Pinned ? *Pinned : Source->BoottimeMs();
  const TAnchor& anchor = AnchorAt(boot);
  return SystemTimeFromMs(anchor.LocalMs + (boot - anchor.BootMs));
}

std::int64_t KernelBoottimeAt(std::int64_t steadyMs) {
  // The kernel first: the system's clock is then off itself by 0, or by -1 at the turn of a
  // millisecond (a wake-up 1 ms early, once), never late.
  const std::int64_t kernel = ReadClock(CLOCK_BOOTTIME);
  return steadyMs + kernel - Source->BoottimeMs();
}

long double SteadyMsAt(TDateTime t) {
  const TAnchor& anchor = AnchorAt(Source->BoottimeMs());
  return DateTimeToMs(t) - (long double)anchor.LocalMs + (long double)anchor.BootMs;
}
