// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader is told of the forms and labels, where Qt's own account falls short: a
// form is a frame (a dialog frame a dialog) named by its caption, not a filler; a label that
// reacts to a click offers a press that does what the click does, and still takes no focus.
// Qt makes an interface only when an accessibility client asks for one: installing this at
// start costs nothing while no screen reader runs.
void InstallAccessibility();
