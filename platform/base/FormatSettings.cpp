// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>
#include <string_view>

TFormatSettings FormatSettings{'.', ':'};

namespace {

// The character that follows the hour field of a time format such as "%H:%M:%S".
char TimeSeparatorOf(std::string_view format) {
  if (format.find("%T") != std::string_view::npos || format.find("%R") != std::string_view::npos)
    return ':';
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%')
      continue;
    std::size_t j = i + 1;
    while (j < format.size() &&
           std::string_view("-_0^#EO").find(format[j]) != std::string_view::npos)
      ++j;
    if (j < format.size() && std::string_view("HIkl").find(format[j]) != std::string_view::npos) {
      std::string_view rest = format.substr(j + 1);
      std::string_view sep = rest.substr(0, rest.find('%'));
      return sep.size() == 1 ? sep[0] : ':';
    }
    i = j;
  }
  return ':';
}

} // namespace

void LoadFormatSettings() {
  FormatSettings = {'.', ':'};
  if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr))) {
    std::string_view radix = nl_langinfo_l(RADIXCHAR, numeric);
    if (radix.size() == 1)
      FormatSettings.DecimalSeparator = radix[0];
    freelocale(numeric);
  }
  if (locale_t time = newlocale(LC_TIME_MASK, "", locale_t(nullptr))) {
    FormatSettings.TimeSeparator = TimeSeparatorOf(nl_langinfo_l(T_FMT, time));
    freelocale(time);
  }
}
