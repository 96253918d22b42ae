// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Qt's standard options found on the command line (-platform, -style, -display, ...), for the
// Qt application, each as Qt reads it: the option with one dash, then its value, if it takes one.
struct TQtOptions {
  std::vector<std::string> Arguments;
  // The value last given to an option that takes one ("-platform"), or empty.
  std::string Value(const std::string& option) const;
};

// The options a Linux user expects of any program. --help and --version print their text on
// standard output; an unknown option or an argument is reported on standard error. Qt's standard
// options are taken as every Qt program takes them, with one dash or two, and their value after
// a space or an equals sign, and put in qtOptions. Returns the status the program ends with (0
// after --help and --version, 1 when their text cannot be written, 2 after a wrong command line),
// or nothing when it is to go on. Needs no display: it runs before the GUI application is made.
// The version text is asked for only when --version is given.
std::optional<int> HandleCommandLine(int argc, char** argv, const std::string& description,
                                     const std::function<std::string()>& versionText,
                                     TQtOptions& qtOptions);
