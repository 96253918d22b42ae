// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Moves the calling process into a user and mount namespace of its own, with its own user and
// group ids inside, and mounts made afterwards private to it: a test can then bind folders over
// others without privilege, where user namespaces are allowed. Returns the reason when it cannot,
// else an empty text.
std::string EnterPrivateMounts();
