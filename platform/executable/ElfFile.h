// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/executable/ExecutableFile.h"

// The version block in the VersionSectionName section of an ELF file of either class and
// byte order; nullopt when the file is no ELF file or has none.
std::optional<TBytes> ElfVersionBlock(const TExecutableFile& file);
