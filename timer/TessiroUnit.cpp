// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/TessiroUnit.h"

#include "platform/gui/Sound.h"

#include "ui_TessiroUnit.h"

TTessiroForm* TessiroForm = nullptr;

TTessiroForm::TTessiroForm() : FUi(std::make_unique<Ui::TessiroForm>()) {
  FUi->setupUi(this);
  Timer1 = new TTimer(this);
  Timer1->SetInterval(100);
  MinEdit = FUi->MinEdit;
  SecEdit = FUi->SecEdit;
  Label2 = FUi->Label2;
  Label3 = FUi->Label3;
  StartButton = FUi->StartButton;
  SetCheckBox = FUi->SetCheckBox;
  CountLabel = FUi->CountLabel;
  Label1 = FUi->Label1;
  CountDownLabel = FUi->CountDownLabel;
  AboutDlg1 = new TAboutDlg(this);
  AboutDlg1->SetComments("Use Tessiro to win that auction.");
  AboutDlg1->SetURL("www.tessiro.example/bidding-timer");
  AboutDlg1->SetEmail("author@tessiro.example");
  Label4 = FUi->Label4;

  Timer1->OnTimer = [this](QObject* s) { Timer1Timer(s); };
  StartButton->OnClick = [this](QObject* s) { StartButtonClick(s); };
  SetCheckBox->OnClick = [this](QObject* s) { SetCheckBoxClick(s); };
  MinEdit->OnKeyPress = [this](QObject* s, char16_t& k) { MinEditKeyPress(s, k); };
  SecEdit->OnKeyPress = [this](QObject* s, char16_t& k) { SecEditKeyPress(s, k); };
  Label4->OnClick = [this](QObject* s) { Label4Click(s); };
  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnShow = [this](QObject* s) { FormShow(s); };
  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
}

TTessiroForm::~TTessiroForm() = default;

void TTessiroForm::FormCreate(QObject*) {
  SetFormStyle(fsStayOnTop);
}

void TTessiroForm::FormShow(QObject*) {
  Application->OnDeactivate = [this](QObject* s) { AppDeactivate(s); };
  Timer1->SetEnabled(false);
  LastBeep = 0;
  RegIni = std::make_unique<TRegIniFile>("Tessiro");
  SetTop(RegIni->ReadInteger("Config", "Top", (Screen->Height() - Height()) / 2));
  SetLeft(RegIni->ReadInteger("Config", "Left", (Screen->Width() - Width()) / 2));
}

void TTessiroForm::SetCheckBoxClick(QObject*) {
  if (!SetCheckBox->Checked())
    return;
  Timer1->SetEnabled(false);
  CountLabel->SetCaption("Written by Quarnby");
  CountLabel->SetFontColor(clPurple);
  SetCheckBox->SetEnabled(false);
  MinEdit->SetEnabled(false);
  SecEdit->SetEnabled(false);
  Label1->SetCaption("Click Lotmora Reload");
  Label1->SetFontColor(clBlue);
  Label1->SetVisible(true);
  Label2->SetEnabled(false);
  Label3->SetEnabled(false);
  StartButton->SetEnabled(false);
  // The reload is the user's next click or key in the browser, even where the focus goes there
  // before it (following the pointer, or taken by another window).
  Application->AwaitDeactivation();
}

void TTessiroForm::AppDeactivate(QObject*) {
  if (!SetCheckBox->Checked())
    return;
  // The reload's instant: the platform reports the event's instant as the time during its dispatch.
  StartTime = LocalNow();
  Label1->SetCaption("Set Time, Click Start");
  SetCheckBox->SetEnabled(true);
  SetCheckBox->SetChecked(false);
  MinEdit->SetEnabled(true);
  SecEdit->SetEnabled(true);
  Label2->SetEnabled(true);
  Label3->SetEnabled(true);
  StartButton->SetEnabled(true);
}

void TTessiroForm::StartButtonClick(QObject*) {
  Duration = ParseDuration(MinEdit->Text(), SecEdit->Text());
  // The shown second changes as the time left passes a half second: tick just after it.
  Timer1->SetPhase(StartTime + Duration - 0.5 / 86400);
  Timer1->SetEnabled(true);
  FLastSecondsLeft.reset();
  Label1->SetCaption("Submit Bid at 00:05");
  MinEdit->SetEnabled(false);
  SecEdit->SetEnabled(false);
  StartButton->SetEnabled(false);
}

void TTessiroForm::Timer1Timer(QObject*) {
  const TTickEffects e = CountdownTick(LocalNow(), StartTime, Duration, LastBeep);
  CountLabel->SetCaption(e.StatusText);
  CountLabel->SetFontColor(e.StatusColor);
  CountDownLabel->SetCaption(e.ClockText);
  // From the end on, the clock counts the time since it; a screen reader says which.
  CountDownLabel->SetAccessibleDescription(e.SecondsLeft > 0 ? "Time left" : "Time since the end");
  // A tick that comes seconds late (a suspend, a stall) shows what its second shows in a
  // count-down that never stopped: the cues of the seconds it skipped first, the cue shown outside
  // the blinking seconds; their beeps are not made up.
  if (FLastSecondsLeft && *FLastSecondsLeft - e.SecondsLeft > 1) {
    for (const TCueAction cue : SkippedCues(*FLastSecondsLeft, e.SecondsLeft))
      ShowCue(cue);
    if (!e.ToggleCueVisible)
      Label1->SetVisible(true);
  }
  FLastSecondsLeft = e.SecondsLeft;
  ShowCue(e.CueAction);
  if (e.ToggleCueVisible)
    Label1->SetVisible(!Label1->Visible());
  LastBeep = e.NewLastBeep;
  if (e.BeepDue)
    MessageBeep(0);
}

void TTessiroForm::ShowCue(TCueAction cue) {
  switch (cue) {
  case caClearText:
    Label1->SetCaption("");
    break;
  case caSubmitBid:
    Label1->SetCaption("SUBMIT BID");
    break;
  case caRedText:
    Label1->SetFontColor(clRed);
    break;
  case caYellowText:
    Label1->SetFontColor(clYellow);
    break;
  case caNone:
    break;
  }
}

void TTessiroForm::MinEditKeyPress(QObject*, char16_t& Key) {
  if (Key == u'\r') {
    SetActiveControl(SecEdit);
    Key = 0;
  }
}

void TTessiroForm::SecEditKeyPress(QObject*, char16_t& Key) {
  if (Key == u'\r') {
    SetActiveControl(StartButton);
    Key = 0;
  }
}

void TTessiroForm::FormClose(QObject*, TCloseAction&) {
  // A window never shown has made no store.
  if (!RegIni)
    return;
  if (WindowState() == wsNormal) {
    // The pair stored is one window's: no other instance writes between the two.
    const TRegistryLock pair;
    RegIni->WriteInteger("Config", "Top", Top());
    RegIni->WriteInteger("Config", "Left", Left());
  }
  RegIni.reset();
}

void TTessiroForm::Label4Click(QObject*) {
  AboutDlg1->Execute();
}
