#include "platform/Clock.h"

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

const TSystemClock SystemClock;
const TClockSource* Source = &SystemClock;

struct TAnchor {
  bool Valid = false;
  std::int64_t LocalMs = 0; // local civil time of the first reading, ms since 1970-01-01
  std::int64_t BootMs = 0;
} Anchor;

// Floor division, so that times before 1970 break down correctly.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Proleptic Gregorian calendar from a day count since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

} // namespace

void SetClockSource(const TClockSource* source) {
  Source = source ? source : &SystemClock;
  Anchor.Valid = false;
}

TSystemTime GetLocalTime() {
  const std::int64_t boot = Source->BoottimeMs();
  if (!Anchor.Valid) {
    const std::int64_t real = Source->RealtimeMs();
    Anchor = {true, real + Source->UtcOffsetMs(real), boot};
  }
  const std::int64_t local = Anchor.LocalMs + (boot - Anchor.BootMs);
  const std::int64_t days = FloorDiv(local, 86400000);
  std::int64_t ms = local - days * 86400000;
  TSystemTime t{};
  CivilFromDays(days, t.Year, t.Month, t.Day);
  t.Hour = int(ms / 3600000);
  ms %= 3600000;
  t.Minute = int(ms / 60000);
  ms %= 60000;
  t.Second = int(ms / 1000);
  t.Milliseconds = int(ms % 1000);
  return t;
}
