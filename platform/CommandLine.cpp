// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

} // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, const std::string& description,
                                     const std::function<std::string()>& versionText) {
  // The usual start has no argument: Qt's application is then made once, by the application
  // object, and nothing is spent here.
  if (argc <= 1)
    return std::nullopt;

  // The parser's help text names the program from the Qt application's arguments. Qt may take
  // its own options out of argc, which stays the caller's.
  int qtArgc = argc;
  QCoreApplication app(qtArgc, argv);
  const std::string program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(description));
  // Qt's own help option also offers --help-all for options that this program never hands on.
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version("version", "Show the version and the licence, and exit.");
  parser.addOption(help);
  parser.addOption(version);

  const auto wrong = [&](const QString& what) {
    Print(stderr, program + ": " + what.toStdString() + "\nTry '" + program +
                      " --help' for more information.\n");
    return 2;
  };
  if (!parser.parse(QCoreApplication::arguments()))
    return wrong(parser.errorText());
  if (parser.isSet(help)) {
    Print(stdout, parser.helpText().toStdString());
    return 0;
  }
  if (parser.isSet(version)) {
    Print(stdout, versionText());
    return 0;
  }
  if (!parser.positionalArguments().isEmpty())
    return wrong("unexpected argument '" + parser.positionalArguments().first() + "'.");
  return std::nullopt;
}
