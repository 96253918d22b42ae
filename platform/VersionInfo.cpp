#include "platform/VersionInfo.h"

#include "platform/Ascii.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Little-endian UTF-16 up to its first NUL; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = Le16(&bytes[2 * i]);
    if (c == 0)
      break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const char32_t low = Le16(&bytes[2 * i + 2]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- The block ---------------------------------------------------------------------------------

// A node of a block: wLength, wValueLength, wType, a NUL-terminated UTF-16 key, padding to 32
// bits, the value, padding, then the children up to End. Offsets count from the block's start,
// which is where the format's 32-bit alignment is measured from.
struct TNode {
  std::size_t End;
  std::size_t KeyOffset, KeyBytes;
  std::size_t ValueOffset, ValueBytes;
  bool Text;
  std::size_t ChildrenOffset;
};

// The node at offset, which must end by limit (at most the block's size).
std::optional<TNode> ReadNode(std::span<const std::uint8_t> block, std::size_t offset,
                              std::size_t limit) {
  if (offset > limit || limit - offset < 6)
    return std::nullopt;
  const std::uint8_t* p = block.data() + offset;
  const std::size_t length = Le16(p);
  if (length > limit - offset)
    return std::nullopt;
  TNode node{};
  node.End = offset + length;
  node.Text = Le16(p + 4) == 1;
  node.KeyOffset = offset + 6;
  std::size_t i = node.KeyOffset;
  while (i + 2 <= node.End && Le16(block.data() + i) != 0)
    i += 2;
  // A key without its NUL inside the node; this also makes every node at least 8 bytes long.
  if (i + 2 > node.End)
    return std::nullopt;
  node.KeyBytes = i - node.KeyOffset;
  // wValueLength counts UTF-16 units for a text value and bytes for a binary one.
  node.ValueOffset = Align4(i + 2);
  node.ValueBytes = std::size_t(Le16(p + 2)) * (node.Text ? 2 : 1);
  if (node.ValueBytes > 0 &&
      (node.ValueOffset > node.End || node.ValueBytes > node.End - node.ValueOffset))
    return std::nullopt;
  node.ChildrenOffset = std::min(Align4(node.ValueOffset + node.ValueBytes), node.End);
  return node;
}

std::string KeyOf(std::span<const std::uint8_t> block, const TNode& node) {
  return Utf16ToUtf8(block.subspan(node.KeyOffset, node.KeyBytes));
}

std::optional<TNode> ReadRoot(std::span<const std::uint8_t> block) {
  auto root = ReadNode(block, 0, block.size());
  if (!root || KeyOf(block, *root) != "VS_VERSION_INFO")
    return std::nullopt;
  return root;
}

// Each child takes at least 8 bytes of its parent, so the walk ends within the parent.
std::optional<TNode> FindChild(std::span<const std::uint8_t> block, const TNode& parent,
                               std::string_view key) {
  for (std::size_t at = parent.ChildrenOffset; at < parent.End;) {
    const auto child = ReadNode(block, at, parent.End);
    if (!child)
      return std::nullopt;
    if (EqualsIgnoringAsciiCase(KeyOf(block, *child), key))
      return child;
    at = Align4(child->End);
  }
  return std::nullopt;
}

// ---- Files -------------------------------------------------------------------------------------

// A regular file, read at given offsets; a read that does not lie wholly inside it fails.
class TFile {
public:
  explicit TFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not regular.
    FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (FFd >= 0 && fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
      FSize = std::uint64_t(st.st_size);
    } else if (FFd >= 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TFile() {
    if (FFd >= 0)
      close(FFd);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  std::uint64_t Size() const { return FSize; }

  // Callers keep length small: headers, tables, at most one block.
  std::optional<TBytes> Read(std::uint64_t offset, std::uint64_t length) const {
    if (offset > FSize || length > FSize - offset)
      return std::nullopt;
    TBytes out(length);
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = pread(FFd, out.data() + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) // the file shrank under us, or an I/O error
        return std::nullopt;
      done += std::size_t(n);
    }
    return out;
  }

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

// ---- PE ----------------------------------------------------------------------------------------

struct TPeSection {
  std::uint32_t VirtualAddress, Size, RawPointer;
};

struct TResourceEntry {
  std::uint32_t Name, Target;
  bool IsNamed() const { return Name & 0x80000000u; }
  bool IsDirectory() const { return Target & 0x80000000u; }
  std::uint32_t Offset() const { return Target & 0x7FFFFFFFu; }
};

class TPeImage {
public:
  TPeImage(const TFile& file, std::vector<TPeSection> sections, std::uint32_t resourceRva,
           std::uint32_t resourceSize)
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
  const TFile& FFile;
  std::vector<TPeSection> FSections;
  std::uint32_t FResourceRva, FResourceSize;
};

std::optional<TBytes> PeVersionBlock(const TFile& file) {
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
  return TPeImage(file, std::move(sections), resourceRva, resourceSize).VersionBlock();
}

// ---- ELF ---------------------------------------------------------------------------------------

struct TElfSection {
  std::uint32_t Name, Type, Link;
  std::uint64_t Offset, Size;
};

class TElfImage {
public:
  TElfImage(const TFile& file, bool is64, bool bigEndian)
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

  const TFile& FFile;
  bool FIs64, FBig;
};

std::optional<TBytes> ElfVersionBlock(const TFile& file) {
  constexpr std::uint8_t Magic[] = {0x7F, 'E', 'L', 'F'};
  const auto ident = file.Read(0, 16);
  if (!ident || !std::equal(std::begin(Magic), std::end(Magic), ident->begin()))
    return std::nullopt;
  const std::uint8_t elfClass = (*ident)[4], encoding = (*ident)[5];
  if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
    return std::nullopt;
  return TElfImage(file, elfClass == 2, encoding == 2).VersionBlock();
}

std::optional<TBytes> FindVersionBlock(const std::string& fileName) {
  const TFile file(fileName);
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

std::optional<std::string> VerQueryValue(std::span<const std::uint8_t> block,
                                         std::string_view subBlock) {
  auto node = ReadRoot(block);
  // Empty components count for nothing, so "\" is the root and "a\\b" is "a\b".
  for (std::size_t at = 0; node && at <= subBlock.size();) {
    const std::size_t end = std::min(subBlock.find('\\', at), subBlock.size());
    if (end > at)
      node = FindChild(block, *node, subBlock.substr(at, end - at));
    at = end + 1;
  }
  if (!node)
    return std::nullopt;
  if (node->ValueBytes == 0)
    return std::string();
  const auto value = block.subspan(node->ValueOffset, node->ValueBytes);
  if (node->Text)
    return Utf16ToUtf8(value);
  return std::string(value.begin(), value.end());
}

std::uint32_t VersionBlockSize(std::span<const std::uint8_t> data) {
  const auto root = ReadRoot(data);
  return root ? std::uint32_t(root->End) : 0;
}
