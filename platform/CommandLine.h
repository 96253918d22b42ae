// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

// The options a Linux user expects of any program. --help and --version print their text on
// standard output; an unknown option or an argument is reported on standard error. Returns the
// status the program ends with (0 after --help and --version, 2 after a wrong command line), or
// nothing when it is to go on. Needs no display: it runs before the GUI application is made.
// The version text is asked for only when --version is given.
std::optional<int> HandleCommandLine(int argc, char** argv, const std::string& description,
                                     const std::function<std::string()>& versionText);
