// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The VS_VERSIONINFO block in memory; a block is untrusted, and a malformed one holds nothing.

// The value that subBlock names in a block filled by GetFileVersionInfo: "\" the fixed part,
// "\VarFileInfo\Translation" the raw translation array, "\StringFileInfo\040904E4\CompanyName"
// a string as UTF-8 up to its first NUL. Keys are matched without regard to ASCII letter case.
// nullopt when the path names no node or the block is malformed along the way.
std::optional<std::string> VerQueryValue(std::span<const std::uint8_t> block,
                                         std::string_view subBlock);

// The length of the VS_VERSIONINFO block that data begins with; 0 when it begins with none.
std::uint32_t VersionBlockSize(std::span<const std::uint8_t> data);
