// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// The desktop opens URLs, never a command line: the text cannot become anything but an address.
QUrl UrlOf(const std::string& target) {
  const QString text = QString::fromStdString(target).trimmed();
  if (text.startsWith("mailto:", Qt::CaseInsensitive))
    return QUrl("mailto:" + text.mid(7).trimmed()); // "mailto: a@b" names a@b
  // A host and path without a scheme is a web address.
  return QUrl::fromUserInput(text);
}

class TDesktopOpener final : public TShellOpener {
public:
  void Open(const std::string& target) override {
    const QUrl url = UrlOf(target);
    if (url.isValid() && !url.isEmpty())
      QDesktopServices::openUrl(url);
  }
};

TDesktopOpener DesktopOpener;
TShellOpener* Opener = &DesktopOpener;

} // namespace

void SetShellOpener(TShellOpener* opener) {
  Opener = opener ? opener : &DesktopOpener;
}

void ShellOpen(const std::string& target) {
  Opener->Open(target);
}
