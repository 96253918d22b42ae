// How late the reload instant is taken: the time from the X server's FocusOut (seen on a
// connection of our own) to the window's deactivation handler, beside Qt's own notice.
// Run under an X server with a window manager and another client to switch to (bench/run).

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "timer/TessiroUnit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Watches the X focus of one window on an independent connection.
class TFocusOutWatch {
public:
  explicit TFocusOutWatch(xcb_window_t window) : FConnection(xcb_connect(nullptr, nullptr)) {
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(FConnection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(FConnection);
    FThread = std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(FConnection)) {
        if ((e->response_type & 0x7f) == XCB_FOCUS_OUT) {
          const auto* out = reinterpret_cast<xcb_focus_out_event_t*>(e);
          if (out->mode == XCB_NOTIFY_MODE_NORMAL && out->detail != XCB_NOTIFY_DETAIL_INFERIOR)
            LastOut = NowMs();
        }
        std::free(e);
      }
    });
  }
  ~TFocusOutWatch() {
    xcb_disconnect(FConnection); // ends the reader's wait
    FThread.join();
  }
  std::atomic<double> LastOut{0};

private:
  xcb_connection_t* FConnection;
  std::thread FThread;
};

struct TStats {
  double median, p95, max;
};

TStats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString XdoTool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

int Measure(int switches) {
  if (!QTest::qWaitForWindowExposed(TessiroForm)) {
    std::fprintf(stderr, "the window did not appear\n");
    return 1;
  }
  QProcess other;
  other.start("xlogo", {});
  const QString otherId = XdoTool({"search", "--sync", "--class", "xlogo"}).split('\n').value(0);
  const QString ourId = QString::number(TessiroForm->winId());

  TFocusOutWatch watch(xcb_window_t(TessiroForm->winId()));
  double handlerAt = 0, qtAt = 0;
  const TNotifyEvent deactivate = Application->OnDeactivate;
  Application->OnDeactivate = [&](QObject* s) {
    handlerAt = NowMs();
    deactivate(s);
  };
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [&](Qt::ApplicationState s) {
                     if (s != Qt::ApplicationActive)
                       qtAt = NowMs();
                   });

  std::vector<double> ours, qts;
  for (int i = 0; i < switches; ++i) {
    XdoTool({"windowactivate", ourId});
    if (!WaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                 5000)) {
      continue;
    }
    TessiroForm->SetCheckBox->SetChecked(true);
    handlerAt = qtAt = 0;
    watch.LastOut = 0;
    XdoTool({"windowactivate", otherId});
    if (!WaitFor([&] { return handlerAt > 0 && qtAt > 0 && watch.LastOut > 0; }, 5000)) {
      continue;
    }
    ours.push_back(handlerAt - watch.LastOut);
    qts.push_back(qtAt - watch.LastOut);
  }
  other.kill();
  other.waitForFinished();
  if (ours.empty()) {
    std::fprintf(stderr, "no switch was seen\n");
    return 1;
  }
  const TStats a = Summarise(ours), b = Summarise(qts);
  std::printf("reload instant after the X FocusOut, over %zu switches (ms)\n", ours.size());
  std::printf("%-28s %8s %8s %8s\n", "", "median", "p95", "max");
  std::printf("%-28s %8.2f %8.2f %8.2f\n", "Tessiro (OnDeactivate)", a.median, a.p95, a.max);
  std::printf("%-28s %8.2f %8.2f %8.2f\n", "Qt's deactivation event", b.median, b.p95, b.max);
  return 0;
}

int main(int, char** argv) {
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  TessiroForm->show();
  const int status = Measure(50);
  Application->Shutdown();
  return status;
}
