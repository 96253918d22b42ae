// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/PeFile.h"

#include <algorithm>
#include <cstring>

namespace {

struct TPeSection {
  std::uint32_t VirtualAddress, Size, RawPointer;
};

struct TResourceEntry {
  std::uint32_t Name, Target;
  bool IsNamed() const { return Name & 0x80000000u; }
  bool IsDirectory() const { return Target & 0x80000000u; }
  std::uint32_t Offset() const { return Target & 0x7FFFFFFFu; }
};

class TPeReader {
public:
  TPeReader(const TExecutableFile& file, std::vector<TPeSection> sections,
            std::uint32_t resourceRva, std::uint32_t resourceSize)
      : FFile(file), FSections(std::move(sections)), FResourceRva(resourceRva),
        FResourceSize(resourceSize) {}

  // Bytes at an address of the loaded image, taken from the one section whose file data holds
  // them all.
  std::optional<TBytes> ReadRva(std::uint64_t rva, std::uint64_t length) const {
    for (const auto& s : FSections) {
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress <= s.Size &&
          length <= s.Size - (rva - s.VirtualAddress))
        return FFile.Read(std::uint64_t(s.RawPointer) + (rva - s.VirtualAddress), length);
    }
    return std::nullopt;
  }

  // Bytes at an offset into the resource directory, which must hold them.
  std::optional<TBytes> ReadResource(std::uint64_t offset, std::uint64_t length) const {
    if (offset > FResourceSize || length > FResourceSize - offset)
      return std::nullopt;
    return ReadRva(FResourceRva + offset, length);
  }

  // The entries of the resource directory table at offset, named entries first.
  std::optional<std::vector<TResourceEntry>> ReadDirectory(std::uint32_t offset,
                                                           std::size_t atMost) const {
    const auto header = ReadResource(offset, 16);
    if (!header)
      return std::nullopt;
    const std::size_t count =
        std::min<std::size_t>(std::size_t(Le16(&(*header)[12])) + Le16(&(*header)[14]), atMost);
    const auto raw = ReadResource(std::uint64_t(offset) + 16, count * 8);
    if (!raw)
      return std::nullopt;
    std::vector<TResourceEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i)
      entries[i] = {Le32(&(*raw)[8 * i]), Le32(&(*raw)[8 * i + 4])};
    return entries;
  }

  // RT_VERSION, its first name, its first language: three fixed steps down the tree, so an
  // entry that points back up ends in a wrong kind of entry rather than in a loop.
  std::optional<TBytes> VersionBlock() const {
    constexpr std::uint32_t RtVersion = 16;
    const auto types = ReadDirectory(0, SIZE_MAX);
    if (!types)
      return std::nullopt;
    const auto type = std::find_if(types->begin(), types->end(), [](const TResourceEntry& e) {
      return !e.IsNamed() && e.Name == RtVersion;
    });
    if (type == types->end() || !type->IsDirectory())
      return std::nullopt;
    const auto names = ReadDirectory(type->Offset(), 1);
    if (!names || names->empty() || !names->front().IsDirectory())
      return std::nullopt;
    const auto languages = ReadDirectory(names->front().Offset(), 1);
    if (!languages || languages->empty() || languages->front().IsDirectory())
      return std::nullopt;
    const auto data = ReadResource(languages->front().Offset(), 16);
    if (!data)
      return std::nullopt;
    const std::uint32_t rva = Le32(data->data()), size = Le32(data->data() + 4);
    return ReadBlock(
        [&](std::uint64_t offset, std::uint64_t length) { return ReadRva(rva + offset, length); },
        size);
  }

private:
  const TExecutableFile& FFile;
  std::vector<TPeSection> FSections;
  std::uint32_t FResourceRva, FResourceSize;
};

} // namespace

std::optional<TBytes> PeVersionBlock(const TExecutableFile& file) {
  const auto dos = file.Read(0, 64);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z')
    return std::nullopt;
  const std::uint64_t pe = Le32(dos->data() + 0x3C);
  const auto coff = file.Read(pe, 24);
  if (!coff || std::memcmp(coff->data(), "PE\0\0", 4) != 0)
    return std::nullopt;
  const std::uint16_t sectionCount = Le16(coff->data() + 6);
  const std::uint16_t optionalSize = Le16(coff->data() + 20);
  const auto optional = file.Read(pe + 24, optionalSize);
  if (!optional || optionalSize < 2)
    return std::nullopt;

  // The data directories follow the fields in which PE32 and PE32+ differ.
  std::size_t countAt = 0, directoriesAt = 0;
  switch (Le16(optional->data())) {
  case 0x10B:
    countAt = 92, directoriesAt = 96;
    break;
  case 0x20B:
    countAt = 108, directoriesAt = 112;
    break;
  default:
    return std::nullopt;
  }
  constexpr std::size_t ResourceDirectory = 2;
  const std::size_t resourceAt = directoriesAt + 8 * ResourceDirectory;
  if (optionalSize < resourceAt + 8 || Le32(optional->data() + countAt) <= ResourceDirectory)
    return std::nullopt;
  const std::uint32_t resourceRva = Le32(optional->data() + resourceAt);
  const std::uint32_t resourceSize = Le32(optional->data() + resourceAt + 4);
  if (resourceRva == 0 || resourceSize == 0)
    return std::nullopt;

  const auto table = file.Read(pe + 24 + optionalSize, std::uint64_t(sectionCount) * 40);
  if (!table)
    return std::nullopt;
  std::vector<TPeSection> sections(sectionCount);
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = table->data() + 40 * i;
    const std::uint32_t virtualSize = Le32(s + 8), rawSize = Le32(s + 16);
    // Only what the file holds and the loader maps counts; the rest is zero fill or padding.
    sections[i] = {Le32(s + 12), virtualSize ? std::min(virtualSize, rawSize) : rawSize,
                   Le32(s + 20)};
  }
  return TPeReader(file, std::move(sections), resourceRva, resourceSize).VersionBlock();
}
