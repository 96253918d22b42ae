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

  // Controls, under the layout's names
  TPanel* Panel1;         // the etched panel that holds all but OKButton
  TImage* ProgramIcon;    // the program's icon
  TLabel* ProductLabel;   // the product name
  TLabel* VersionLabel;   // "Version " and the file version
  TLabel* CopyrightLabel; // "Copyright" and the holder
  TButton* OKButton;      // OK: closes the box
  TLabel* URLLabel;       // the web address, opened when clicked
  TLabel* CommentsLabel;  // the comment
  TLabel* CompanyLabel;   // "by " and the company
  TLabel* EmailLabel;     // the mail address, a new mail to it when clicked
  TImage* Image1;         // the letter box beside the mail address

  // Event handlers
  void FormCreate(QObject* Sender);
  void URLLabelClick(QObject* Sender);
  // Empty: bound to both pictures as the layout has it, a click on either does nothing.
  void ProgramIconClick(QObject* Sender);
  void EmailLabelClick(QObject* Sender);

private:
  // Hands a link's text to the shell: the links' one way out of the box, kept as the box's own
  // method where the two handlers meet.
  void OpenTarget(const char* target);

  std::unique_ptr<Ui::AboutBox> FUi;
};

extern TAboutBox* AboutBox;
