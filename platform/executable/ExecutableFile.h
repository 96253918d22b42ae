// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/LittleEndian.h"
#include "platform/executable/VersionBlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the PE and the ELF readers share: the file, read piece by piece, and the block in it.

using TBytes = std::vector<std::uint8_t>;

// A regular file, read at given offsets; a read that does not lie wholly inside it fails.
class TExecutableFile {
public:
  explicit TExecutableFile(const std::string& path);
  ~TExecutableFile();
  TExecutableFile(const TExecutableFile&) = delete;
  TExecutableFile& operator=(const TExecutableFile&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  std::uint64_t Size() const { return FSize; }

  // Callers keep length small: headers, tables, at most one block.
  std::optional<TBytes> Read(std::uint64_t offset, std::uint64_t length) const;

private:
  int FFd = -1;
  std::uint64_t FSize = 0;
};

// The block at the start of a range of available bytes, read through readAt(offset, length)
// relative to the range: its first word gives its length, and only that much is read.
template <class ReadAt> std::optional<TBytes> ReadBlock(ReadAt readAt, std::uint64_t available) {
  const auto head = readAt(0, 2);
  if (!head)
    return std::nullopt;
  const std::uint16_t length = Le16(head->data());
  if (length > available)
    return std::nullopt;
  auto block = readAt(0, length);
  if (!block || length == 0 || VersionBlockSize(*block) != length)
    return std::nullopt;
  return block;
}
