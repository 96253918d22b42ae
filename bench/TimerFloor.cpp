// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's floor under the tick's lags: a bare kernel timer, no Qt, armed on a 100-ms grid
// as Timer1 is (a timerfd on CLOCK_BOOTTIME, each wake-up an absolute whole millisecond), and how
// late each wake-up comes. Runs beside the tick benchmark until it is told to stop (SIGTERM or
// SIGINT), so that it sees the same load at the same moments; then prints its samples.
//
// usage: timer_floor

#include "bench/BenchSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <vector>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr std::int64_t IntervalMs = 100;

volatile std::sig_atomic_t Stopped = 0;

void Stop(int) {
  Stopped = 1;
}

double KernelBoottimeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main() {
  // Without SA_RESTART, so that the signal ends the wait for the timer.
  struct sigaction stop = {};
  stop.sa_handler = Stop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  const int timer = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC);
  if (timer < 0)
    return 1;
  std::vector<double> late;
  auto due = std::int64_t(KernelBoottimeMs()) + IntervalMs;
  while (!Stopped) {
    itimerspec spec{};
    spec.it_value = {time_t(due / 1000), long(due % 1000) * 1000000};
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &spec, nullptr);
    std::uint64_t expirations = 0;
    if (read(timer, &expirations, sizeof expirations) != sizeof expirations) {
      if (errno == EINTR)
        continue;
      return 1;
    }
    const double at = KernelBoottimeMs();
    late.push_back(at - double(due));
    // A late wake-up does not move the ones after it, as with Timer1.
    while (due <= std::int64_t(at))
      due += IntervalMs;
  }
  close(timer);
  PrintSamples("floor.late", late);
  return 0;
}
