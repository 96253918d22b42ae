// SPDX-License-Identifier: GPL-3.0-or-later
// The reload instant as the X server's focus gives it, on a real X server (tests/desk): the timer
// window's focus is moved from another client's connection, as a browser taking it would, while
// the injected clock stands still until the test moves it. A loss can be taken only after it has
// been confirmed; its instant must still be the FocusOut's. Where the focus goes to another
// program's window without a press (it follows the pointer there, or the window takes it), the
// instant is the user's next press, sent with XTest as a user's would come.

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
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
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
    if (kind == XCB_GE_GENERIC) {
      const auto* ge = static_cast<const xcb_ge_generic_event_t*>(message);
      Presses += ge->extension == Input && (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                                            ge->event_type == XCB_INPUT_RAW_KEY_PRESS);
    }
    return false;
  }
  int Presses = 0;        // X Input's raw presses
  std::uint8_t Input = 0; // X Input's major opcode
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

  // The other program's window, where the page would be: the left half of the screen, clear of
  // the timer window.
  xcb_window_t page = XCB_NONE;
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(other)).data->root; }

  void FocusToPage() {
    const int outs = focus.Outs;
    SetFocus(page);
    QTRY_VERIFY_WITH_TIMEOUT(focus.Outs > outs, 10000);
  }

  // The user's hand, through XTest: each returns once the program has seen the raw event.
  void Fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    xcb_test_fake_input(other, type, detail, XCB_CURRENT_TIME, Root(), x, y, 0);
    xcb_flush(other);
  }
  void PointerTo(QPoint at) {
    Fake(XCB_MOTION_NOTIFY, 0, std::int16_t(at.x()), std::int16_t(at.y()));
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // it has moved
  }
  void Click() {
    const int seen = focus.Presses;
    Fake(XCB_BUTTON_PRESS, 1);
    QTRY_VERIFY_WITH_TIMEOUT(focus.Presses > seen, 10000);
    Fake(XCB_BUTTON_RELEASE, 1);
  }
  void Type(xcb_keycode_t key) {
    const int seen = focus.Presses;
    Fake(XCB_KEY_PRESS, key);
    QTRY_VERIFY_WITH_TIMEOUT(focus.Presses > seen, 10000);
    Fake(XCB_KEY_RELEASE, key);
  }
  // A key of the keyboard map: a modifier (Control_L), or the first that is none.
  xcb_keycode_t Key(bool modifier) {
    const auto map =
        xcb_get_modifier_mapping_reply(other, xcb_get_modifier_mapping(other), nullptr);
    std::set<xcb_keycode_t> modifiers;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(map); ++i)
      if (codes[i])
        modifiers.insert(codes[i]);
    free(map);
    if (modifier)
      return *modifiers.begin();
    const xcb_setup_t* setup = xcb_get_setup(other);
    for (xcb_keycode_t k = setup->min_keycode; k < setup->max_keycode; ++k)
      if (!modifiers.count(k))
        return k;
    return 0;
  }
  QPoint OnPage() const { return {20, 20}; }
  QPoint OnTimer() const { return form->mapToGlobal(QPoint(5, 5)); }

  // StartTime is the press's: the X server's stamp on it, which comes before the press reaches
  // the program by the real time that took; the test clock moves by seconds meanwhile.
  void CheckPressInstant(TDateTime pressed) {
    const double offMs = (form->StartTime - pressed) * 86400000.0;
    QVERIFY2(std::abs(offMs) <= 100, qPrintable(QString("StartTime is %1 ms off").arg(offMs)));
  }

  // The loss not taken: the prompt unchanged for longer than any confirmation waits.
  void CheckNoReload(const char* when) {
    QTest::qWait(2 * TFocusWatch::ConfirmMs);
    QVERIFY2(form->Label1->Caption() == AwaitingReload, when);
  }

private Q_SLOTS:
  void initTestCase() {
    Application->Initialize("tessiro_focus_tests");
    Application->SetTitle("Tessiro");
    SetBeeper(&beeps);
    qApp->installNativeEventFilter(&focus);
    other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    focus.Input = xcb_get_extension_data(other, &xcb_input_id)->major_opcode;
    page = xcb_generate_id(other);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    xcb_create_window(other, XCB_COPY_FROM_PARENT, page, screen->root, 0, 0,
                      screen->width_in_pixels / 4, screen->height_in_pixels / 4, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(other, page);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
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

  // The focus taken by another program's window without a press (it followed the pointer there,
  // or the window took it): the reload is the user's next press outside the timer window, a
  // button or a key; not a modifier alone, nor a press on the timer window itself.
  void aLossWithoutAPressWaitsForTheNextPress_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a click on the page") << false;
    QTest::newRow("a key (F5) in the page") << true;
  }
  void aLossWithoutAPressWaitsForTheNextPress() {
    QFETCH(bool, byKey);
    PointerTo(OnTimer());
    FocusToPage();
    clock.Boot += 5000;
    CheckNoReload("the focus leaving without a press was taken for the reload");
    if (byKey) {
      Type(Key(true));
      CheckNoReload("a modifier alone was taken for the reload");
    } else {
      // On the timer window, which takes the focus back: nothing has happened.
      const int ins = focus.Ins;
      Click();
      QTRY_VERIFY_WITH_TIMEOUT(focus.Ins > ins, 10000);
      CheckNoReload("a press on the timer window was taken for the reload");
      PointerTo(OnPage());
      FocusToPage();
    }
    clock.Boot += 5000;
    const TDateTime pressed = LocalNow();
    byKey ? Type(Key(false)) : Click();
    clock.Boot += 5000; // after the press: the handler must still see its instant
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->Caption(), AwaitingTime, 10000);
    CheckPressInstant(pressed);
  }

  // The press that moved the focus (click to focus: the window manager passes the focus on the
  // press) is the instant, not the FocusOut that comes after it.
  void aPressThatMovesTheFocusIsTheInstant() {
    PointerTo(OnPage());
    const TDateTime pressed = LocalNow();
    Click();
    clock.Boot += 500; // the window manager's while, on a loaded machine
    FocusToPage();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->Caption(), AwaitingTime, 10000);
    CheckPressInstant(pressed);
  }

  // The focus back on the timer window before any press: nothing happened, and the next loss is
  // awaited as the first was.
  void theFocusBackBeforeAPressIsNoReload() {
    PointerTo(OnPage());
    FocusToPage();
    const int ins = focus.Ins;
    SetFocus(form->winId());
    QTRY_VERIFY_WITH_TIMEOUT(focus.Ins > ins, 10000);
    Click(); // on the page, now that the timer window has the focus: no loss by itself
    CheckNoReload("a press after the focus came back was taken for the reload");
    clock.Boot += 5000; // long after that press, which moved nothing
    FocusToPage();
    clock.Boot += 5000;
    const TDateTime pressed = LocalNow();
    Click();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->Caption(), AwaitingTime, 10000);
    CheckPressInstant(pressed);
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
