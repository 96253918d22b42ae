// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// QApplication's and QGuiApplication's documented options, and those of the X11 platform, which
// Qt 6 takes out of its arguments; with whether each takes a value.
struct TQtOption {
  const char* Name;
  bool TakesValue;
};
constexpr std::array QtStandardOptions{
    TQtOption{"platform", true},      TQtOption{"platformpluginpath", true},
    TQtOption{"platformtheme", true}, TQtOption{"plugin", true},
    TQtOption{"qmljsdebugger", true}, TQtOption{"qwindowgeometry", true},
    TQtOption{"qwindowicon", true},   TQtOption{"qwindowtitle", true},
    TQtOption{"reverse", false},      TQtOption{"session", true},
    TQtOption{"style", true},         TQtOption{"stylesheet", true},
    TQtOption{"widgetcount", false},  TQtOption{"nograb", false},
    TQtOption{"dograb", false},       TQtOption{"display", true},
    TQtOption{"geometry", true},      TQtOption{"title", true},
    TQtOption{"name", true},          TQtOption{"visual", true},
};

// Writes the whole text, or says on standard error why it could not, as GNU programs do.
bool Print(std::FILE* stream, const std::string& program, const std::string& text) {
  errno = 0;
  bool written = std::fputs(text.c_str(), stream) >= 0;
  int error = errno;
  if (std::fflush(stream) != 0) {
    written = false;
    error = error ? error : errno;
  }
  if (written)
    return true;
  std::fputs(
      (program + ": write error" + (error ? std::string(": ") + std::strerror(error) : "") + "\n")
          .c_str(),
      stderr);
  return false;
}

} // namespace

std::string TQtOptions::Value(const std::string& option) const {
  std::string value;
  for (std::size_t i = 0; i + 1 < Arguments.size(); ++i)
    if (Arguments[i] == '-' + option)
      value = Arguments[i + 1];
  return value;
}

std::optional<int> HandleCommandLine(int argc, char** argv, const std::string& description,
                                     const std::function<std::string()>& versionText,
                                     TQtOptions& qtOptions) {
  qtOptions.Arguments.clear();
  // The usual start has no argument: Qt's application is then made once, by the application
  // object, and nothing is spent here.
  if (argc <= 1)
    return std::nullopt;

  // The parser's help text names the program from the Qt application's arguments. Qt's core
  // application would take an option or two of its own out of the argument vector: it gets a copy.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int qtArgc = argc;
  QCoreApplication app(qtArgc, copy.data());
  const std::string program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(description));
  // Qt's options are words after one dash ("-platform"), never a cluster of letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Qt's own help option also offers --help-all, which lists options of Qt's core alone.
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version("version", "Show the version and the licence, and exit.");
  parser.addOption(help);
  parser.addOption(version);
  std::vector<QCommandLineOption> qt;
  for (const TQtOption& option : QtStandardOptions) {
    qt.emplace_back(option.Name, QString(), option.TakesValue ? "value" : QString());
    qt.back().setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(qt.back());
  }

  const auto wrong = [&](const QString& what) {
    Print(stderr, program,
          program + ": " + what.toStdString() + "\nTry '" + program +
              " --help' for more information.\n");
    return 2;
  };
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(arguments))
    return wrong(parser.errorText());
  if (parser.isSet(help))
    return Print(stdout, program,
                 parser.helpText().toStdString() +
                     "\nQt's standard options (-platform, -display, -style, -reverse and the "
                     "others\nof every Qt program) are handed to Qt; the manual page lists them.\n")
               ? 0
               : 1;
  if (parser.isSet(version))
    return Print(stdout, program, versionText()) ? 0 : 1;
  if (!parser.positionalArguments().isEmpty())
    return wrong("unexpected argument '" + parser.positionalArguments().first() + "'.");

  for (const QCommandLineOption& option : qt) {
    if (!parser.isSet(option))
      continue;
    const std::string name = '-' + option.names().constFirst().toStdString();
    if (option.valueName().isEmpty())
      qtOptions.Arguments.push_back(name);
    else
      for (const QString& value : parser.values(option))
        qtOptions.Arguments.insert(qtOptions.Arguments.end(), {name, value.toStdString()});
  }
  return std::nullopt;
}
