// SPDX-License-Identifier: GPL-3.0-or-later
// The tick, the display and the beep over count-downs of 11 s started in every phase of the tick
// against the seconds (Start pressed 8, 18, ..., 98 ms after a second changes, modulo 100 ms),
// run through the timer window's own handlers: the intervals between ticks, and the lag from the
// instant the rounded time left changes (x crossing n + 0.5) to the clock label's first paint of
// the new text and to the beep handed to the sound layer; beside each lag, how long the GUI thread
// sat runnable without a CPU meanwhile (a busy machine's share). The beeps go on to the desktop's
// sound, and their instants and crossings are printed, for a recording to be laid against.
// With --baseline, the ticks not in phase: the same handlers ticked by a precise 100-ms Qt timer
// started by Start, as Timer1 was before it followed the seconds. Needs an X server
// (bench/run.py).

#include "bench/BenchSupport.h"
#include "platform/base/DateTime.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Sound.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int Phases = 10;
constexpr int Seconds = 11; // ten beeps and the end

// The beeps, each with the second it sounds for, handed on to the desktop's sound so that what
// that costs the tick shows in the display lag. Not the tests' recorder, which silences them.
class TBeepLog final : public TBeeper {
public:
  std::vector<std::pair<double, std::int64_t>> Beeps;
  void Beep() override {
    Beeps.emplace_back(MonoMs(), std::llround(TessiroForm->LastBeep * 86400));
    SetBeeper(nullptr);
    MessageBeep(0);
    SetBeeper(this);
  }
};

// The paints of a label that draw a text other than the one it drew last, with the GUI thread's
// run-queue wait so far.
class TPaintLog : public QObject {
public:
  explicit TPaintLog(QLabel* label) : FLabel(label) { label->installEventFilter(this); }
  struct TPaint {
    double At;
    QString Text;
    double WaitMs;
  };
  std::vector<TPaint> Paints;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FLabel && event->type() == QEvent::Paint &&
        (Paints.empty() || Paints.back().Text != FLabel->text())) {
      const double at = MonoMs();
      Paints.push_back({at, FLabel->text(), ThreadSchedStat().WaitMs});
    }
    return false;
  }

private:
  QLabel* FLabel;
};

// Seconds shown by an "nn:ss" text.
std::int64_t ShownSeconds(const QString& text) {
  return text.left(2).toInt() * 60 + text.mid(3, 2).toInt();
}

void WaitUntil(double monoMs) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(monoMs - 5 - MonoMs()));
  while (MonoMs() < monoMs) {
  }
}

// Every sample, by name; the per-phase ones carry the phase in their name.
using TSamples = std::map<std::string, std::vector<double>>;

// One count-down, Start pressed `phase` ms after a crossing (modulo the interval).
bool CountDown(TTessiroForm& form, bool baseline, int phase, TSamples& out) {
  TBeepLog beeps;
  SetBeeper(&beeps);
  TPaintLog paints(form.CountDownLabel);

  // Every tick with the GUI thread's run-queue wait at its end (read after the handler, so that
  // it does not delay it), and for each new clock text the tick that set it.
  std::vector<double> ticks, tickWaits;
  std::map<QString, double> tickOfText;
  const TNotifyEvent handler = form.Timer1->OnTimer;
  const TNotifyEvent recorded = [&](QObject* sender) {
    const double at = MonoMs();
    const QString before = form.CountDownLabel->text();
    handler(sender);
    ticks.push_back(at);
    if (form.CountDownLabel->text() != before)
      tickOfText[form.CountDownLabel->text()] = at;
    tickWaits.push_back(ThreadSchedStat().WaitMs);
  };
  form.Timer1->OnTimer = recorded;
  QTimer unphased;
  unphased.setTimerType(Qt::PreciseTimer);
  unphased.setInterval(100);
  QObject::connect(&unphased, &QTimer::timeout, &form,
                   [&] { Application->Dispatch([&] { recorded(form.Timer1); }); });

  // Reset, then the switch to the browser, which takes StartTime; every count-down beeps from 10
  // as the first one after the window is shown does.
  form.SetCheckBox->SetChecked(true);
  Application->Activate();
  Application->Deactivate();
  form.LastBeep = 0;
  form.MinEdit->SetText("0");
  form.SecEdit->SetText(std::to_string(Seconds));
  const TLocalClockMap clock;
  const long double endMs =
      DateTimeMs(form.StartTime) + DateTimeMs(ParseDuration("0", std::to_string(Seconds)));
  const auto crossing = [&](std::int64_t n) { return clock.MonoAt(endMs - (n + 0.5L) * 1000); };
  // The first whole millisecond at which LocalNow's reading shows n: the earliest any tick can. A
  // whole number of seconds entered puts the crossing on a millisecond, where the halves round to
  // even, so for every other second that is the millisecond after.
  const auto unixEpochMs = std::int64_t(-DateTimeToMs(0)); // 1970-01-01 as a date-time, in ms
  const auto shownFrom = [&](std::int64_t n) {
    for (auto ms = std::int64_t(std::ceil(endMs - (n + 0.5L) * 1000));; ++ms) {
      const TDateTime now = SystemTimeToDateTime(SystemTimeFromMs(ms - unixEpochMs));
      if (CountdownTick(now, form.StartTime, form.Duration, 0).SecondsLeft <= n)
        return clock.MonoAt(ms);
    }
  };

  // Within the last interval before the first beep's second.
  WaitUntil(crossing(Seconds - 1) - 100 + phase);
  // A second that changed before the press, however slightly, is no second of this Start.
  const double startAt = MonoMs();
  form.StartButton->click();
  const TSchedStat cpu0 = SchedStat(0);
  if (baseline) {
    form.Timer1->SetEnabled(false);
    unphased.start();
  }
  QEventLoop loop;
  const double endAt = crossing(0) + 300;
  QTimer::singleShot(int(endAt - MonoMs()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  const TSchedStat cpu1 = SchedStat(0);
  unphased.stop();
  form.Timer1->SetEnabled(false);
  form.Timer1->OnTimer = handler;
  SetBeeper(nullptr);

  const auto ofPhase = [phase](std::string key) {
    return key.append(".").append(std::to_string(phase));
  };
  auto& intervals = out["tick.interval"];
  auto& intervalWaits = out["tick.interval_runqueue"];
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    intervals.push_back(ticks[i] - ticks[i - 1]);
    intervalWaits.push_back(tickWaits[i] - tickWaits[i - 1]);
  }
  std::map<std::int64_t, double> displayLagOf;
  for (const auto& [paintAt, text, wait] : paints.Paints) {
    const std::int64_t n = ShownSeconds(text);
    // Only seconds whose change happened while the timer ran; the first text shown is none.
    if (paintAt < startAt || paintAt > endAt || crossing(n) < startAt || !tickOfText.count(text))
      continue;
    const double lag = paintAt - crossing(n);
    out["tick.display_lag"].push_back(lag);
    out[ofPhase("tick.display_lag")].push_back(lag);
    displayLagOf[n] = lag;
    out["tick.tick_to_paint"].push_back(paintAt - tickOfText[text]);
    out["tick.display_lag_shown"].push_back(paintAt - shownFrom(n));
    // From the end of the last tick before the change to the paint.
    std::size_t before = 0;
    while (before < ticks.size() && ticks[before] < crossing(n))
      ++before;
    out["tick.runqueue"].push_back(before == 0 ? 0 : wait - tickWaits[before - 1]);
  }
  for (const auto& [beepAt, n] : beeps.Beeps) {
    if (crossing(n) < startAt)
      continue;
    out["tick.beep_lag"].push_back(beepAt - crossing(n));
    out["tick.beep_lag_shown"].push_back(beepAt - shownFrom(n));
    out[ofPhase("tick.beep_lag")].push_back(beepAt - crossing(n));
    out["tick.beep_at"].push_back(beepAt);
    out["tick.beep_crossing"].push_back(crossing(n));
    out["tick.beep_phase"].push_back(phase);
    if (displayLagOf.count(n))
      out["tick.beep_minus_display"].push_back(beepAt - crossing(n) - displayLagOf[n]);
  }
  out["tick.cpu"].push_back(100 * (cpu1.RunMs - cpu0.RunMs) / (endAt - startAt));
  return !ticks.empty() && !displayLagOf.empty();
}

} // namespace

int Measure(bool baseline) {
  if (!QTest::qWaitForWindowExposed(TessiroForm, 20000)) {
    std::fprintf(stderr, "the window did not appear\n");
    return 1;
  }
  // As the program does after its first frame; the first count-down begins at once, as a user's
  // could at the soonest, its first beep half a second later, whether the sound is loaded or not.
  PrepareBeep();
  TSamples samples;
  for (int p = 0; p < Phases; ++p) {
    const int phase = 8 + p * 100 / Phases;
    if (!CountDown(*TessiroForm, baseline, phase, samples)) {
      std::fprintf(stderr, "no tick was seen with Start %d ms after a crossing\n", phase);
      return 1;
    }
  }
  for (const auto& [name, values] : samples)
    PrintSamples(name, values);
  return 0;
}

int main(int argc, char** argv) {
  const bool baseline = argc > 1 && std::strcmp(argv[1], "--baseline") == 0;
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  TessiroForm->show();
  const int status = Measure(baseline);
  Application->Shutdown();
  return status;
}
