// SPDX-License-Identifier: GPL-3.0-or-later
// The reload instant on a real desktop, measured on the count-down it starts: the timer window,
// ticked Reset, loses the focus to another program again and again; each time the window then
// counts down COUNT seconds from StartTime, and each shown second's first paint is timed against
// the instant its exact time left crossed k + 0.5 s, counted from the reference instant: the
// user's last press where the probe's own hand takes the focus away (AWAY "hand:..."), else the
// X server's FocusOut on the window, seen on a connection of our own.
//
// Prints per switch "press <the hand's round trip after its last press, ms>" (how late the server
// may have had it), "reload <StartTime - reference, ms> <run-queue wait of the GUI thread since
// the hand set out, ms>", "focusout <FocusOut - reference, ms>",
// "qt <Qt's own notice - reference, ms>" where it came, and per shown second "second <k> <lag, ms>
// <run-queue wait of the GUI thread since the previous second's paint (the first: since the hand
// set out), ms>".
//
// usage: reload_probe SWITCHES AWAY BACK
//   AWAY: a command run through /bin/sh, or "hand:" and ways separated by "|", taken in turn, each
//     of steps separated by ";" done with XTest as a user's hand: "move X Y", "home" (onto the
//     timer window), "rest MS", "click", "key KEYSYM[+KEYSYM...]" (hexadecimal, held together:
//     "ffe9+ff09" is Alt+Tab), "title" (a click on the
//     timer window's own title bar), "run COMMAND" (through /bin/sh, not waited for).
//   BACK: a command run through /bin/sh with the window's id as $1, which gives the focus back.

#include "platform/base/Clock.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/x11/WindowFrame.h"
#include "tests/support/FocusOutWatch.h"
#include "tests/support/UserHand.h"
#include "tests/support/WaitFor.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int CountSeconds = 3;

double SteadyNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// How long the GUI thread has sat runnable without a CPU, in ms, so far.
double RunQueueWaitMs() {
  std::ifstream stat("/proc/thread-self/schedstat");
  double running = 0, waiting = 0;
  stat >> running >> waiting;
  return waiting / 1e6;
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

// The clock label's paints that show a text other than the last one.
class TPaintLog : public QObject {
public:
  struct TPaint {
    double At, WaitMs;
    std::string Text;
  };
  std::vector<TPaint> Paints;
  explicit TPaintLog(QWidget* label) : FLabel(label) { label->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FLabel && event->type() == QEvent::Paint) {
      const std::string text = TessiroForm->CountDownLabel->Caption();
      if (Paints.empty() || Paints.back().Text != text)
        Paints.push_back({SteadyNowMs(), RunQueueWaitMs(), text});
    }
    return false;
  }

private:
  QWidget* FLabel;
};

// The timer window's client area in the root window's pixels.
QRect ClientArea() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const auto window = xcb_window_t(TessiroForm->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
  auto* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const QRect area(at ? at->dst_x : 0, at ? at->dst_y : 0, size ? size->width : 0,
                   size ? size->height : 0);
  std::free(at);
  std::free(size);
  xcb_disconnect(c);
  return area;
}

// Where the hand goes on the timer window: the middle of its client area, which the user has just
// used, and a point of its title bar, where it has one.
struct TSpots {
  QPoint Home;
  std::optional<QPoint> Title;
};

TSpots Spots() {
  const QRect frame = Application->WindowFrame()->Geometry(TessiroForm);
  const QRect client = ClientArea();
  TSpots spots{client.center(), std::nullopt};
  if (client.top() - frame.top() >= 8)
    spots.Title = QPoint(frame.x() + frame.width() / 3, (frame.top() + client.top()) / 2);
  return spots;
}

// The hand's steps, done on a thread of its own while the program dispatches its events; the
// instant of the last press.
double RunHand(const std::string& script, const TSpots& spots, std::atomic<double>& roundTrip) {
  TUserHand hand(SteadyNowMs);
  double last = 0;
  std::istringstream steps(script);
  for (std::string step; std::getline(steps, step, ';');) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    if (verb == "move") {
      int x = 0, y = 0;
      words >> x >> y;
      hand.Move(x, y);
    } else if (verb == "rest") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (verb == "click") {
      last = hand.Click();
    } else if (verb == "key") {
      std::vector<std::uint32_t> keysyms;
      std::string combination;
      words >> combination;
      std::istringstream keys(combination);
      for (std::string key; std::getline(keys, key, '+');)
        keysyms.push_back(std::uint32_t(std::stoul(key, nullptr, 16)));
      last = hand.Keys(keysyms);
    } else if (verb == "home") {
      hand.Move(spots.Home.x(), spots.Home.y());
    } else if (verb == "title") {
      if (!spots.Title) {
        std::fprintf(stderr, "reload_probe: the window has no title bar to click\n");
        return -1;
      }
      hand.Move(spots.Title->x(), spots.Title->y());
      last = hand.Click();
    } else if (verb == "run") {
      std::string command;
      std::getline(words, command);
      // Not waited for, and holding none of our outputs open.
      if (std::system((command + " </dev/null >/dev/null 2>&1 &").c_str()) != 0)
        return -1;
    } else if (!verb.empty()) {
      std::fprintf(stderr, "reload_probe: no step %s\n", verb.c_str());
      return -1;
    }
    roundTrip = hand.RoundTripMs();
  }
  return last;
}

// The count-down from StartTime: each shown second's first paint against its crossing, counted
// from the reference instant.
void CountDown(double reference, double waitBefore) {
  TPaintLog paints(TessiroForm->CountDownLabel);
  TessiroForm->MinEdit->SetText("0");
  TessiroForm->SecEdit->SetText(std::to_string(CountSeconds));
  TessiroForm->StartButtonClick(nullptr);
  const double end = reference + CountSeconds * 1000.0 + 300;
  WaitFor([&] { return SteadyNowMs() > end; }, CountSeconds * 1000 + 5000);
  TessiroForm->Timer1->SetEnabled(false);
  for (int k = CountSeconds - 1; k >= 0; --k) {
    const double crossing = reference + (CountSeconds - (k + 0.5)) * 1000.0;
    char text[8];
    std::snprintf(text, sizeof text, "00:%02d", k);
    for (const auto& paint : paints.Paints)
      if (paint.Text == text) {
        std::printf("second %d %.3f %.3f\n", k, paint.At - crossing, paint.WaitMs - waitBefore);
        waitBefore = paint.WaitMs;
        break;
      }
  }
}

int Probe(int switches, const char* away, const char* back) {
  TessiroForm->show();
  const QString ourId = QString::number(TessiroForm->winId());
  if (!WaitFor([] { return TessiroForm->windowHandle()->isExposed(); }, 20000)) {
    std::fprintf(stderr, "reload_probe: the window did not appear\n");
    return 1;
  }
  // The hand's ways away, taken in turn.
  std::vector<std::string> hands;
  if (std::string(away).rfind("hand:", 0) == 0) {
    std::istringstream ways(away + 5);
    for (std::string way; std::getline(ways, way, '|');)
      hands.push_back(way);
  }
  const bool hand = !hands.empty();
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
    double reference = 0;
    const double waitBefore = RunQueueWaitMs();
    if (!hand) {
      Shell(away, ourId);
    } else {
      std::atomic<double> pressed{0}, roundTrip{0};
      std::atomic<bool> done{false};
      const TSpots spots = Spots();
      std::thread user([&] {
        pressed = RunHand(hands[std::size_t(seen) % hands.size()], spots, roundTrip);
        done = true;
      });
      WaitFor([&] { return bool(done); }, 60000);
      user.join();
      reference = pressed;
      if (reference <= 0)
        return 1;
      std::printf("press %.3f\n", double(roundTrip));
    }
    // AppDeactivate unticks Reset once it has taken StartTime; Qt's notice comes by itself.
    if (!WaitFor([&] { return !TessiroForm->SetCheckBox->Checked() && watch.FirstOut() > 0; },
                 5000)) {
      std::fprintf(stderr, "reload_probe: no reload was taken (FocusOut seen: %s)\n",
                   watch.FirstOut() > 0 ? "yes" : "no");
      continue;
    }
    if (!hand)
      reference = watch.FirstOut();
    WaitFor([&] { return qtAt > 0; }, 1000);
    const double startTime = double(TessiroForm->StartTime) * 86400000.0 - localMinusSteady;
    std::printf("reload %.3f %.3f\nfocusout %.3f\n", startTime - reference,
                RunQueueWaitMs() - waitBefore, watch.FirstOut() - reference);
    if (qtAt > 0)
      std::printf("qt %.3f\n", qtAt - reference);
    CountDown(reference, waitBefore);
    std::fflush(stdout);
    ++seen;
  }
  return seen == switches ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reload_probe SWITCHES AWAY BACK\n");
    return 2;
  }
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  const int status = Probe(std::max(1, std::atoi(argv[1])), argv[2], argv[3]);
  Application->Shutdown();
  return status;
}
