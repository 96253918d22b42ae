// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/VersionInfo.h"

#include "platform/executable/ElfFile.h"
#include "platform/executable/PeFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

std::optional<TBytes> FindVersionBlock(const std::string& fileName) {
  const TExecutableFile file(fileName);
  if (!file.IsOpen())
    return std::nullopt;
  if (auto block = PeVersionBlock(file))
    return block;
  return ElfVersionBlock(file);
}

} // namespace

std::string GetModuleFileName() {
  // Linux paths may be far longer than the 260 characters of the original interface; a cut path
  // would name no file, so the whole link is taken.
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::uint32_t GetFileVersionInfoSize(const std::string& fileName) {
  const auto block = FindVersionBlock(fileName);
  return block ? std::uint32_t(block->size()) : 0;
}

bool GetFileVersionInfo(const std::string& fileName, std::span<std::uint8_t> data) {
  const auto block = FindVersionBlock(fileName);
  if (!block || data.empty())
    return false;
  std::copy_n(block->begin(), std::min(block->size(), data.size()), data.begin());
  return true;
}
