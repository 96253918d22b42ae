// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Rings the X server's bell at its own volume; nothing where the program has no X connection.
void RingXBell();
