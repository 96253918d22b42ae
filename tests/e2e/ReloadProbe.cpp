// SPDX-License-Identifier: GPL-3.0-or-later
// The reload instant on a real desktop: the timer window, ticked Reset, loses the focus to another
// program again and again; each StartTime is set against the X server's FocusOut on the window,
// seen on a connection of our own. Prints one line per switch, "reload <ms late>", and "qt <ms
// late>" for Qt's own notice of the same loss.
//
// usage: reload_probe SWITCHES AWAY-COMMAND BACK-COMMAND
//   The commands run through /bin/sh; BACK-COMMAND gets the window's id as $1.

#include "platform/base/Clock.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "tests/support/FocusOutWatch.h"
#include "tests/support/WaitFor.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace {

double SteadyNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs a command while the program goes on dispatching its events, as it would while the user
// acts: a program blocked meanwhile would see its FocusOut only afterwards.
void Shell(const char* command, const QString& window) {
  QProcess p;
  p.start("/bin/sh", {"-c", command, "sh", window});
  WaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
}

// LocalNow's milliseconds less the steady clock's, which the clock keeps constant.
double LocalMinusSteadyMs() {
  for (;;) {
    const std::int64_t before = SteadyClockMs();
    const TDateTime now = LocalNow();
    if (SteadyClockMs() == before)
      return double(now) * 86400000.0 - double(before);
  }
}

int Probe(int switches, const char* away, const char* back) {
  TessiroForm->show();
  const QString ourId = QString::number(TessiroForm->winId());
  if (!WaitFor([] { return TessiroForm->windowHandle()->isExposed(); }, 20000)) {
    std::fprintf(stderr, "reload_probe: the window did not appear\n");
    return 1;
  }
  TFocusOutWatch watch(unsigned(TessiroForm->winId()), SteadyNowMs);
  const double localMinusSteady = LocalMinusSteadyMs();
  double qtAt = 0;
  QObject guard;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &guard,
                   [&](Qt::ApplicationState s) {
                     if (s != Qt::ApplicationActive && qtAt == 0)
                       qtAt = SteadyNowMs();
                   });
  int seen = 0;
  for (int tries = 0; seen < switches && tries < 2 * switches; ++tries) {
    Shell(back, ourId);
    if (!WaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                 5000)) {
      std::fprintf(stderr, "reload_probe: the window did not become active\n");
      continue;
    }
    // Settle: Qt's notices of the way back must not count for the way out.
    WaitFor([] { return false; }, 300);
    TessiroForm->SetCheckBox->SetChecked(true);
    qtAt = 0;
    watch.Arm();
    Shell(away, ourId);
    // AppDeactivate unticks Reset once it has taken StartTime; Qt's notice comes by itself.
    if (!WaitFor([&] { return !TessiroForm->SetCheckBox->Checked() && watch.FirstOut() > 0; },
                 5000)) {
      std::fprintf(stderr, "reload_probe: no reload was taken (FocusOut seen: %s)\n",
                   watch.FirstOut() > 0 ? "yes" : "no");
      continue;
    }
    WaitFor([&] { return qtAt > 0; }, 1000);
    const double startTime = double(TessiroForm->StartTime) * 86400000.0 - localMinusSteady;
    std::printf("reload %.3f\n", startTime - watch.FirstOut());
    if (qtAt > 0)
      std::printf("qt %.3f\n", qtAt - watch.FirstOut());
    std::fflush(stdout);
    ++seen;
  }
  return seen == switches ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reload_probe SWITCHES AWAY-COMMAND BACK-COMMAND\n");
    return 2;
  }
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  const int status = Probe(std::max(1, std::atoi(argv[1])), argv[2], argv[3]);
  Application->Shutdown();
  return status;
}
