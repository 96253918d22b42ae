#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The version functions over the VS_VERSIONINFO format. A block is found in the resources of a
// PE file (RT_VERSION, its first name, its first language) and in the VersionSectionName section
// of an ELF file; any other file has none. Files are untrusted: a malformed one has no block.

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

// The value that subBlock names in a block filled by GetFileVersionInfo: "\" the fixed part,
// "\VarFileInfo\Translation" the raw translation array, "\StringFileInfo\040904E4\CompanyName"
// a string as UTF-8 up to its first NUL. Keys are matched without regard to ASCII letter case.
// nullopt when the path names no node or the block is malformed along the way.
std::optional<std::string> VerQueryValue(std::span<const std::uint8_t> block,
                                         std::string_view subBlock);

// The length of the VS_VERSIONINFO block that data begins with; 0 when it begins with none.
std::uint32_t VersionBlockSize(std::span<const std::uint8_t> data);
