// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/BenchSupport.h"

#include "timer/Countdown.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

double MonoMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long double DateTimeMs(TDateTime t) {
  return (long double)t * 86400000;
}

TLocalClockMap::TLocalClockMap() {
  // A value is a whole millisecond, up to the rounding of the day count to a double.
  const auto read = [] { return std::round(DateTimeMs(LocalNow())); };
  long double last = read();
  double lastAt = MonoMs();
  for (;;) {
    const double before = MonoMs();
    const long double now = read();
    if (now != last) {
      FLocalMs = now;
      FMonoMs = (lastAt + before) / 2; // the step fell between the two readings
      return;
    }
    lastAt = before;
  }
}

double TLocalClockMap::MonoAt(long double localMs) const {
  return FMonoMs + double(localMs - FLocalMs);
}

namespace {

// A schedstat file: nanoseconds on a CPU, nanoseconds waiting for one, time slices.
TSchedStat ReadSchedStat(const std::filesystem::path& file) {
  std::ifstream in(file);
  double runNs = 0, waitNs = 0;
  in >> runNs >> waitNs;
  return {runNs / 1e6, waitNs / 1e6};
}

} // namespace

TSchedStat SchedStat(int pid) {
  TSchedStat total;
  std::error_code error;
  const std::string dir = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(dir, error)) {
    const TSchedStat s = ReadSchedStat(task.path() / "schedstat");
    total.RunMs += s.RunMs, total.WaitMs += s.WaitMs;
  }
  return total;
}

TSchedStat ThreadSchedStat() {
  return ReadSchedStat("/proc/thread-self/schedstat");
}

TSchedStat MainThreadSchedStat(int pid) {
  return ReadSchedStat("/proc/" + std::to_string(pid) + "/schedstat");
}

std::vector<TStartMark> ReadStartMarks(const std::string& file) {
  std::ifstream in(file);
  std::vector<TStartMark> marks;
  std::string word, name;
  double at = 0, cpu = 0, wait = 0;
  while (in >> word >> name >> at >> cpu >> wait)
    if (word == "mark")
      marks.push_back({name, at / 1e6, cpu / 1e6, wait / 1e6});
  return marks;
}

void PrintSamples(const std::string& name, const std::vector<double>& values) {
  std::printf("samples %s", name.c_str());
  for (const double v : values)
    std::printf(" %.4f", v);
  std::printf("\n");
  std::fflush(stdout);
}
