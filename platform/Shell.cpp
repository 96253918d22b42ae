// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

std::function<void(const std::string&)> Opener;

// The desktop opens URLs, never a command line: the text cannot become anything but an address.
QUrl UrlOf(const std::string& target) {
  const QString text = QString::fromStdString(target).trimmed();
  if (text.startsWith("mailto:", Qt::CaseInsensitive))
    return QUrl("mailto:" + text.mid(7).trimmed()); // "mailto: a@b" names a@b
  // A host and path without a scheme is a web address.
  return QUrl::fromUserInput(text);
}

} // namespace

void SetShellOpener(std::function<void(const std::string&)> opener) {
  Opener = std::move(opener);
}

void ShellOpen(const std::string& target) {
  if (Opener) {
    Opener(target);
    return;
  }
  const QUrl url = UrlOf(target);
  if (url.isValid() && !url.isEmpty())
    QDesktopServices::openUrl(url);
}
