// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/FileInfo.h"
#include "platform/base/CommandLine.h"
#include "platform/base/StartMarks.h"
#include "platform/gui/Forms.h"
#include "platform/x11/Display.h"
#include "timer/TessiroUnit.h"

#include <optional>
#include <string>

namespace {

// The product and the version that the about box shows, from the program's own version block.
std::string VersionText() {
  const TFileVersionInfo info;
  return info.ProductName() + ' ' + info.FileVersion() + "\nCopyright \u00A9 " +
         info.LegalCopyright() +
         "\nLicense GPL-3.0-or-later: GNU GPL version 3 or later"
         " <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace

int main(int argc, char** argv) {
  StartMark("main");
  TQtOptions qtOptions;
  if (const std::optional<int> status = HandleCommandLine(
          argc, argv, "Count down the last seconds of an online auction.", VersionText, qtOptions))
    return *status;
  if (!FindDisplay(qtOptions))
    return 1;
  Application->Initialize(argv[0], qtOptions);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  StartMark("window");
  Application->Run();
  return 0;
}
