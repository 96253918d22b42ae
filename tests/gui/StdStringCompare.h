// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// QCOMPARE prints std::string values as text.

#include <QTest>

#include <string>

namespace QTest {
template <> inline char* toString(const std::string& s) {
  return qstrdup(s.c_str());
}
} // namespace QTest
