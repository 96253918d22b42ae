// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Version blocks, PE and ELF files as the version reader's tests describe them, written from the
// published formats, with the file offsets of the fields that the tests corrupt.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using TBytes = std::vector<std::uint8_t>;

// A node of a version block. A text value is stored with a NUL added (wType 1, wValueLength in
// UTF-16 units); otherwise the binary value is stored as it is (wType 0, in bytes).
struct TNode {
  std::u16string Key;
  std::optional<std::u16string> Text;
  TBytes Binary;
  std::vector<TNode> Children;
};

TBytes Serialize(const TNode& root);

struct TStringTable {
  std::u16string Code;
  std::vector<std::pair<std::u16string, std::u16string>> Strings;
};

// "VS_VERSION_INFO" with a fixed part, a StringFileInfo of the tables and, when given, a
// VarFileInfo holding the translation value.
TBytes MakeBlock(const std::vector<TStringTable>& tables, std::optional<TBytes> translation);

// The translation bytes of one language identifier and code page, low bytes first.
TBytes Translation(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries);

// Offset of the header of the first node whose key is key.
std::size_t NodeOffset(const TBytes& block, const std::u16string& key);

void Put16(TBytes& bytes, std::size_t at, std::uint16_t value);
void Put32(TBytes& bytes, std::size_t at, std::uint32_t value);

struct TResource {
  std::uint16_t Type, Name, Language;
  TBytes Data;
};

constexpr std::uint16_t RtIcon = 3, RtGroupIcon = 14, RtVersion = 16;

// A PE image with a code section and a resource section; the resources are stored in the order
// given, grouped by type and then by name. codeBytes: the code section's size in the file (a
// `ret`, then zeros; rounded up to the file alignment), for a file of any size; it is loaded as
// 16 bytes, so the resource section stays at ResourceRva.
struct TPe {
  TBytes Bytes;
  // File offsets.
  std::size_t Coff, OptionalHeader, ResourceDirectory, SectionTable, ResourceSection;
  // Of the first RT_VERSION resource: the root's entry, its name and language directories, its
  // data entry and its data.
  std::size_t VersionTypeEntry, VersionNames, VersionLanguages, VersionDataEntry, VersionData;
};

constexpr std::uint32_t ResourceRva = 0x2000;

TPe MakePe(const std::vector<TResource>& resources, bool pe32Plus = false,
           std::uint32_t codeBytes = 0x200);

// An ELF file with a string table of section names and, when given, a section of that name.
struct TElf {
  TBytes Bytes;
  std::size_t SectionHeaders; // file offset of the table
  std::size_t NamedHeader;    // file offset of the named section's header, 0 when none
};

TElf MakeElf(const std::optional<TBytes>& content, const std::string& name, bool is64 = true,
             bool bigEndian = false);

// A directory of its own for one test's files, removed with everything in it.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Writes (or replaces) the file name and returns its path.
  std::string Write(const std::string& name, const TBytes& bytes) const;

private:
  std::string FPath;
};

} // namespace fixture
