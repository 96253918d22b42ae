// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/gui/Forms.h"

#include <string>

// The application's error box: modal over the main form, captioned with the application's title,
// with the stop icon and OK. The message is shown as typed: plain text, left to right whatever
// script a typed part is in, wrapped at the box's width, inside a word too long for a line, and
// with its middle left out where the whole would not fit the screen. The whole message stays the
// text of its label, which the accessibility tree reads.
class TErrorBox final : public TErrorReporter {
public:
  void Report(const std::string& text) override;
};

// The object name of the error box's window, by which the accessibility layer knows it.
inline constexpr char ErrorBoxName[] = "ErrorBox";
