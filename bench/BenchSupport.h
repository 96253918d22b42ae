// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmark drivers share: one clock, the program's own clock mapped onto it, and the
// line format in which raw samples go to bench/run.py, which makes the table.
//
// A driver prints each figure's samples on standard output as one line (PrintSamples below):
//
//   samples NAME V1 V2 ...
//
// NAME a key without spaces, the part's prefix, a dot and the figure ("reload.tessiro"); then
// every sample as a number, in the unit that run.py's rows give it. run.py ignores other lines,
// and adds a part (its drivers, the function that runs them, its rows) as one entry of PARTS.

#include "platform/base/SysUtils.h"

#include <string>
#include <vector>

// CLOCK_MONOTONIC in milliseconds: the clock that Qt's timers run on.
double MonoMs();

// Milliseconds of a date-time value, in extended precision (a date-time is a count of days).
long double DateTimeMs(TDateTime t);

// LocalNow steps once per millisecond of CLOCK_BOOTTIME. Watching it step once tells, to a
// fraction of a microsecond, the MonoMs instant at which it shows any given millisecond.
class TLocalClockMap {
public:
  TLocalClockMap();
  // The MonoMs instant from which LocalNow reads localMs (fractions count proportionally).
  double MonoAt(long double localMs) const;

private:
  long double FLocalMs = 0;
  double FMonoMs = 0;
};

// The scheduler's account of all threads of a process (0: this one), in ms: time on a CPU, and
// time spent runnable but waiting for one.
struct TSchedStat {
  double RunMs = 0, WaitMs = 0;
};
TSchedStat SchedStat(int pid);
// The same for the calling thread alone: one small read.
TSchedStat ThreadSchedStat();
// The same for a process's main thread alone.
TSchedStat MainThreadSchedStat(int pid);

// The marks of a start's phases. Where TESSIRO_START_MARKS holds the number of a descriptor open
// for writing, the program (platform/base/StartMarks.h) and the bare window write one line at
// each mark of their start:
//
//   mark NAME MONO_NS RUN_NS WAIT_NS
//
// CLOCK_MONOTONIC, and the main thread's time on a CPU and waiting for one (its schedstat), in
// nanoseconds. Read here in milliseconds, in the order written.
struct TStartMark {
  std::string Name;
  double AtMs = 0, CpuMs = 0, WaitMs = 0;
};
inline constexpr const char* StartMarksVariable = "TESSIRO_START_MARKS";
std::vector<TStartMark> ReadStartMarks(const std::string& file);

// "samples NAME v1 v2 ..." on standard output, one line.
void PrintSamples(const std::string& name, const std::vector<double>& values);
