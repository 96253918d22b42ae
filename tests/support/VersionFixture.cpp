// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/VersionFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

namespace {

void Align(TBytes& bytes, std::size_t to) {
  bytes.resize((bytes.size() + to - 1) / to * to);
}

void AppendUtf16(TBytes& bytes, const std::u16string& text) {
  for (char16_t c : text) {
    bytes.push_back(std::uint8_t(c));
    bytes.push_back(std::uint8_t(c >> 8));
  }
}

// Offsets inside a node are measured from the block's start, so a node is written in place.
void SerializeInto(TBytes& out, const TNode& node) {
  const std::size_t start = out.size();
  out.resize(start + 6);
  AppendUtf16(out, node.Key + u'\0');
  Align(out, 4);
  std::uint16_t valueLength = 0;
  if (node.Text) {
    AppendUtf16(out, *node.Text + u'\0');
    valueLength = std::uint16_t(node.Text->size() + 1);
  } else {
    out.insert(out.end(), node.Binary.begin(), node.Binary.end());
    valueLength = std::uint16_t(node.Binary.size());
  }
  for (const auto& child : node.Children) {
    Align(out, 4);
    SerializeInto(out, child);
  }
  Put16(out, start, std::uint16_t(out.size() - start));
  Put16(out, start + 2, valueLength);
  Put16(out, start + 4, node.Text || (node.Binary.empty() && !node.Children.empty()) ? 1 : 0);
}

void PutLe(TBytes& bytes, std::size_t at, std::uint64_t value, int size) {
  if (bytes.size() < at + size)
    bytes.resize(at + size);
  for (int i = 0; i < size; ++i)
    bytes[at + i] = std::uint8_t(value >> 8 * i);
}

} // namespace

void Put16(TBytes& bytes, std::size_t at, std::uint16_t value) {
  PutLe(bytes, at, value, 2);
}
void Put32(TBytes& bytes, std::size_t at, std::uint32_t value) {
  PutLe(bytes, at, value, 4);
}

TBytes Serialize(const TNode& root) {
  TBytes out;
  SerializeInto(out, root);
  return out;
}

TBytes Translation(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries) {
  TBytes out;
  for (const auto& [language, codePage] : entries) {
    Put16(out, out.size(), language);
    Put16(out, out.size(), codePage);
  }
  return out;
}

TBytes MakeBlock(const std::vector<TStringTable>& tables, std::optional<TBytes> translation) {
  // VS_FIXEDFILEINFO: signature, structure version, then versions 1.2.3.4, the rest zero.
  TBytes fixed;
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00010002u,
                          0x00030004u, 0x3Fu, 0u, 0x4u, 0x1u, 0u, 0u, 0u})
    Put32(fixed, fixed.size(), v);

  TNode strings{u"StringFileInfo", std::nullopt, {}, {}};
  for (const auto& table : tables) {
    TNode t{table.Code, std::nullopt, {}, {}};
    for (const auto& [key, value] : table.Strings)
      t.Children.push_back({key, value, {}, {}});
    strings.Children.push_back(t);
  }
  TNode root{u"VS_VERSION_INFO", std::nullopt, fixed, {strings}};
  if (translation)
    root.Children.push_back(
        {u"VarFileInfo", std::nullopt, {}, {{u"Translation", std::nullopt, *translation, {}}}});
  return Serialize(root);
}

std::size_t NodeOffset(const TBytes& block, const std::u16string& key) {
  TBytes pattern;
  AppendUtf16(pattern, key + u'\0');
  for (std::size_t at = 6; at + pattern.size() <= block.size(); at += 2) {
    if (std::equal(pattern.begin(), pattern.end(), block.begin() + at))
      return at - 6;
  }
  throw std::logic_error("no such key in the block");
}

TPe MakePe(const std::vector<TResource>& resources, bool pe32Plus, std::uint32_t codeBytes) {
  struct TName {
    std::uint16_t Id;
    std::vector<std::size_t> Resources; // one per language
  };
  struct TType {
    std::uint16_t Id;
    std::vector<TName> Names;
  };
  std::vector<TType> types;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto& r = resources[i];
    auto type = std::find_if(types.begin(), types.end(), [&](auto& t) { return t.Id == r.Type; });
    if (type == types.end())
      type = types.insert(types.end(), TType{r.Type, {}});
    auto name = std::find_if(type->Names.begin(), type->Names.end(),
                             [&](auto& n) { return n.Id == r.Name; });
    if (name == type->Names.end())
      name = type->Names.insert(type->Names.end(), TName{r.Name, {}});
    name->Resources.push_back(i);
  }

  TPe pe{};
  // Inside the resource section: the root, the name directories, the language directories, the
  // data entries, then the data.
  TBytes rsrc;
  const auto directory = [&](std::size_t at, std::size_t count) {
    for (std::size_t field = 0; field < 12; field += 4) // characteristics, time, version
      Put32(rsrc, at + field, 0);
    Put16(rsrc, at + 12, 0);
    Put16(rsrc, at + 14, std::uint16_t(count));
  };
  std::size_t next = 16 + 8 * types.size();
  directory(0, types.size());
  std::vector<std::size_t> nameDirs, languageDirs, dataEntries(resources.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    nameDirs.push_back(next);
    next += 16 + 8 * types[t].Names.size();
  }
  for (const auto& type : types) {
    for (const auto& name : type.Names) {
      languageDirs.push_back(next);
      next += 16 + 8 * name.Resources.size();
    }
  }
  for (auto& entry : dataEntries) {
    entry = next;
    next += 16;
  }
  std::size_t languageDir = 0;
  bool versionSeen = false;
  for (std::size_t t = 0; t < types.size(); ++t) {
    Put32(rsrc, 16 + 8 * t, types[t].Id);
    Put32(rsrc, 16 + 8 * t + 4, 0x80000000u | std::uint32_t(nameDirs[t]));
    directory(nameDirs[t], types[t].Names.size());
    for (std::size_t n = 0; n < types[t].Names.size(); ++n, ++languageDir) {
      const auto& name = types[t].Names[n];
      const std::size_t at = nameDirs[t] + 16 + 8 * n;
      Put32(rsrc, at, name.Id);
      Put32(rsrc, at + 4, 0x80000000u | std::uint32_t(languageDirs[languageDir]));
      directory(languageDirs[languageDir], name.Resources.size());
      for (std::size_t l = 0; l < name.Resources.size(); ++l) {
        const std::size_t r = name.Resources[l];
        const std::size_t entry = languageDirs[languageDir] + 16 + 8 * l;
        Put32(rsrc, entry, resources[r].Language);
        Put32(rsrc, entry + 4, std::uint32_t(dataEntries[r]));
        if (types[t].Id == RtVersion && !versionSeen) {
          versionSeen = true;
          pe.VersionTypeEntry = 16 + 8 * t;
          pe.VersionNames = nameDirs[t];
          pe.VersionLanguages = languageDirs[languageDir];
          pe.VersionDataEntry = dataEntries[r];
        }
      }
    }
  }
  rsrc.resize(next);
  for (std::size_t r = 0; r < resources.size(); ++r) {
    Align(rsrc, 4);
    if (resources[r].Type == RtVersion && pe.VersionData == 0)
      pe.VersionData = rsrc.size();
    Put32(rsrc, dataEntries[r], ResourceRva + std::uint32_t(rsrc.size()));
    Put32(rsrc, dataEntries[r] + 4, std::uint32_t(resources[r].Data.size()));
    rsrc.insert(rsrc.end(), resources[r].Data.begin(), resources[r].Data.end());
  }

  constexpr std::size_t FileAlignment = 0x200;
  const std::uint32_t codeRaw =
      std::uint32_t((codeBytes + FileAlignment - 1) / FileAlignment * FileAlignment);
  const std::size_t ResourceRaw = FileAlignment + codeRaw;
  TBytes& b = pe.Bytes;
  b.assign(ResourceRaw, 0);
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b[0x40] = 'P', b[0x41] = 'E';
  pe.Coff = 0x44;
  const std::uint16_t optionalSize = pe32Plus ? 240 : 224;
  Put16(b, pe.Coff, pe32Plus ? 0x8664 : 0x14C);
  Put16(b, pe.Coff + 2, 2);
  Put16(b, pe.Coff + 16, optionalSize);
  Put16(b, pe.Coff + 18, 0x0102); // executable image, 32-bit words
  pe.OptionalHeader = pe.Coff + 20;
  Put16(b, pe.OptionalHeader, pe32Plus ? 0x20B : 0x10B);
  Put32(b, pe.OptionalHeader + 32, 0x1000);        // section alignment
  Put32(b, pe.OptionalHeader + 36, FileAlignment); // file alignment
  Put32(b, pe.OptionalHeader + (pe32Plus ? 108 : 92), 16);
  pe.ResourceDirectory = pe.OptionalHeader + (pe32Plus ? 112 : 96) + 2 * 8;
  Put32(b, pe.ResourceDirectory, ResourceRva);
  Put32(b, pe.ResourceDirectory + 4, std::uint32_t(rsrc.size()));

  pe.SectionTable = pe.OptionalHeader + optionalSize;
  const auto section = [&](std::size_t i, const char* name, std::uint32_t virtualSize,
                           std::uint32_t rva, std::uint32_t rawSize, std::uint32_t raw) {
    const std::size_t at = pe.SectionTable + 40 * i;
    std::copy(name, name + std::char_traits<char>::length(name), b.begin() + at);
    Put32(b, at + 8, virtualSize);
    Put32(b, at + 12, rva);
    Put32(b, at + 16, rawSize);
    Put32(b, at + 20, raw);
  };
  const std::uint32_t rsrcRaw =
      std::uint32_t((rsrc.size() + FileAlignment - 1) / FileAlignment * FileAlignment);
  section(0, ".text", 0x10, 0x1000, codeRaw, FileAlignment);
  section(1, ".rsrc", std::uint32_t(rsrc.size()), ResourceRva, rsrcRaw, ResourceRaw);
  b[FileAlignment] = 0xC3; // ret

  pe.ResourceSection = ResourceRaw;
  b.insert(b.end(), rsrc.begin(), rsrc.end());
  b.resize(ResourceRaw + rsrcRaw);
  for (std::size_t* offset : {&pe.VersionTypeEntry, &pe.VersionNames, &pe.VersionLanguages,
                              &pe.VersionDataEntry, &pe.VersionData})
    *offset += ResourceRaw;
  return pe;
}

TElf MakeElf(const std::optional<TBytes>& content, const std::string& name, bool is64,
             bool bigEndian) {
  TElf elf{};
  TBytes& b = elf.Bytes;
  const auto put = [&](std::size_t at, std::uint64_t value, int size) {
    if (b.size() < at + size)
      b.resize(at + size);
    for (int i = 0; i < size; ++i)
      b[at + (bigEndian ? size - 1 - i : i)] = std::uint8_t(value >> 8 * i);
  };
  const int word = is64 ? 8 : 4;
  const std::size_t headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40;

  const std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
  const std::size_t namesAt = headerSize;
  b.resize(headerSize);
  b.insert(b.end(), names.begin(), names.end());
  Align(b, 8);
  const std::size_t contentAt = b.size();
  if (content)
    b.insert(b.end(), content->begin(), content->end());
  Align(b, 8);
  elf.SectionHeaders = b.size();
  const std::size_t count = content ? 3 : 2;
  b.resize(b.size() + count * entrySize);

  const std::uint8_t ident[] = {
      0x7F, 'E', 'L', 'F', std::uint8_t(is64 ? 2 : 1), std::uint8_t(bigEndian ? 2 : 1), 1};
  std::copy(std::begin(ident), std::end(ident), b.begin());
  put(16, 2, 2);                                // e_type: executable
  put(18, is64 ? 62 : 3, 2);                    // e_machine
  put(20, 1, 4);                                // e_version
  put(24 + 2 * word, elf.SectionHeaders, word); // e_shoff
  const std::size_t tail = 24 + 3 * word + 4;   // after e_flags
  put(tail, headerSize, 2);
  put(tail + 6, entrySize, 2);
  put(tail + 8, count, 2);
  put(tail + 10, 1, 2); // e_shstrndx

  // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size.
  const auto header = [&](std::size_t i, std::uint32_t nameAt, std::uint32_t type,
                          std::uint64_t offset, std::uint64_t size) {
    const std::size_t at = elf.SectionHeaders + i * entrySize;
    put(at, nameAt, 4);
    put(at + 4, type, 4);
    put(at + 8 + 2 * word, offset, word);
    put(at + 8 + 3 * word, size, word);
    return at;
  };
  header(1, 1, 3, namesAt, names.size());
  if (content)
    elf.NamedHeader = header(2, 11, 1, contentAt, content->size());
  return elf;
}

TTempDir::TTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessiro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary directory");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::string TTempDir::Write(const std::string& name, const TBytes& bytes) const {
  const std::string path = FPath + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
  return path;
}

} // namespace fixture
