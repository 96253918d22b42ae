// SPDX-License-Identifier: GPL-3.0-or-later
// A timer window that the registry's fault tests close at the same moment as others: the real
// form with its show and close handlers and the real registry, offscreen, shown and closed again
// and again at the test's word. On standard input, 's' shows a new window and places it, which
// is answered by its Top and Left (two 32-bit integers); 'c' closes it, answered by 'C', or by
// 'E' and the error's text, a line, when the close raised. Each instance and round has its own
// place.
//
// usage: tessiro_closing_instance INSTANCE

#include "platform/gui/Forms.h"
#include "tests/support/TestDoubles.h"
#include "timer/TessiroUnit.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INSTANCE\n", argv[0]);
    return 2;
  }
  const int instance = std::atoi(argv[1]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Application->Initialize(argv[0]);
  TErrorRecorder errors;
  SetErrorReporter(&errors);
  std::unique_ptr<TTessiroForm> form;
  int round = 0;
  for (int command; (command = std::getchar()) != EOF;) {
    if (command == 's') {
      form = std::make_unique<TTessiroForm>();
      form->DoCreate();
      form->show();
      form->SetLeft(10 * (round++ % 40) + instance);
      form->SetTop(form->Left() + 3);
      const std::int32_t place[2] = {form->Top(), form->Left()};
      std::fwrite(place, sizeof place, 1, stdout);
    } else if (command == 'c' && form) {
      errors.Texts.clear();
      form->close();
      if (errors.Texts.isEmpty())
        std::putchar('C');
      else
        std::printf("E%s\n", errors.Texts.join(" / ").toStdString().c_str());
      form.reset();
    }
    std::fflush(stdout);
  }
  return 0;
}
