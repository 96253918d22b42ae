// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/SysUtils.h"
#include "platform/gui/Sound.h"
#include "tests/gui/StdStringCompare.h"
#include "tests/support/TestDoubles.h"
#include "timer/Countdown.h"
#include "timer/TessiroUnit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The actions a screen reader is offered on an object.
QStringList Actions(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
  return actions ? actions->actionNames() : QStringList();
}

// What one stage shows, as the stage table gives it.
struct TStage {
  const char* name;
  bool timer, resetEnabled, resetChecked, boxesEnabled, captionsEnabled, startEnabled;
  const char* status;
  TColor statusColor;
  const char* prompt;
};

const TStage Idle{.name = "Idle",
                  .timer = false,
                  .resetEnabled = true,
                  .resetChecked = false,
                  .boxesEnabled = false,
                  .captionsEnabled = false,
                  .startEnabled = false,
                  .status = "Written by Quarnby",
                  .statusColor = clPurple,
                  .prompt = "Check Reset To Begin"};
const TStage AwaitingReload{.name = "AwaitingReload",
                            .timer = false,
                            .resetEnabled = false,
                            .resetChecked = true,
                            .boxesEnabled = false,
                            .captionsEnabled = false,
                            .startEnabled = false,
                            .status = "Written by Quarnby",
                            .statusColor = clPurple,
                            .prompt = "Click Lotmora Reload"};
const TStage AwaitingTime{.name = "AwaitingTime",
                          .timer = false,
                          .resetEnabled = true,
                          .resetChecked = false,
                          .boxesEnabled = true,
                          .captionsEnabled = true,
                          .startEnabled = true,
                          .status = "Written by Quarnby",
                          .statusColor = clPurple,
                          .prompt = "Set Time, Click Start"};

} // namespace

class TessiroFormTest : public QObject {
  Q_OBJECT

private:
  TTestClock clock;
  TBeepRecorder beeps;
  std::unique_ptr<TTessiroForm> form;
  std::unique_ptr<QTemporaryDir> config; // each test's own registry, never the user's
  TErrorRecorder errors;

  void Check(const TStage& s) {
    const QByteArray where = s.name;
    QVERIFY2(form->Timer1->Enabled() == s.timer, where);
    QVERIFY2(form->SetCheckBox->isEnabled() == s.resetEnabled, where);
    QVERIFY2(form->SetCheckBox->Checked() == s.resetChecked, where);
    QVERIFY2(form->MinEdit->isEnabled() == s.boxesEnabled, where);
    QVERIFY2(form->SecEdit->isEnabled() == s.boxesEnabled, where);
    QVERIFY2(form->Label2->isEnabled() == s.captionsEnabled, where);
    QVERIFY2(form->Label3->isEnabled() == s.captionsEnabled, where);
    QVERIFY2(form->StartButton->isEnabled() == s.startEnabled, where);
    QCOMPARE(form->CountLabel->Caption(), std::string(s.status));
    QCOMPARE(form->CountLabel->FontColor(), s.statusColor);
    QCOMPARE(form->Label1->Caption(), std::string(s.prompt));
    QCOMPARE(form->Label1->FontColor(), clBlue);
    QVERIFY2(form->Label1->Visible(), where);
    QVERIFY2(form->Label4->isEnabled(), where);
  }

  void Deactivate() {
    Application->Activate();
    Application->Deactivate();
  }

  void Advance(std::int64_t ms) { clock.Boot += ms; }

  // The user switches to another window of the desktop and back to the timer window.
  void SwitchAwayAndBack() {
    QWidget other;
    other.resize(60, 40);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  // Pixels of a control, as drawn, whose colour is clearly red.
  static int RedPixels(QWidget& control) {
    const QImage image = control.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
      }
    return red;
  }

  // Reset, the reload, the entry and Start, as a user does them.
  void StartCountDown(const char* minutes, const char* seconds) {
    form->SetCheckBox->click();
    Deactivate();
    form->MinEdit->SetText(minutes);
    form->SecEdit->SetText(seconds);
    form->StartButton->click();
  }

  // Ticks every 100 ms of test time until `ms` have passed; returns the blink inversions seen.
  int Tick(std::int64_t ms) {
    int inversions = 0;
    for (std::int64_t t = 0; t < ms; t += 100) {
      Advance(100);
      const bool visible = form->Label1->Visible();
      form->Timer1Timer(form->Timer1);
      inversions += form->Label1->Visible() != visible;
    }
    return inversions;
  }

  // A tick that the timer made: the steady reading at it and the clock's text after it.
  struct TSeenTick {
    std::int64_t At;
    std::string Shown;
  };

  // Runs Timer1 as the kernel's wake-ups would, the n-th one late(n) ms after its tick fell due,
  // until the steady clock passes `until`.
  std::vector<TSeenTick> RunTimer(std::int64_t until,
                                  const std::function<std::int64_t(std::size_t)>& late = {}) {
    std::vector<TSeenTick> seen;
    const TNotifyEvent handler = form->Timer1->OnTimer;
    form->Timer1->OnTimer = [&](QObject* sender) {
      handler(sender);
      seen.push_back({clock.Boot, form->CountDownLabel->Caption()});
    };
    std::size_t wakeUps = 0;
    while (form->Timer1->DueMs() <= until) {
      clock.Boot = form->Timer1->DueMs() + (late ? late(wakeUps) : 0);
      ++wakeUps;
      form->Timer1->Elapse();
    }
    form->Timer1->OnTimer = handler;
    return seen;
  }

  // The steady reading at which the exact time left passes k + 0.5 s, for a reload at `reload`.
  static long double Crossing(std::int64_t reload, TDateTime duration, std::int64_t k) {
    return reload + (long double)duration * 86400000 - (k + 0.5L) * 1000;
  }

  static std::int64_t ShownSeconds(const std::string& clockText) {
    return std::stoll(clockText.substr(0, 2)) * 60 + std::stoll(clockText.substr(3, 2));
  }

private Q_SLOTS:
  void initTestCase() {
    Application->Initialize("tessiro_gui_tests");
    Application->SetTitle("Tessiro");
    SetBeeper(&beeps);
  }

  void init() {
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
    SetClockSource(&clock);
    FormatSettings = {'.', ':'};
    beeps.Count = 0;
    errors.Texts.clear();
    SetErrorReporter(&errors);
    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() {
    form.reset();
    Application->OnDeactivate = nullptr;
    SetClockSource(nullptr);
  }

  // What the program sets for Qt alone is not handed on to the browser and mail program that the
  // about box starts.
  void programsStartedFromHereGetTheEnvironmentTheProgramGot() {
    QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
  }

  // The program builds its forms with the layouts' font as the application's (to spare loading
  // the desktop's font before the first frame); what they show must not depend on it.
  void aFormBuiltInTheLayoutsFontLooksTheSame() {
    const QFont desktops = QApplication::font();
    QVERIFY(desktops != DesignFont()); // else the check below would see nothing
    std::unique_ptr<TTessiroForm> built;
    {
      const TDesignFontScope designFont;
      built = std::make_unique<TTessiroForm>();
    }
    QCOMPARE(QApplication::font(), desktops); // the error boxes' font
    built->DoCreate();
    built->show();
    QVERIFY(QTest::qWaitForWindowExposed(built.get()));
    QCOMPARE(built->grab().toImage(), form->grab().toImage());
  }

  void theWindowIsAFixedTopMostWindowWithItsLayout() {
    QCOMPARE(form->windowTitle(), QString("Lotmora Count Down Timer"));
    QCOMPARE(form->size(), QSize(254, 163));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(form->FormStyle(), fsStayOnTop);
    QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:00"));
    QCOMPARE(form->MinEdit->Text(), std::string("0"));
    QCOMPARE(form->SecEdit->Text(), std::string("0"));
    // Tab order: Reset, minutes, seconds, Start.
    QStringList chain;
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus)
        chain << w->objectName();
    QCOMPARE(chain, QStringList({"SetCheckBox", "MinEdit", "SecEdit", "StartButton"}));
    for (QWidget* w : form->findChildren<QWidget*>())
      QVERIFY2(!w->accessibleName().isEmpty() || !w->accessibleDescription().isEmpty(),
               qPrintable(w->objectName()));
  }

  void aScreenReaderSeesAFrameNamedByItsCaption() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Lotmora Count Down Timer"));
  }

  // Each row is named by the label's member.
  void onlyTheAboutLabelOffersAPressAndNoLabelTakesTheFocus_data() {
    QTest::addColumn<bool>("pressable");
    for (const char* label : {"Label2", "Label3", "CountLabel", "Label1", "CountDownLabel"})
      QTest::newRow(label) << false;
    QTest::newRow("Label4") << true;
  }

  void onlyTheAboutLabelOffersAPressAndNoLabelTakesTheFocus() {
    QFETCH(bool, pressable);
    auto* control = form->findChild<TLabel*>(QTest::currentDataTag());
    QVERIFY(control);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QVERIFY(!control->text().isEmpty());
    QCOMPARE(iface->text(QAccessible::Name), control->text()); // named by its caption
    QCOMPARE(Actions(control),
             pressable ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList());
    QVERIFY(!iface->state().focusable);
    QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    // A disabled label takes no click, so it offers none.
    control->SetEnabled(false);
    QCOMPARE(Actions(control), QStringList());
  }

  void theClocksDescriptionFollowsWhatItShows() {
    const QString left = "Time left", since = "Time since the end";
    QCOMPARE(form->CountDownLabel->accessibleDescription(), left);
    StartCountDown("0", "2");
    // From the tick that shows the end, with the status.
    for (int tick = 0; tick < 40; ++tick) {
      Tick(100);
      const bool ended = form->CountLabel->Caption() == "Auction Has Ended";
      QCOMPARE(form->CountDownLabel->accessibleDescription(), ended ? since : left);
    }
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:02")); // past the end

    // Reset keeps the clock, and so what it counts, until the next count-down's first tick.
    form->SetCheckBox->click();
    Tick(1000);
    QCOMPARE(form->CountDownLabel->accessibleDescription(), since);
    Deactivate();
    form->StartButton->click();
    QCOMPARE(form->CountDownLabel->accessibleDescription(), since);
    Tick(100);
    QCOMPARE(form->CountDownLabel->accessibleDescription(), left);
  }

  void disablingTheFocusedControlLeavesTheWindowWithoutOne_data() {
    QTest::addColumn<bool>("start"); // disabled by Start, else by Reset
    QTest::addColumn<QString>("focusAfterSwitch");
    QTest::newRow("Start, then Reset first in tab order") << true << "SetCheckBox";
    QTest::newRow("Reset, with no control enabled") << false << "";
  }

  void disablingTheFocusedControlLeavesTheWindowWithoutOne() {
    QFETCH(bool, start);
    QFETCH(QString, focusAfterSwitch);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(QApplication::focusWidget(), form->SetCheckBox); // the first in tab order
    if (start) {
      QTest::keyClick(form->windowHandle(), Qt::Key_Space);
      Deactivate();
      form->SecEdit->SetText("30");
      form->StartButton->setFocus(Qt::TabFocusReason);
    }
    // The focused control presses itself and is disabled by its handler.
    QTest::keyClick(form->windowHandle(), start ? Qt::Key_Return : Qt::Key_Space);
    QCOMPARE(form->Timer1->Enabled(), start);
    const QWidget* pressed = start ? static_cast<QWidget*>(form->StartButton) : form->SetCheckBox;
    QVERIFY(!pressed->isEnabled());
    QCOMPARE(form->focusWidget(), nullptr);
    QCOMPARE(QApplication::focusWidget(), nullptr);
    QCOMPARE(QApplication::activeWindow(), form.get());

    // Keys typed without leaving the window reach no control.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
      QTest::keyClick(form->windowHandle(), key);
    QCOMPARE(form->Timer1->Enabled(), start);
    QCOMPARE(form->SetCheckBox->Checked(), !start);

    SwitchAwayAndBack();
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
             focusAfterSwitch);
    QCOMPARE(form->Timer1->Enabled(), start);
  }

  void theResetCaptionTakesItsColourFromTheLayout() {
    TCheckBox& reset = *form->SetCheckBox;
    // A property of the control, not a value the layout merely leaves on it.
    QVERIFY(reset.metaObject()->indexOfProperty("FontColor") >= 0);
    QVERIFY(!reset.dynamicPropertyNames().contains("FontColor"));
    QCOMPARE(reset.property("FontColor").toUInt(), uint(RGB(0, 0, 0))); // black
    QCOMPARE(reset.palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 0));

    QCOMPARE(RedPixels(reset), 0);
    QVERIFY(reset.setProperty("FontColor", uint(clRed)));
    QCOMPARE(reset.property("FontColor").toUInt(), uint(clRed));
    QVERIFY2(RedPixels(reset) >= 20, qPrintable(QString::number(RedPixels(reset))));
    // Disabled, the caption is drawn greyed whatever its colour.
    reset.setEnabled(false);
    QCOMPARE(RedPixels(reset), 0);
  }

  void theStagesFollowTheirTable() {
    Check(Idle);
    QCOMPARE(form->LastBeep, 0.0);

    form->SetCheckBox->click();
    Check(AwaitingReload);

    Advance(1234);
    const TDateTime reload = LocalNow();
    Deactivate();
    Check(AwaitingTime);
    QCOMPARE(form->StartTime, reload);

    form->MinEdit->SetText("1.5");
    form->SecEdit->SetText("3");
    form->StartButton->click();
    QCOMPARE(form->Duration, 93.0 / 86400);
    QVERIFY(form->Timer1->Enabled());
    QCOMPARE(form->Label1->Caption(), std::string("Submit Bid at 00:05"));
    QVERIFY(!form->MinEdit->isEnabled());
    QVERIFY(!form->SecEdit->isEnabled());
    QVERIFY(!form->StartButton->isEnabled());
    QVERIFY(form->Label2->isEnabled() && form->Label3->isEnabled());
    QVERIFY(form->SetCheckBox->isEnabled() && !form->SetCheckBox->Checked());
    QCOMPARE(form->StartTime, reload); // typing time counts

    Tick(100);
    QCOMPARE(form->CountLabel->Caption(), std::string("Auctions Ends in:"));
    QCOMPARE(form->CountLabel->FontColor(), clBlue);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("01:33"));
  }

  void deactivationOutsideAwaitingReloadChangesNothing() {
    Deactivate(); // Idle
    Check(Idle);
    QCOMPARE(form->StartTime, 0.0);

    form->SetCheckBox->click();
    Deactivate();
    const TDateTime reload = form->StartTime;
    Advance(5000);
    Deactivate(); // a second switch before Start
    QCOMPARE(form->StartTime, reload);
    Check(AwaitingTime);

    form->SecEdit->SetText("30");
    form->StartButton->click();
    Advance(5000);
    Deactivate(); // Counting
    QCOMPARE(form->StartTime, reload);
    QVERIFY(form->Timer1->Enabled());
  }

  void theUntickingInsideTheReloadDoesNothingMore() {
    form->SetCheckBox->click();
    QSignalSpy toggles(form->SetCheckBox, &QCheckBox::toggled);
    Deactivate();
    QCOMPARE(toggles.count(), 1); // the code's untick raised the handler once more
    QVERIFY(!form->Timer1->Enabled());
    QCOMPARE(form->CountLabel->Caption(), std::string("Written by Quarnby"));
    QVERIFY(form->SetCheckBox->isEnabled());
  }

  void startWithABadTextShowsTheErrorAndChangesNothing() {
    StartCountDown("1", "0");
    const TDateTime duration = form->Duration;
    form->SetCheckBox->click();
    Deactivate();

    form->MinEdit->SetText("abc");
    form->SecEdit->SetText("xyz");
    form->StartButton->click();
    QCOMPARE(errors.Texts, QStringList{"'abc' is not a valid floating point value."});
    QCOMPARE(form->Duration, duration);
    Check(AwaitingTime);

    form->MinEdit->SetText("1");
    form->SecEdit->SetText("5 ");
    form->StartButton->click();
    QCOMPARE(errors.Texts.last(), QString("'5 ' is not a valid integer value."));
    Check(AwaitingTime);
  }

  void theErrorBoxIsTheApplicationsOwn() {
    SetErrorReporter(nullptr);
    form->SetCheckBox->click();
    Deactivate();
    form->MinEdit->SetText("abc");
    QString title, text;
    bool critical = false, modal = false, onlyOk = false;
    // The box runs its own loop; look at it from there, then close it.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(box);
      title = box->windowTitle();
      if (const auto* label = box->findChild<QLabel*>("ErrorBoxText"))
        text = label->text();
      const QImage stop = box->style()
                              ->standardIcon(QStyle::SP_MessageBoxCritical)
                              .pixmap(box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize))
                              .toImage();
      for (const QLabel* label : box->findChildren<QLabel*>())
        critical = critical || label->pixmap().toImage() == stop;
      modal = box->windowModality() == Qt::ApplicationModal;
      const auto* buttons = box->findChild<QDialogButtonBox*>();
      onlyOk = buttons && buttons->standardButtons() == QDialogButtonBox::Ok;
      box->accept();
    });
    form->StartButton->click();
    QCOMPARE(title, QString("Tessiro"));
    QCOMPARE(text, QString("'abc' is not a valid floating point value."));
    QVERIFY(critical && modal && onlyOk);
    QVERIFY(form->StartButton->isEnabled());
    QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint); // top-most again
  }

  void enterMovesThroughTheEntryAndStarts() {
    form->SetCheckBox->click();
    Deactivate();
    form->activateWindow();
    form->MinEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->MinEdit, "0");
    QTest::keyClick(form->MinEdit, Qt::Key_Backspace);
    QTest::keyClicks(form->MinEdit, "-1,5");
    QCOMPARE(form->MinEdit->Text(), std::string("-1,5")); // other keys reach the box
    form->MinEdit->SetText("0");
    form->SecEdit->SetText("25");

    QTest::keyClick(form->MinEdit, Qt::Key_Return);
    QCOMPARE(form->MinEdit->Text(), std::string("0"));
    QCOMPARE(QApplication::focusWidget(), form->SecEdit);
    QCOMPARE(form->SecEdit->selectedText(), QString("25"));
    QTest::keyClick(form->SecEdit, Qt::Key_Enter);
    QCOMPARE(form->SecEdit->Text(), std::string("25"));
    QCOMPARE(QApplication::focusWidget(), form->StartButton);
    QTest::keyClick(form->StartButton, Qt::Key_Return);
    QVERIFY(form->Timer1->Enabled());
    QCOMPARE(form->Duration, 25.0 / 86400);
  }

  void startForgetsTheEditsOfTheEntryAndKeepsItsText() {
    // Otherwise every entry stays in the boxes' undo histories for as long as the program runs.
    form->SetCheckBox->click();
    Deactivate();
    form->MinEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->MinEdit, "2");
    form->SecEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->SecEdit, "30");
    QVERIFY(form->MinEdit->isUndoAvailable() && form->SecEdit->isUndoAvailable());
    QSignalSpy edited(form->SecEdit, &QLineEdit::textChanged);

    form->StartButton->click();
    QVERIFY(form->Timer1->Enabled());
    QCOMPARE(form->Duration, 150.0 / 86400);
    for (TEdit* edit : {form->MinEdit, form->SecEdit})
      QVERIFY(!edit->isUndoAvailable());
    QCOMPARE(form->MinEdit->Text(), std::string("2"));
    QCOMPARE(form->SecEdit->Text(), std::string("30"));
    QCOMPARE(edited.count(), 0);
  }

  void aCountDownFrom25SecondsGivesEveryCue() {
    StartCountDown("0", "25");
    // Ticks half-way between two tenths of a second: none falls on a half second, where the blink
    // would start or stop by the rounding of a date-time.
    Advance(50);
    QCOMPARE(Tick(5000), 0);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:20"));
    QCOMPARE(form->Label1->FontColor(), clYellow);
    QCOMPARE(beeps.Count, 0);

    QCOMPARE(Tick(10000), 0);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:10"));
    QCOMPARE(form->Label1->FontColor(), clRed);
    QCOMPARE(form->Label1->Caption(), std::string("Submit Bid at 00:05"));
    QCOMPARE(beeps.Count, 1);

    int inversions = Tick(5000);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:05"));
    QCOMPARE(form->Label1->Caption(), std::string("SUBMIT BID"));
    QCOMPARE(beeps.Count, 6);

    // Every tick from 5 down to 1 inverts the cue: the five seconds of ticks 100 ms apart.
    inversions += Tick(5000);
    QCOMPARE(inversions, 50);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("00:00"));
    QCOMPARE(form->CountLabel->Caption(), std::string("Auction Has Ended"));
    QCOMPARE(form->CountLabel->FontColor(), clRed);
    QCOMPARE(form->Label1->Caption(), std::string(""));

    QCOMPARE(Tick(65000), 0);
    QCOMPARE(beeps.Count, 10);
    QCOMPARE(form->CountDownLabel->Caption(), std::string("01:05")); // time since the end
    QVERIFY(form->Timer1->Enabled());
  }

  // A stall (a suspend, a stopped process) whose tick comes seconds late: the window shows what
  // the second it lands in shows in a count-down that never stopped, and no skipped second beeps.
  void aTickAfterAStallShowsWhatItsSecondShows_data() {
    QTest::addColumn<int>("before"); // the seconds left when the process stops
    QTest::addColumn<int>("after");  // the seconds left at the first tick after it
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("beeps"); // at the tick after the stall
    const QString running = "Auctions Ends in:", ended = "Auction Has Ended";
    QTest::newRow("past 20") << 24 << 15 << "Submit Bid at 00:05" << int(clYellow) << running << 0;
    QTest::newRow("past 20 and 10")
        << 22 << 8 << "Submit Bid at 00:05" << int(clRed) << running << 1;
    QTest::newRow("past 10 and 5") << 12 << 2 << "SUBMIT BID" << int(clRed) << running << 1;
    QTest::newRow("into the end") << 22 << 0 << "" << int(clRed) << ended << 0;
    QTest::newRow("past the end") << 22 << -5 << "" << int(clRed) << ended << 0;
    QTest::newRow("blinking, past the end") << 3 << -4 << "" << int(clRed) << ended << 0;
  }

  void aTickAfterAStallShowsWhatItsSecondShows() {
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, prompt);
    QFETCH(int, colour);
    QFETCH(QString, status);
    QFETCH(int, beeps);
    StartCountDown("0", "25");
    // Ticks half-way between two tenths of a second, as in an unbroken count-down.
    Advance(50);
    Tick((25 - before) * 1000);
    QCOMPARE(ShownSeconds(form->CountDownLabel->Caption()), std::int64_t(before));
    const int beepsBefore = this->beeps.Count;
    Advance((before - after) * 1000);
    form->Timer1Timer(form->Timer1);
    QCOMPARE(ShownSeconds(form->CountDownLabel->Caption()), std::int64_t(std::abs(after)));
    QCOMPARE(form->CountLabel->Caption(), status.toStdString());
    QCOMPARE(form->Label1->Caption(), prompt.toStdString());
    QCOMPARE(int(form->Label1->FontColor()), colour);
    // Outside the blinking seconds the cue is shown.
    if (after < 1 || after > 5)
      QVERIFY(form->Label1->Visible());
    QCOMPARE(this->beeps.Count - beepsBefore, beeps);
  }

  // Once a screen reader has asked about the window, each prompt and cue is put in its note (a
  // new colour alone as the time left), and its status bar reads the time left as the clock
  // shows it when asked. (That each is shown once is seen by Orca: e2e.screen-reader.)
  void aScreenReaderIsToldEachPromptAndCueAndReadsTheTimeLeft() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    QAccessibleInterface* note = nullptr;
    QAccessibleInterface* status = nullptr;
    for (int i = 0; i < window->childCount(); ++i) {
      QAccessibleInterface* child = window->child(i);
      QCOMPARE(window->indexOfChild(child), i);
      (child->role() == QAccessible::Notification ? note : status) = child;
    }
    QVERIFY(note && status);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    QCOMPARE(status->text(QAccessible::Name), QString("Time left 00:00"));
    std::vector<QString> told;
    const auto listen = [&] {
      QCoreApplication::processEvents();
      const QString text = note->text(QAccessible::Name);
      if (!text.isEmpty() && (told.empty() || told.back() != text))
        told.push_back(text);
    };

    form->SetCheckBox->click();
    listen();
    Deactivate();
    listen();
    form->MinEdit->SetText("0");
    form->SecEdit->SetText("25");
    form->StartButton->click();
    listen();
    Advance(50);
    for (int t = 0; t < 30000; t += 100) {
      Advance(100);
      form->Timer1Timer(form->Timer1);
      listen();
      if (form->CountDownLabel->Caption() == "00:16")
        QCOMPARE(status->text(QAccessible::Name), QString("Time left 00:16"));
    }
    QCOMPARE(status->text(QAccessible::Name), QString("Time since the end 00:05"));
    QCOMPARE(told,
             (std::vector<QString>{"Click Lotmora Reload", "Set Time, Click Start",
                                   "Submit Bid at 00:05", "Auctions Ends in:", "Time left 00:20",
                                   "Time left 00:10", "SUBMIT BID", "Auction Has Ended"}));
    // A second round: the status and the prompt change in one handler, and are told as one.
    form->SetCheckBox->click();
    listen();
    QCOMPARE(told.back(), QString("Written by Quarnby. Click Lotmora Reload"));
  }

  void resetDuringCountingStopsAtOnceAndShowsThePromptAgain() {
    StartCountDown("0", "7");
    // Run to a hidden cue in the blinking seconds.
    for (int i = 0; i < 40 && form->Label1->Visible(); ++i)
      Tick(100);
    QVERIFY(!form->Label1->Visible());
    const std::string clock = form->CountDownLabel->Caption();

    form->SetCheckBox->click();
    Check(AwaitingReload);
    QCOMPARE(form->CountDownLabel->Caption(), clock);
    // Three seconds of the timer's wake-ups: a timer still running would tick on with them.
    for (int i = 0; i < 30; ++i) {
      Advance(100);
      form->Timer1->Elapse();
    }
    QCOMPARE(form->CountDownLabel->Caption(), clock);
    Check(AwaitingReload);
  }

  void lastBeepIsCarriedAcrossCountDowns() {
    QCOMPARE(form->LastBeep, 0.0);
    StartCountDown("0", "3");
    Tick(4000);
    QCOMPARE(beeps.Count, 3);
    QCOMPARE(form->LastBeep, 1.0 / 86400);

    // The next count-down shows 1 first: that second beeped last.
    StartCountDown("0", "1");
    Tick(3000);
    QCOMPARE(beeps.Count, 3);
    QCOMPARE(form->LastBeep, 1.0 / 86400);
  }

  void theFirstShowCentresAndTheCloseRemembers() {
    // Centred by the outer size, frame included.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QVERIFY(form->Width() >= 254 && form->Height() >= 163);
    QCOMPARE(form->Left(), (screen.width() - form->Width()) / 2);
    QCOMPARE(form->Top(), (screen.height() - form->Height()) / 2);
    form->SetLeft(-8);
    form->SetTop(120);
    QVERIFY(form->close());
    QFile file(config->filePath("Tessiro/registry.reg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(
        text.contains(
            "[HKEY_CURRENT_USER\\Tessiro\\Config]\r\n\"Top\"=\"120\"\r\n\"Left\"=\"-8\"") ||
            text.contains("[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=\"120\"\n\"Left\"=\"-8\""),
        text.constData());

    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    QCOMPARE(form->Left(), -8);
    QCOMPARE(form->Top(), 120);
  }

  void aStoredValueOfAnotherTypeIsReportedAndRewrittenAtClose() {
    form.reset();
    QDir().mkpath(config->filePath("Tessiro"));
    QFile file(config->filePath("Tessiro/registry.reg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=dword:00000064\n"
               "\"Left\"=\"50\"\n");
    file.close();
    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    // No full stop after a quote.
    QCOMPARE(errors.Texts, QStringList{"Invalid data type for 'Top'"});
    QCOMPARE(QPoint(form->Left(), form->Top()), QPoint(740, 546)); // the layout's position
    QVERIFY(form->close());
    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    QCOMPARE(QPoint(form->Left(), form->Top()), QPoint(740, 546));
    QCOMPARE(errors.Texts.size(), 1);
  }

  void aFailedSaveIsShownAndTheWindowClosesAllTheSame_data() {
    QTest::addColumn<bool>("stored"); // a position is stored, in a store that cannot be changed
    QTest::addColumn<QString>("error");
    QTest::newRow("no folder can be made") << false << "Failed to create key Config.";
    QTest::newRow("the store cannot be changed") << true << "Failed to set data for 'Top'";
  }

  void aFailedSaveIsShownAndTheWindowClosesAllTheSame() {
    QFETCH(bool, stored);
    QFETCH(QString, error);
    form.reset();
    // Failures that hold for root too: a folder whose parent is a file, and a lock that cannot
    // be taken because a folder stands where it goes.
    QByteArray before;
    if (stored) {
      QVERIFY(QDir().mkpath(config->filePath("Tessiro/registry.reg.lock")));
      QFile file(config->filePath("Tessiro/registry.reg"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      before = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n"
               "\"Top\"=\"120\"\n\"Left\"=\"-8\"\n";
      file.write(before);
    } else {
      QFile blocker(config->filePath("blocked"));
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      qputenv("XDG_CONFIG_HOME", config->filePath("blocked/config").toLocal8Bit());
    }
    form = std::make_unique<TTessiroForm>();
    form->DoCreate();
    form->show();
    QVERIFY(errors.Texts.isEmpty());
    QCOMPARE(QPoint(form->Left(), form->Top()),
             stored ? QPoint(-8, 120)
                    : QPoint((Screen->Width() - form->Width()) / 2,
                             (Screen->Height() - form->Height()) / 2));
    form->SetLeft(300);
    form->SetTop(200);

    QVERIFY(form->close());
    QCOMPARE(errors.Texts, QStringList{error});
    QVERIFY(!form->isVisible());
    if (stored) {
      QFile file(config->filePath("Tessiro/registry.reg"));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), before); // the position stored before stays
    }
  }

  void ticksFollowTheSecondsInEveryPhaseOfStart_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<double>("startBeforeCrossingMs");
    QTest::addColumn<qint64>("systemTimeMovedMs"); // between the reload and Start
    // With 15 s entered, the crossings lie on whole ms, or between two by the minutes' fraction.
    QTest::newRow("3 ms before a crossing") << "0" << 3.0 << qint64(0);
    QTest::newRow("0.4 ms before a crossing") << "0" << 0.4 << qint64(0);
    QTest::newRow("on a crossing") << "0" << 0.0 << qint64(0);
    QTest::newRow("1 ms after a crossing") << "0" << -1.0 << qint64(0);
    QTest::newRow("mid-interval") << "0" << 50.0 << qint64(0);
    QTest::newRow("97 ms before a crossing") << "0" << 97.0 << qint64(0);
    QTest::newRow("crossings 0.2 us after a whole ms") << "3.333e-9" << 3.0 << qint64(0);
    QTest::newRow("crossings 0.2 us before a whole ms")
        << "1.6666663333333333e-5" << 3.0 << qint64(0);
    QTest::newRow("crossings 5 us before a whole ms") << "1.658333333333333e-5" << 3.0 << qint64(0);
    QTest::newRow("crossings 20 us after a whole ms")
        << "3.333333333333333e-7" << 30.0 << qint64(0);
    QTest::newRow("crossings half-way between two ms")
        << "8.333333333333333e-6" << 2.0 << qint64(0);
    QTest::newRow("system time set back an hour and 37 ms") << "0" << 3.0 << qint64(-3600037);
    QTest::newRow("system time set forward 37 ms") << "0" << 60.0 << qint64(37);
  }

  void ticksFollowTheSecondsInEveryPhaseOfStart() {
    QFETCH(QString, minutes);
    QFETCH(double, startBeforeCrossingMs);
    QFETCH(qint64, systemTimeMovedMs);
    const std::int64_t reload = clock.Boot;
    form->SetCheckBox->click();
    Deactivate();
    form->MinEdit->SetText(minutes.toStdString());
    form->SecEdit->SetText("15");
    // About two and a half seconds of typing, ending so far before a crossing.
    const TDateTime duration = ParseDuration(minutes.toStdString(), "15");
    clock.Boot = std::int64_t(std::floor(Crossing(reload, duration, 12) - startBeforeCrossingMs));
    clock.Real += systemTimeMovedMs;
    const std::int64_t start = clock.Boot;
    form->StartButton->click();
    QVERIFY(form->Timer1->Enabled());

    const std::vector<TSeenTick> ticks = RunTimer(reload + 16000);
    QVERIFY(!ticks.empty());
    QVERIFY2(ticks.front().At > start && ticks.front().At <= start + 100,
             qPrintable(QString::number(ticks.front().At - start)));
    for (std::size_t i = 1; i < ticks.size(); ++i)
      QCOMPARE(ticks[i].At - ticks[i - 1].At, std::int64_t(100));
    // Every second from 12 down to the end, and the first after it, is shown at a tick within
    // 2 ms after its crossing.
    std::int64_t left = ShownSeconds(ticks.front().Shown);
    QVERIFY(left == 12 || left == 13);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      if (ShownSeconds(ticks[i].Shown) == std::abs(left))
        continue;
      --left;
      QCOMPARE(ShownSeconds(ticks[i].Shown), std::abs(left));
      const long double lag = ticks[i].At - Crossing(reload, duration, left);
      QVERIFY2(lag > 0 && lag <= 2, qPrintable(QString("%1 shown %2 ms after its crossing")
                                                   .arg(ticks[i].Shown.c_str())
                                                   .arg(double(lag))));
    }
    QCOMPARE(left, std::int64_t(-1));
    QCOMPARE(beeps.Count, 10);
  }

  void noDriftOverAnHourAndALateTickMovesNoOther() {
    const std::int64_t reload = clock.Boot;
    form->SetCheckBox->click();
    Deactivate();
    form->MinEdit->SetText("60");
    form->SecEdit->SetText("0");
    Advance(2345);
    form->StartButton->click();

    // Every 97th wake-up 37 ms late, and one late by two and a half intervals.
    const std::size_t longWait = 20000;
    const auto late = [&](std::size_t n) -> std::int64_t {
      return n == longWait ? 250 : n % 97 == 13 ? 37 : 0;
    };
    const std::vector<TSeenTick> ticks = RunTimer(reload + 3600000 + 500, late);
    const std::int64_t grid = ticks.front().At;
    std::int64_t seconds = ShownSeconds(ticks.front().Shown);
    std::size_t secondsChecked = 0;
    for (std::size_t n = 0; n < ticks.size(); ++n) {
      const std::int64_t lateness = late(n);
      QCOMPARE((ticks[n].At - lateness - grid) % 100, std::int64_t(0));
      if (n > 0 && late(n - 1) == 0)
        QCOMPARE(ticks[n].At - ticks[n - 1].At, 100 + lateness);
      if (n == longWait + 1) // the two ticks missed meanwhile are not caught up
        QCOMPARE(ticks[n].At - ticks[n - 1].At, std::int64_t(50));
      const std::int64_t shown = ShownSeconds(ticks[n].Shown);
      if (shown == seconds || n == 0)
        continue;
      seconds = shown;
      if (lateness != 0)
        continue;
      const long double lag = ticks[n].At - Crossing(reload, form->Duration, shown);
      QVERIFY2(lag > 0 && lag <= 2, qPrintable(QString("%1 shown %2 ms after its crossing")
                                                   .arg(ticks[n].Shown.c_str())
                                                   .arg(double(lag))));
      ++secondsChecked;
    }
    QCOMPARE(seconds, std::int64_t(0));
    QVERIFY2(secondsChecked > 3500, qPrintable(QString::number(secondsChecked)));
    // An hour of 100-ms grid less the two skipped.
    QCOMPARE(std::int64_t(ticks.size()), (ticks.back().At - grid) / 100 + 1 - 2);
  }

  void theTimerTicksOnItsOwn() {
    SetClockSource(nullptr); // the kernel's timer wakes on the system's clock
    StartCountDown("0", "30");
    QCOMPARE(form->Timer1->Interval(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(form->CountLabel->Caption(), std::string("Auctions Ends in:"), 5000);
  }
};

QTEST_MAIN(TessiroFormTest)
#include "TessiroFormTest.moc"
