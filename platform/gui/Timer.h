// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Clock.h"
#include "platform/gui/Application.h"

#include <QObject>

#include <cstdint>
#include <optional>

class QSocketNotifier;

// A timer that ticks every Interval ms while Enabled, on the steady clock that GetLocalTime reads.
// Its ticks fall on a grid of whole intervals that a late tick does not move; a tick that falls
// due while the one before is still late is skipped, not caught up.
class TTimer : public QObject {
public:
  explicit TTimer(QObject* owner);
  ~TTimer() override;

  int Interval() const { return FInterval; }
  void SetInterval(int ms);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // The ticks follow the instant: each falls at the first whole ms of the steady clock at which
  // GetLocalTime reads a later time than instant + n Interval, so the first comes within one
  // interval of the enabling. Until a phase is set, the first tick comes one interval after it.
  void SetPhase(TDateTime instant);

  // The steady reading (SteadyClockMs) at which the next tick is due.
  std::int64_t DueMs() const { return FDueMs; }
  // Ticks if the steady clock has reached DueMs, and sets the next due reading. The kernel's
  // timer calls it; so may a test that moves an injected clock.
  void Elapse();

  TNotifyEvent OnTimer;

private:
  void Restart();
  void Arm();

  int FInterval = 1000;
  bool FEnabled = false;
  std::optional<TDateTime> FPhase;
  std::int64_t FGridMs = 0; // a due reading; the others lie whole intervals from it
  std::int64_t FDueMs = 0;
  bool FTicking = false;
  int FTimerFd = -1;
  QSocketNotifier* FNotifier = nullptr;
};
