// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class TLabel;

// What a screen reader is told of the forms and labels, where Qt's own account falls short: a
// form is a frame (a dialog frame a dialog) named by its caption, not a filler; a label that
// reacts to a click offers a press that does what the click does, and still takes no focus.
// Qt makes an interface only when an accessibility client asks for one: installing this at
// start costs nothing while no screen reader runs.
void InstallAccessibility();

// A label's caption (or, with captionChanged false, its colour or description) has changed. A
// screen reader hears a live label's change (TLabel::Live) through its window's note, and finds
// its window's status (TLabel::Status) as it is now. Nothing is done, and nothing is made, for a
// window that no screen reader has asked about.
void TellScreenReader(TLabel& label, bool captionChanged);
