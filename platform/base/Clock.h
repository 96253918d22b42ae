// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/DateTime.h"

#include <cstdint>

// Local time that never jumps: the local time of the first reading, plus the time elapsed since
// on a clock that the system's time settings do not move (and that counts a suspend). While an
// event is dispatched (a TEventInstant lives), the time of the event's instant instead.
TSystemTime GetLocalTime();

// The clock's steady reading, in ms: the moment an event happened, for a handler that runs later.
std::int64_t SteadyClockMs();

// The steady reading, with its fraction, at which GetLocalTime reaches the local date-time t.
long double SteadyMsAt(TDateTime t);

// The kernel's CLOCK_BOOTTIME, in ms, at which the clock source will give the steady reading:
// the reading itself for the system's clock, an injected one carried over by its present offset.
std::int64_t KernelBoottimeAt(std::int64_t steadyMs);

// While one lives, GetLocalTime reads the clock as it stood at an earlier steady reading: a handler
// that can only run after its event has been confirmed still sees the instant of the event.
class TEventInstant {
public:
  explicit TEventInstant(std::int64_t steadyMs);
  ~TEventInstant();
  TEventInstant(const TEventInstant&) = delete;
  TEventInstant& operator=(const TEventInstant&) = delete;

private:
  const std::int64_t* FOuter;
  std::int64_t FSteadyMs;
};

// Where GetLocalTime takes its readings; tests put in a clock of their own.
class TClockSource {
public:
  virtual ~TClockSource() = default;
  // The wall clock, in ms since 1970-01-01 UTC.
  virtual std::int64_t RealtimeMs() const = 0;
  // A steady count in ms from an arbitrary start, which no change of the system's time moves.
  virtual std::int64_t BoottimeMs() const = 0;
  // Local time minus UTC, in ms, at the wall-clock reading.
  virtual std::int64_t UtcOffsetMs(std::int64_t realtimeMs) const = 0;
};

// nullptr restores the system's clock. Either way the next reading is a new first reading.
void SetClockSource(TClockSource* source);
