// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/executable/ExecutableFile.h"

// The version block of a PE file: RT_VERSION, its first name, its first language in the
// resource directory; nullopt when the file is no PE file or has none.
std::optional<TBytes> PeVersionBlock(const TExecutableFile& file);
