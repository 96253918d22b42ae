// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/AboutDlg.h"
#include "platform/base/SysUtils.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Timer.h"
#include "platform/registry/RegIniFile.h"
#include "timer/Countdown.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Ui {
class TessiroForm;
}

// The timer window: Reset, the reload instant, the entry of the time left, the count-down.
class TTessiroForm : public TForm {
public:
  TTessiroForm();
  ~TTessiroForm() override;

  // Controls and components, under the layout's names
  TTimer* Timer1;         // the tick, every 100 ms
  TEdit* MinEdit;         // the minutes left
  TEdit* SecEdit;         // the seconds left
  TLabel* Label2;         // "minutes", the caption of MinEdit
  TLabel* Label3;         // "seconds", the caption of SecEdit
  TButton* StartButton;   // Start: takes the time left and begins the count-down
  TCheckBox* SetCheckBox; // Reset: ticked, the window waits for the page's reload
  TLabel* CountLabel;     // the status line ("Auctions Ends in:", "Auction Has Ended")
  TLabel* Label1;         // the prompt and cue line along the bottom
  TLabel* CountDownLabel; // the clock: the time left as mm:ss
  TAboutDlg* AboutDlg1;   // the about box, with the author's addresses
  TLabel* Label4;         // the About link in the top right corner

  // Event handlers
  void Timer1Timer(QObject* Sender);
  void FormShow(QObject* Sender);
  void StartButtonClick(QObject* Sender);
  void SetCheckBoxClick(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void MinEditKeyPress(QObject* Sender, char16_t& Key);
  void SecEditKeyPress(QObject* Sender, char16_t& Key);
  void FormCreate(QObject* Sender);
  void Label4Click(QObject* Sender);

  // The state, readable for tests.
  TDateTime LastBeep = 0;
  std::unique_ptr<TRegIniFile> RegIni;
  TDateTime StartTime = 0;
  TDateTime Duration = 0;

private:
  void AppDeactivate(QObject* Sender);
  void ShowCue(TCueAction cue);

  // The seconds left at the count-down's last tick; none before its first.
  std::optional<std::int64_t> FLastSecondsLeft;

  std::unique_ptr<Ui::TessiroForm> FUi;
};

extern TTessiroForm* TessiroForm;
