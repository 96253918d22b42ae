// SPDX-License-Identifier: GPL-3.0-or-later
// The tick and the display over a count-down of 61 s, run through the timer window's own
// handlers: the intervals between ticks, and the lag from the instant the rounded time left
// changes (x crossing n + 0.5) to the clock label's first paint of the new text and to the beep
// handed to the sound layer; beside each lag, how long the GUI thread sat runnable without a CPU
// meanwhile (a busy machine's share). With --coarse, the baseline: the same handler ticked by a
// default (coarse) QTimer instead of the window's own timer. Needs an X server (bench/run.py).

#include "bench/BenchSupport.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Sound.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The beeps, each with the second it sounds for, handed on to the desktop's sound so that what
// that costs the tick shows in the display lag.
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

} // namespace

int Measure(bool coarse) {
  if (!QTest::qWaitForWindowExposed(TessiroForm, 20000)) {
    std::fprintf(stderr, "the window did not appear\n");
    return 1;
  }
  TTessiroForm& form = *TessiroForm;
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
  QTimer coarseTimer;
  coarseTimer.setInterval(100);
  QObject::connect(&coarseTimer, &QTimer::timeout, &form,
                   [&] { Application->Dispatch([&] { recorded(form.Timer1); }); });

  // Reset, then the switch to the browser, which takes StartTime.
  form.SetCheckBox->SetChecked(true);
  Application->Activate();
  Application->Deactivate();
  form.MinEdit->SetText("1");
  form.SecEdit->SetText("1");
  const TLocalClockMap clock;
  const long double endMs = DateTimeMs(form.StartTime) + DateTimeMs(ParseDuration("1", "1"));
  const auto crossing = [&](std::int64_t n) { return clock.MonoAt(endMs - (n + 0.5L) * 1000); };

  // The worst phase: every tick is due 2 ms before a crossing (the timer's own lateness, below a
  // millisecond, does not carry it past), so each new second waits for the next tick.
  double startAt = MonoMs() + 300;
  startAt += std::fmod(std::fmod(crossing(0) - 2 - startAt, 100.0) + 100, 100.0);
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(startAt - 5 - MonoMs()));
  while (MonoMs() < startAt) {
  }
  form.StartButton->click();
  if (coarse) {
    form.Timer1->SetEnabled(false);
    coarseTimer.start();
  }
  QEventLoop loop;
  const double endAt = crossing(0) + 500;
  QTimer::singleShot(int(endAt - MonoMs()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  coarseTimer.stop();
  form.Timer1->SetEnabled(false);
  form.Timer1->OnTimer = handler;
  SetBeeper(nullptr);

  std::vector<double> intervals, intervalWaits, displayLag, tickToPaint, waits, beepLag,
      beepMinusDisplay;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    intervals.push_back(ticks[i] - ticks[i - 1]);
    intervalWaits.push_back(tickWaits[i] - tickWaits[i - 1]);
  }
  std::map<std::int64_t, double> displayLagOf;
  for (const auto& [at, text, wait] : paints.Paints) {
    const std::int64_t n = ShownSeconds(text);
    // Only seconds whose change happened while the timer ran; the first text shown is none.
    if (at < startAt || at > endAt || crossing(n) < startAt || !tickOfText.count(text))
      continue;
    displayLag.push_back(at - crossing(n));
    displayLagOf[n] = displayLag.back();
    tickToPaint.push_back(at - tickOfText[text]);
    // From the end of the last tick before the change to the paint.
    const auto before = std::lower_bound(ticks.begin(), ticks.end(), crossing(n));
    waits.push_back(
        before == ticks.begin() ? 0 : wait - tickWaits[std::size_t(before - ticks.begin()) - 1]);
  }
  for (const auto& [at, n] : beeps.Beeps) {
    beepLag.push_back(at - crossing(n));
    if (displayLagOf.count(n))
      beepMinusDisplay.push_back(beepLag.back() - displayLagOf[n]);
  }
  if (intervals.empty() || displayLag.empty()) {
    std::fprintf(stderr, "no tick was seen\n");
    return 1;
  }
  PrintSamples("tick.interval", intervals);
  PrintSamples("tick.interval_runqueue", intervalWaits);
  PrintSamples("tick.display_lag", displayLag);
  PrintSamples("tick.tick_to_paint", tickToPaint);
  PrintSamples("tick.runqueue", waits);
  PrintSamples("tick.beep_lag", beepLag);
  PrintSamples("tick.beep_minus_display", beepMinusDisplay);
  return 0;
}

int main(int argc, char** argv) {
  const bool coarse = argc > 1 && std::strcmp(argv[1], "--coarse") == 0;
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  TessiroForm->show();
  const int status = Measure(coarse);
  Application->Shutdown();
  return status;
}
