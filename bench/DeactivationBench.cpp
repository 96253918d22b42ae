// SPDX-License-Identifier: GPL-3.0-or-later
// How late the reload instant is taken: StartTime against the user's press that made the switch
// (a click in the other window, sent through XTest), beside the instant of Qt's own deactivation
// notice; and how far the X server's FocusOut (seen on a connection of our own) comes after the
// press. Needs an X server with a window manager, and xlogo to switch to; bench/run.py provides
// both.

#include "bench/BenchSupport.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "tests/support/FocusOutWatch.h"
#include "tests/support/UserHand.h"
#include "tests/support/WaitFor.h"
#include "timer/TessiroUnit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

QString XdoTool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

int Measure(int switches) {
  if (!QTest::qWaitForWindowExposed(TessiroForm, 20000)) {
    std::fprintf(stderr, "the window did not appear\n");
    return 1;
  }
  QProcess other;
  other.start("xlogo", {});
  const QString otherId = XdoTool({"search", "--sync", "--class", "xlogo"}).split('\n').value(0);
  const QString ourId = QString::number(TessiroForm->winId());

  TFocusOutWatch watch(unsigned(TessiroForm->winId()), MonoMs);
  TUserHand hand(MonoMs);
  if (!hand.Connected()) {
    std::fprintf(stderr, "no XTest connection to the X server\n");
    return 1;
  }
  const TLocalClockMap clock;
  // How long the program's threads sat runnable without a CPU, up to the end of the handler: a
  // busy machine's share of the error.
  double waitBefore = 0, waitAfterHandler = 0;
  const TNotifyEvent deactivate = Application->OnDeactivate;
  Application->OnDeactivate = [&](QObject* sender) {
    deactivate(sender);
    waitAfterHandler = SchedStat(0).WaitMs;
  };
  double qtAt = 0;
  QObject guard; // ends the connection with this function
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &guard,
                   [&](Qt::ApplicationState s) {
                     if (s != Qt::ApplicationActive)
                       qtAt = MonoMs();
                   });

  std::vector<double> ours, qts, outs, waits;
  for (int tries = 0; int(ours.size()) < switches && tries < 2 * switches; ++tries) {
    XdoTool({"windowactivate", ourId});
    if (!WaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                 5000)) {
      continue;
    }
    // Reset as its click sets it: the user's presses are watched from then on.
    TessiroForm->SetCheckBox->SetChecked(true);
    Application->AwaitDeactivation();
    qtAt = 0;
    watch.Arm();
    waitBefore = SchedStat(0).WaitMs;
    // The switch as the user makes it, with a press: a loss of the focus without one waits for
    // the next press.
    XdoTool({"mousemove", "--window", otherId, "20", "20"});
    const double pressAt = hand.Click();
    // The deactivation handler unticks Reset once it has taken StartTime.
    if (!WaitFor(
            [&] {
              return !TessiroForm->SetCheckBox->Checked() && qtAt > 0 && watch.FirstOut() > 0;
            },
            5000)) {
      continue;
    }
    ours.push_back(clock.MonoAt(DateTimeMs(TessiroForm->StartTime)) - pressAt);
    qts.push_back(qtAt - pressAt);
    outs.push_back(watch.FirstOut() - pressAt);
    waits.push_back(waitAfterHandler - waitBefore);
  }
  Application->OnDeactivate = deactivate;
  other.kill();
  other.waitForFinished();
  if (ours.empty()) {
    std::fprintf(stderr, "no switch was seen\n");
    return 1;
  }
  PrintSamples("reload.tessiro", ours);
  PrintSamples("reload.qt", qts);
  PrintSamples("reload.focus_out", outs);
  PrintSamples("reload.runqueue", waits);
  return 0;
}

// usage: deactivation_bench [SWITCHES]
int main(int argc, char** argv) {
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  TessiroForm->show();
  const int status = Measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : 50);
  Application->Shutdown();
  return status;
}
