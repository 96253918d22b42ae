// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/AboutDlg.h"
#include "platform/base/SysUtils.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Timer.h"
#include "platform/registry/RegIniFile.h"

#include <memory>

namespace Ui {
class TessiroForm;
}

// The timer window: Reset, the reload instant, the entry of the time left, the count-down.
class TTessiroForm : public TForm {
public:
  TTessiroForm();
  ~TTessiroForm() override;

  // Controls and components
  TTimer* Timer1;
  TEdit* MinEdit;
  TEdit* SecEdit;
  TLabel* Label2;
  TLabel* Label3;
  TButton* StartButton;
  TCheckBox* SetCheckBox;
  TLabel* CountLabel;
  TLabel* Label1;
  TLabel* CountDownLabel;
  TAboutDlg* AboutDlg1;
  TLabel* Label4;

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

  std::unique_ptr<Ui::TessiroForm> FUi;
};

extern TTessiroForm* TessiroForm;
