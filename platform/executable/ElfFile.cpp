// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/ElfFile.h"

#include "platform/executable/VersionInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct TElfSection {
  std::uint32_t Name, Type, Link;
  std::uint64_t Offset, Size;
};

class TElfReader {
public:
  TElfReader(const TExecutableFile& file, bool is64, bool bigEndian)
      : FFile(file), FIs64(is64), FBig(bigEndian) {}

  std::optional<TBytes> VersionBlock() const {
    const auto h = FFile.Read(0, FIs64 ? 64 : 52);
    if (!h)
      return std::nullopt;
    const std::uint8_t* p = h->data();
    const std::uint64_t tableOffset = FIs64 ? U64(p + 0x28) : U32(p + 0x20);
    const std::uint16_t entrySize = U16(p + (FIs64 ? 0x3A : 0x2E));
    std::uint64_t count = U16(p + (FIs64 ? 0x3C : 0x30));
    std::uint64_t namesIndex = U16(p + (FIs64 ? 0x3E : 0x32));
    if (tableOffset == 0 || entrySize < (FIs64 ? 64 : 40))
      return std::nullopt;

    // Past 0xFF00 sections the count and the index of the names live in section 0.
    constexpr std::uint16_t ExtendedIndex = 0xFFFF;
    if (count == 0 || namesIndex == ExtendedIndex) {
      const auto first = Section(tableOffset, entrySize, 0);
      if (!first)
        return std::nullopt;
      if (count == 0)
        count = first->Size;
      if (namesIndex == ExtendedIndex)
        namesIndex = first->Link;
    }
    // The table must lie in the file. It is read one entry at a time, so every read is small;
    // an executable has a few dozen sections, and a count past a million is no file of ours.
    constexpr std::uint64_t MaxSections = 1 << 20;
    if (tableOffset > FFile.Size() || count > (FFile.Size() - tableOffset) / entrySize ||
        count > MaxSections || namesIndex >= count)
      return std::nullopt;
    const auto names = Section(tableOffset, entrySize, namesIndex);
    if (!names)
      return std::nullopt;

    constexpr std::uint32_t NoBits = 8;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto s = Section(tableOffset, entrySize, i);
      if (!s)
        return std::nullopt;
      if (!HasName(*names, s->Name, VersionSectionName))
        continue;
      if (s->Type == NoBits)
        return std::nullopt;
      return ReadBlock(
          [&](std::uint64_t offset, std::uint64_t length) -> std::optional<TBytes> {
            if (s->Offset > UINT64_MAX - offset)
              return std::nullopt;
            return FFile.Read(s->Offset + offset, length);
          },
          s->Size);
    }
    return std::nullopt;
  }

private:
  std::uint16_t U16(const std::uint8_t* p) const {
    return FBig ? std::uint16_t(p[0] << 8 | p[1]) : Le16(p);
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return FBig ? std::uint32_t(U16(p)) << 16 | U16(p + 2) : Le32(p);
  }
  std::uint64_t U64(const std::uint8_t* p) const {
    return FBig ? std::uint64_t(U32(p)) << 32 | U32(p + 4)
                : std::uint64_t(U32(p + 4)) << 32 | U32(p);
  }

  std::optional<TElfSection> Section(std::uint64_t tableOffset, std::uint16_t entrySize,
                                     std::uint64_t index) const {
    const auto e = FFile.Read(tableOffset + index * entrySize, FIs64 ? 64 : 40);
    if (!e)
      return std::nullopt;
    const std::uint8_t* p = e->data();
    if (FIs64)
      return TElfSection{U32(p), U32(p + 4), U32(p + 0x28), U64(p + 0x18), U64(p + 0x20)};
    return TElfSection{U32(p), U32(p + 4), U32(p + 0x18), U32(p + 0x10), U32(p + 0x14)};
  }

  bool HasName(const TElfSection& names, std::uint32_t at, std::string_view name) const {
    const std::size_t length = name.size() + 1; // with its NUL
    if (at > names.Size || length > names.Size - at || names.Offset > UINT64_MAX - at)
      return false;
    const auto bytes = FFile.Read(names.Offset + at, length);
    return bytes && std::memcmp(bytes->data(), name.data(), name.size()) == 0 && bytes->back() == 0;
  }

  const TExecutableFile& FFile;
  bool FIs64, FBig;
};

} // namespace

std::optional<TBytes> ElfVersionBlock(const TExecutableFile& file) {
  constexpr std::uint8_t Magic[] = {0x7F, 'E', 'L', 'F'};
  const auto ident = file.Read(0, 16);
  if (!ident || !std::equal(std::begin(Magic), std::end(Magic), ident->begin()))
    return std::nullopt;
  const std::uint8_t elfClass = (*ident)[4], encoding = (*ident)[5];
  if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
    return std::nullopt;
  return TElfReader(file, elfClass == 2, encoding == 2).VersionBlock();
}
