// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader is told of the forms and labels, where Qt's own account falls short: a
// form is a frame (a dialog frame a dialog) named by its caption, not a filler; a label that
// reacts to a click offers a press that does what the click does, and still takes no focus.
// Qt makes an interface only when an accessibility client asks for one: installing this at
// start costs nothing while no screen reader runs. A live label's change (TLabel::Live) is said
// through its window's note, and a status label (TLabel::Status) read as it is now; nothing is
// done, and nothing is made, for a window that no screen reader has asked about.
void InstallAccessibility();
