// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/AboutDlg.h"

#include "about/About.h"

#include <memory>

TAboutDlg::TAboutDlg(QObject* owner)
    : TComponent(owner), FURL("https://aboutdialog.example/"), FEmail("maker@aboutdialog.example") {
}

bool TAboutDlg::Execute() {
  // Freed on every path, also when showing it raises.
  std::unique_ptr<TAboutBox> box(new TAboutBox());
  box->DoCreate();
  AboutBox = box.get();
  if (!Comments().empty())
    box->CommentsLabel->SetCaption(Comments());
  box->URLLabel->SetCaption(URL());
  box->EmailLabel->SetCaption(Email());
  const bool ok = box->ShowModal() == mrOk;
  AboutBox = nullptr;
  return ok;
}
