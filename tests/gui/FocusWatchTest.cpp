// SPDX-License-Identifier: GPL-3.0-or-later
// The reload instant as the X server's focus gives it, on a real X server (tests/desk): the timer
// window's focus is moved from another client's connection, as a browser taking it would, while
// the injected clock stands still until the test moves it. A loss can be taken only after it has
// been confirmed; its instant must still be the FocusOut's.

#include "platform/x11/FocusWatch.h"
#include "tests/support/TestDoubles.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace {

// The focus events of our windows, as they come in; installed after the focus watch, it sees each
// one just before the watch does.
class TFocusEvents final : public QAbstractNativeEventFilter {
public:
  int Outs = 0, Ins = 0;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t")
      return false;
    const auto kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    Outs += kind == XCB_FOCUS_OUT;
    Ins += kind == XCB_FOCUS_IN;
    return false;
  }
};

const std::string AwaitingReload = "Click Lotmora Reload";
const std::string AwaitingTime = "Set Time, Click Start";

} // namespace

class FocusWatchTest : public QObject {
  Q_OBJECT

private:
  TTestClock clock;
  TBeepRecorder beeps;
  TFocusEvents focus;
  std::unique_ptr<QTemporaryDir> config;
  std::unique_ptr<TTessiroForm> form;
  xcb_connection_t* other = nullptr; // another program's connection to the X server

  // Another program moves the focus: to no window, or back to the timer window.
  void SetFocus(xcb_window_t window) {
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
    xcb_flush(other);
  }

  // Moves the focus to no window, and returns once the timer window's FocusOut has been handled.
  void FocusToNoWindow() {
    const int outs = focus.Outs;
    SetFocus(XCB_NONE);
    QTRY_VERIFY_WITH_TIMEOUT(focus.Outs > outs, 10000);
  }

private Q_SLOTS:
  void initTestCase() {
    Application->Initialize("tessiro_focus_tests");
    Application->SetTitle("Tessiro");
    SetBeeper(&beeps);
    qApp->installNativeEventFilter(&focus);
    other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
  }

  void cleanupTestCase() {
    qApp->removeNativeEventFilter(&focus);
    xcb_disconnect(other);
    // The application's watches leave the X connection while Qt is still up.
    Application->Shutdown();
  }

  void init() {
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
    SetClockSource(&clock);
    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get(), 10000));
    form->SetCheckBox->click();
    QCOMPARE(form->Label1->Caption(), AwaitingReload);
  }

  void cleanup() {
    form.reset();
    Application->OnDeactivate = nullptr;
    SetClockSource(nullptr);
  }

  // A focus on no window (a native Wayland browser under XWayland) is taken once it has lasted the
  // confirmation wait, with the instant of its FocusOut, however late the handler runs.
  void aConfirmedLossTakesTheInstantOfItsFocusOut() {
    const TDateTime out = LocalNow();
    QElapsedTimer sinceOut;
    qint64 takenAfter = -1;
    const TNotifyEvent handler = Application->OnDeactivate;
    Application->OnDeactivate = [&](QObject* sender) {
      takenAfter = sinceOut.elapsed();
      handler(sender);
    };
    sinceOut.start(); // before the FocusOut: the wait is at least as long from here
    FocusToNoWindow();
    clock.Boot += 5000; // the clock moves on while the loss waits to be confirmed
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->Caption(), AwaitingTime, 10000);
    QCOMPARE(form->StartTime, out);
    QVERIFY2(takenAfter >= TFocusWatch::ConfirmMs - 1, qPrintable(QString::number(takenAfter)));
  }

  // The focus back on the timer window within the wait was no loss; the next loss is taken, with
  // its own instant.
  void aFocusInWithinTheWaitCancelsTheLoss() {
    FocusToNoWindow();
    const int ins = focus.Ins;
    SetFocus(form->winId());
    QTRY_VERIFY_WITH_TIMEOUT(focus.Ins > ins, 10000);
    clock.Boot += 5000;
    QTest::qWait(2 * TFocusWatch::ConfirmMs);
    QCOMPARE(form->Label1->Caption(), AwaitingReload);
    QVERIFY(form->SetCheckBox->Checked());

    const TDateTime out = LocalNow();
    FocusToNoWindow();
    clock.Boot += 5000;
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->Caption(), AwaitingTime, 10000);
    QCOMPARE(form->StartTime, out);
  }
};

QTEST_MAIN(FocusWatchTest)
#include "FocusWatchTest.moc"
