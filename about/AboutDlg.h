// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Classes.h"

#include <string>

// A component that shows the about box, with a comment and a web and a mail address of its own.
class TAboutDlg : public TComponent {
public:
  explicit TAboutDlg(QObject* owner);

  // Shows the box modally; true when it was closed with OK.
  virtual bool Execute();

  const std::string& Comments() const { return FComments; }
  void SetComments(const std::string& value) { FComments = value; }
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& value) { FURL = value; }
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& value) { FEmail = value; }

private:
  std::string FComments;
  std::string FURL;
  std::string FEmail;
};
