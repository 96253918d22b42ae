// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/executable/VersionBlock.h"

#include <cstdint>
#include <span>
#include <string>

// The version functions over the VS_VERSIONINFO format. A block is found in the resources of a
// PE file (RT_VERSION, its first name, its first language) and in the VersionSectionName section
// of an ELF file; any other file has none. Files are untrusted: a malformed one has no block.
// The functions over a block in memory are in VersionBlock.h.

// The ELF section that carries the program's own block (written by the build, see
// cmake/VersionBlock.cmake).
inline constexpr char VersionSectionName[] = ".tessiro.version";

// The full path of the running program's executable, however long; empty when the system
// does not tell.
std::string GetModuleFileName();

// Bytes needed to hold the version block of the file at fileName; 0 when the file has none or
// cannot be read.
std::uint32_t GetFileVersionInfoSize(const std::string& fileName);

// Fills data with the file's version block, cut to data's size; false when there is none.
bool GetFileVersionInfo(const std::string& fileName, std::span<std::uint8_t> data);
