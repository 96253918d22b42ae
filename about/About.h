// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"

#include <memory>

namespace Ui {
class AboutBox;
}

// The about box: the program's icon, name, company, copyright and version from its own version
// block, a comment, and a web and a mail address that open when clicked.
class TAboutBox : public TForm {
public:
  TAboutBox();
  ~TAboutBox() override;

  // Controls
  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel* ProductLabel;
  TLabel* VersionLabel;
  TLabel* CopyrightLabel;
  TButton* OKButton;
  TLabel* URLLabel;
  TLabel* CommentsLabel;
  TLabel* CompanyLabel;
  TLabel* EmailLabel;
  TImage* Image1;

  // Event handlers
  void FormCreate(QObject* Sender);
  void URLLabelClick(QObject* Sender);
  void ProgramIconClick(QObject* Sender);
  void EmailLabelClick(QObject* Sender);

private:
  void OpenTarget(const char* target);

  std::unique_ptr<Ui::AboutBox> FUi;
};

extern TAboutBox* AboutBox;
