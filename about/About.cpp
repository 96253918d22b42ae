// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/About.h"

#include "about/FileInfo.h"
#include "platform/gui/Shell.h"

#include "ui_About.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() : FUi(std::make_unique<Ui::AboutBox>()) {
  FUi->setupUi(this);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  Panel1 = FUi->Panel1;
  ProgramIcon = FUi->ProgramIcon;
  ProductLabel = FUi->ProductLabel;
  VersionLabel = FUi->VersionLabel;
  CopyrightLabel = FUi->CopyrightLabel;
  OKButton = FUi->OKButton;
  URLLabel = FUi->URLLabel;
  CommentsLabel = FUi->CommentsLabel;
  CompanyLabel = FUi->CompanyLabel;
  EmailLabel = FUi->EmailLabel;
  Image1 = FUi->Image1;

  ProgramIcon->OnClick = [this](QObject* s) { ProgramIconClick(s); };
  Image1->OnClick = [this](QObject* s) { ProgramIconClick(s); };
  URLLabel->OnClick = [this](QObject* s) { URLLabelClick(s); };
  EmailLabel->OnClick = [this](QObject* s) { EmailLabelClick(s); };
  OnCreate = [this](QObject* s) { FormCreate(s); };
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate(QObject*) {
  // A new reader has read the running program's own block already.
  auto* info = new TFileVersionInfo(this);
  ProgramIcon->SetPicture(Application->Icon());
  ProductLabel->SetCaption(info->ProductName());
  CompanyLabel->SetCaption("by " + info->CompanyName());
  VersionLabel->SetCaption("Version " + info->FileVersion());
  CopyrightLabel->SetCaption("Copyright \u00A9 " + info->LegalCopyright());
  CommentsLabel->SetCaption(info->Comments());
  delete info;
}

void TAboutBox::URLLabelClick(QObject*) {
  OpenTarget(URLLabel->Caption().c_str());
}

void TAboutBox::EmailLabelClick(QObject*) {
  OpenTarget(("mailto: " + EmailLabel->Caption()).c_str());
}

void TAboutBox::ProgramIconClick(QObject*) {}

void TAboutBox::OpenTarget(const char* target) {
  ShellOpen(target);
}
