// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

class QDialog;
class QWidget;

// The application's error box, over its owner, captioned with the title, with the stop icon and
// OK; the application shows it modally. The message is shown as typed: plain text, left to right
// whatever script a typed part is in, wrapped at the box's width, inside a word too long for a
// line, and with its middle left out where the whole would not fit the screen. The whole message
// stays the text of its label, which the accessibility tree reads.
std::unique_ptr<QDialog> MakeErrorBox(const std::string& title, const std::string& text,
                                      QWidget* owner);

// The object name of the error box's window, by which the accessibility layer knows it.
inline constexpr char ErrorBoxName[] = "ErrorBox";
