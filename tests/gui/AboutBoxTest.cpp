// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/About.h"
#include "about/AboutDlg.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Sound.h"
#include "tests/gui/StdStringCompare.h"
#include "tests/support/TestDoubles.h"
#include "timer/TessiroUnit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

// Does `inside` from the modal loop once the box (by default the one AboutBox names then) is up
// and shown, then closes the box if it is still open. A check that fails in there is only
// recorded, and asserted once the loop has returned: a box left open would keep the test waiting
// for its time-out.
class TWhenTheBoxIsUp {
public:
  explicit TWhenTheBoxIsUp(std::function<void(TAboutBox&)> inside, TAboutBox* box = nullptr) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this, box, inside = std::move(inside)] {
      TAboutBox* const shown = box ? box : AboutBox;
      // A box opened from the event loop (a press that a screen reader asked for) comes later.
      if (!shown && ++FTries < MaxTries) {
        FTimer.start(10);
        return;
      }
      FCame = shown && QTest::qWaitForWindowExposed(shown);
      if (FCame)
        inside(*shown);
      if (QWidget* open = shown ? shown : QApplication::activeModalWidget())
        open->close(); // nothing changes for a box that `inside` closed
    });
    FTimer.start(0);
  }

  bool Came() const { return FCame; }

private:
  static constexpr int MaxTries = 500;
  QTimer FTimer;
  bool FCame = false;
  int FTries = 0;
};

QAccessibleActionInterface* ActionsOf(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  return iface ? iface->actionInterface() : nullptr;
}

QStringList Actions(QObject* object) {
  QAccessibleActionInterface* actions = ActionsOf(object);
  return actions ? actions->actionNames() : QStringList();
}

QString FocusName() {
  const QWidget* focus = QApplication::focusWidget();
  return focus ? focus->objectName() : QString();
}

void Press(QObject* object) {
  if (QAccessibleActionInterface* actions = ActionsOf(object))
    actions->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

class AboutBoxTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TAboutDlg> dialog;
  TErrorRecorder errors;
  TOpenRecorder opened;
  TBeepRecorder beeps;

  // Runs Execute, doing `inside` once the box is up; `inside` ends by closing the box.
  bool ExecuteWith(const std::function<void(TAboutBox&)>& inside) {
    const TWhenTheBoxIsUp up(inside);
    const bool result = dialog->Execute();
    return QTest::qVerify(up.Came(), "up.Came()", "the about box came up", __FILE__, __LINE__) &&
           result;
  }

  static void PressOk(TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Return); }

private Q_SLOTS:
  void initTestCase() {
    Application->Initialize("tessiro_about_tests");
    Application->SetTitle("Tessiro");
    SetBeeper(&beeps);
    SetShellOpener(&opened);
    SetErrorReporter(&errors);
  }

  void init() {
    dialog = std::make_unique<TAboutDlg>(nullptr);
    errors.Texts.clear();
    opened.Targets.clear();
  }

  void theComponentHasItsDefaults() {
    QCOMPARE(dialog->Comments(), std::string());
    QVERIFY(dialog->URL().rfind("https://", 0) == 0);
    QVERIFY(dialog->Email().find('@') != std::string::npos);
  }

  void theBoxShowsTheProgramsVersionBlock() {
    dialog->SetComments("Use Tessiro to win that auction.");
    dialog->SetURL("www.tessiro.example/bidding-timer");
    dialog->SetEmail("author@tessiro.example");
    std::string product, company, copyright, version, comments, url, email, title;
    bool iconShown = false;
    const bool ok = ExecuteWith([&](TAboutBox& box) {
      product = box.ProductLabel->Caption();
      company = box.CompanyLabel->Caption();
      copyright = box.CopyrightLabel->Caption();
      version = box.VersionLabel->Caption();
      comments = box.CommentsLabel->Caption();
      url = box.URLLabel->Caption();
      email = box.EmailLabel->Caption();
      title = box.windowTitle().toStdString();
      iconShown = !box.ProgramIcon->pixmap().isNull() && !box.Image1->pixmap().isNull();
      PressOk(box);
    });
    QVERIFY(ok);
    QCOMPARE(title, std::string("About"));
    QCOMPARE(product, std::string("Tessiro"));
    QCOMPARE(company, std::string("by Brenmoor"));
    QCOMPARE(copyright, std::string("Copyright \u00A9 Quarnby"));
    QCOMPARE(version, std::string("Version 1.1.0.25"));
    QCOMPARE(comments, std::string("Use Tessiro to win that auction."));
    QCOMPARE(url, std::string("www.tessiro.example/bidding-timer"));
    QCOMPARE(email, std::string("author@tessiro.example"));
    QVERIFY(iconShown);
    QVERIFY(!AboutBox); // freed
    QVERIFY(errors.Texts.isEmpty());
  }

  void withoutACommentTheBlocksEmptyCommentReplacesTheDesignText() {
    std::string comments;
    ExecuteWith([&](TAboutBox& box) {
      comments = box.CommentsLabel->Caption();
      PressOk(box);
    });
    QCOMPARE(comments, std::string());
  }

  void emptyAddressesAreStillHandedOnWhenClicked() {
    dialog->SetURL("");
    dialog->SetEmail("");
    QSize urlSize;
    ExecuteWith([&](TAboutBox& box) {
      urlSize = box.URLLabel->size();
      QTest::mouseClick(box.URLLabel, Qt::LeftButton, {}, QPoint(260, 6));
      box.EmailLabel->OnClick(box.EmailLabel);
      PressOk(box);
    });
    QCOMPARE(urlSize, QSize(266, 13));
    QCOMPARE(opened.Targets, (std::vector<std::string>{"", "mailto: "}));
  }

  void theLinksHandTheirTextsToTheOpenAction() {
    dialog->SetURL("www.tessiro.example/bidding-timer");
    dialog->SetEmail(std::string(300, 'a') + "@tessiro.example"); // longer than 255: whole
    ExecuteWith([&](TAboutBox& box) {
      QTest::mouseClick(box.URLLabel, Qt::LeftButton);
      QTest::mouseClick(box.EmailLabel, Qt::LeftButton);
      QTest::mouseClick(box.Image1, Qt::LeftButton); // does nothing
      QTest::mouseClick(box.ProgramIcon, Qt::LeftButton);
      PressOk(box);
    });
    QCOMPARE(opened.Targets,
             (std::vector<std::string>{"www.tessiro.example/bidding-timer",
                                       "mailto: " + std::string(300, 'a') + "@tessiro.example"}));
  }

  void aClickOnALinkOrAPictureIsAPressAndAReleaseOverIt_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("events"); // p: left press, r: left release, d: double click,
                                         // o: left release outside, R: right press and release
    QTest::addColumn<int>("clicks");
    for (const char* control : {"label", "picture"}) {
      const QByteArray c(control);
      QTest::newRow(c + ", a click") << control << "pr" << 1;
      QTest::newRow(c + ", a double click") << control << "prdr" << 1;
      QTest::newRow(c + ", a release it was not pressed for") << control << "r" << 0;
      QTest::newRow(c + ", a press dragged off it") << control << "po" << 0;
      QTest::newRow(c + ", the right button") << control << "R" << 0;
    }
  }

  void aClickOnALinkOrAPictureIsAPressAndAReleaseOverIt() {
    QFETCH(QString, control);
    QFETCH(QString, events);
    QFETCH(int, clicks);
    int clicked = -1;
    ExecuteWith([&](TAboutBox& box) {
      QWidget* const target = control == "label" ? static_cast<QWidget*>(box.URLLabel)
                                                 : static_cast<QWidget*>(box.ProgramIcon);
      clicked = 0;
      const TNotifyEvent count = [&clicked](QObject*) { ++clicked; };
      box.URLLabel->OnClick = count;
      box.ProgramIcon->OnClick = count;
      const QPointF inside(2, 2), outside(-5, -5);
      const auto send = [target](QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, {});
        QApplication::sendEvent(target, &event);
      };
      for (const QChar e : events) {
        if (e == 'p')
          send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
        else if (e == 'r')
          send(QEvent::MouseButtonRelease, inside, Qt::LeftButton);
        else if (e == 'd')
          send(QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
        else if (e == 'o')
          send(QEvent::MouseButtonRelease, outside, Qt::LeftButton);
        else if (e == 'R') {
          send(QEvent::MouseButtonPress, inside, Qt::RightButton);
          send(QEvent::MouseButtonRelease, inside, Qt::RightButton);
        }
      }
      PressOk(box);
    });
    QCOMPARE(clicked, clicks);
  }

  // What a screen reader offers of the box, and its presses, which do what clicks do.
  void theBoxIsADialogWhoseLinksAndAboutLabelOfferAPress() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TTessiroForm form;
    form.DoCreate();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString press = QAccessibleActionInterface::pressAction();
    QCOMPARE(Actions(form.Label4), QStringList{press});

    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QStringList url, email, others, aboutWhileOpen;
    std::vector<std::string> openedAtOnce, openedThen;
    int aboutPressedWhileOpen = 0;
    QString focusBefore, focusAfter;
    Press(form.Label4);
    const bool boxAfterTheCall = !AboutBox; // the screen reader has had its answer by then
    const TWhenTheBoxIsUp up([&](TAboutBox& box) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
      role = iface->role();
      name = iface->text(QAccessible::Name);
      url = Actions(box.URLLabel);
      email = Actions(box.EmailLabel);
      for (TLabel* label : {box.ProductLabel, box.VersionLabel, box.CopyrightLabel,
                            box.CommentsLabel, box.CompanyLabel})
        others += Actions(label);
      // The box takes the clicks meant for the window behind it; so it does the presses.
      aboutWhileOpen = Actions(form.Label4);
      const TNotifyEvent about = form.Label4->OnClick;
      form.Label4->OnClick = [&](QObject*) { ++aboutPressedWhileOpen; };
      Press(form.Label4);
      focusBefore = FocusName();
      Press(box.URLLabel);
      Press(box.EmailLabel);
      openedAtOnce = opened.Targets;
      static_cast<void>(QTest::qWaitFor([&] { return opened.Targets.size() == 2; }, 2000));
      openedThen = opened.Targets;
      focusAfter = FocusName();
      form.Label4->OnClick = about;
      // Through the application's dispatch: what a handler raises is shown.
      box.URLLabel->OnClick = [](QObject*) { throw EConvertError("Not opened"); };
      Press(box.URLLabel);
      static_cast<void>(QTest::qWaitFor([&] { return !errors.Texts.isEmpty(); }, 2000));
      PressOk(box);
    });
    QVERIFY(QTest::qWaitFor([&] { return up.Came(); }, 5000));
    QVERIFY(boxAfterTheCall);
    // A box that only tells is an alert, whose every text a screen reader reads when it opens.
    QCOMPARE(role, QAccessible::AlertMessage);
    QCOMPARE(name, QString("About"));
    QCOMPARE(url, QStringList{press});
    QCOMPARE(email, QStringList{press});
    QCOMPARE(others, QStringList());
    QCOMPARE(aboutWhileOpen, QStringList());
    QCOMPARE(aboutPressedWhileOpen, 0);
    QCOMPARE(openedAtOnce, std::vector<std::string>());
    QCOMPARE(openedThen, (std::vector<std::string>{"www.tessiro.example/bidding-timer",
                                                   "mailto: author@tessiro.example"}));
    QCOMPARE(focusAfter, focusBefore);
    QCOMPARE(focusAfter, QString("OKButton"));
    QCOMPARE(errors.Texts, QStringList{"Not opened."});
    QVERIFY(!AboutBox);
  }

  void okEnterAndTheCloseButtonGiveTheirResults() {
    QVERIFY(ExecuteWith([](TAboutBox& box) { QTest::mouseClick(box.OKButton, Qt::LeftButton); }));
    QVERIFY(!ExecuteWith([](TAboutBox& box) { box.close(); }));
    // Esc does nothing: there is no cancel button.
    bool openAfterEsc = false;
    QVERIFY(ExecuteWith([&](TAboutBox& box) {
      QTest::keyClick(&box, Qt::Key_Escape);
      QTest::keyClick(box.OKButton, Qt::Key_Escape);
      openAfterEsc = box.isVisible();
      PressOk(box);
    }));
    QVERIFY(openAfterEsc);
  }

  void aBoxMinimisedOnItsOwnIsShownAgain() {
    // Some window managers let a dialog be minimised whatever it asks. With no main form on the
    // screen to go with it, the box the program waits on must not stay out of sight.
    bool minimised = false, shownAgain = false;
    QVERIFY(ExecuteWith([&](TAboutBox& box) {
      box.showMinimized();
      minimised = box.isMinimized();
      shownAgain = QTest::qWaitFor([&] { return !box.isMinimized() && box.isVisible(); }, 2000);
      PressOk(box);
    }));
    QVERIFY(minimised);
    QVERIFY(shownAgain);
  }

  void theBoxIsCentredAndRightAlignedLabelsGrowToTheLeft() {
    QPoint at, expected;
    int productRight = 0, productLeft = 0, versionRight = 0, copyrightRight = 0;
    ExecuteWith([&](TAboutBox& box) {
      at = QPoint(box.Left(), box.Top());
      const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
      expected = QPoint(std::max(0, (screen.width() - box.Width()) / 2),
                        std::max(0, (screen.height() - box.Height()) / 2));
      box.ProductLabel->SetCaption("A product with a much longer name");
      productRight = box.ProductLabel->geometry().right() + 1;
      productLeft = box.ProductLabel->x();
      versionRight = box.VersionLabel->geometry().right() + 1;
      copyrightRight = box.CopyrightLabel->geometry().right() + 1;
      PressOk(box);
    });
    QCOMPARE(at, expected);
    QCOMPARE(productRight, 267);
    QVERIFY(productLeft < 100);
    QCOMPARE(versionRight, 267);
    QCOMPARE(copyrightRight, 267);
  }

  void anErrorWhileFillingIsShownAndTheBoxStillOpens() {
    TAboutBox box;
    box.OnCreate = [&box](QObject*) {
      box.ProductLabel->SetCaption("Filled");
      throw EConvertError("The block could not be read");
    };
    box.DoCreate();
    QCOMPARE(errors.Texts, QStringList{"The block could not be read."});
    const TWhenTheBoxIsUp up(PressOk, &box);
    QCOMPARE(box.ShowModal(), mrOk);
    QVERIFY(up.Came());
    QCOMPARE(box.ProductLabel->Caption(), std::string("Filled"));
  }

  void theCountDownGoesOnBehindTheBox() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TTessiroForm form;
    form.DoCreate();
    form.show();
    form.SetCheckBox->click();
    Application->Activate();
    Application->Deactivate();
    form.SecEdit->SetText("30");
    form.StartButton->click();
    std::string before, after;
    bool counting = false, ticked = false, windowBlocked = false;
    const TWhenTheBoxIsUp up([&](TAboutBox& box) {
      counting = QTest::qWaitFor([&] { return form.CountDownLabel->Caption() != "00:00"; }, 5000);
      before = form.CountDownLabel->Caption();
      ticked = QTest::qWaitFor([&] { return form.CountDownLabel->Caption() != before; }, 5000);
      after = form.CountDownLabel->Caption();
      windowBlocked = QApplication::activeModalWidget() == &box;
      PressOk(box);
    });
    form.Label4Click(form.Label4);
    QVERIFY(up.Came());
    QVERIFY(counting);
    QVERIFY(ticked);
    QVERIFY(before != after);
    QVERIFY(windowBlocked);
    QVERIFY(form.Timer1->Enabled());
    form.Timer1->SetEnabled(false);
  }
};

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
