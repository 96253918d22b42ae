// SPDX-License-Identifier: GPL-3.0-or-later
// res-version-block RES CPP: takes the version block (RT_VERSION) out of a compiled resource file
// and writes it as a C++ source whose one array lands in the ELF section where the version
// functions look for it. Linking that object into an executable makes it carry the block.

#include "platform/base/LittleEndian.h"
#include "platform/executable/VersionInfo.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// A type or name field of a resource header: 0xFFFF and an ordinal, or a NUL-terminated UTF-16
// name. Moves at past it; nullopt for the ordinal when it is a name, false when it does not end
// by end.
bool SkipNameOrId(const TBytes& res, std::size_t& at, std::size_t end,
                  std::optional<std::uint16_t>& ordinal) {
  if (at + 2 > end)
    return false;
  if (Le16(&res[at]) == 0xFFFF) {
    if (at + 4 > end)
      return false;
    ordinal = Le16(&res[at + 2]);
    at += 4;
    return true;
  }
  ordinal.reset();
  for (; at + 2 <= end; at += 2) {
    if (Le16(&res[at]) == 0) {
      at += 2;
      return true;
    }
  }
  return false;
}

// The data of the first RT_VERSION resource. A .res file is a run of entries, each a header
// (DataSize, HeaderSize, type, name, then fixed fields) and its data, each padded to 32 bits.
std::optional<TBytes> FindVersionResource(const TBytes& res, std::string& error) {
  constexpr std::uint16_t RtVersion = 16;
  for (std::size_t at = 0; at + 8 <= res.size();) {
    const std::uint64_t dataSize = Le32(&res[at]), headerSize = Le32(&res[at + 4]);
    if (headerSize < 8 || headerSize > res.size() - at || dataSize > res.size() - at - headerSize) {
      error = "a resource entry runs past the end of the file";
      return std::nullopt;
    }
    std::size_t field = at + 8;
    const std::size_t headerEnd = at + headerSize;
    std::optional<std::uint16_t> type, name;
    if (!SkipNameOrId(res, field, headerEnd, type) || !SkipNameOrId(res, field, headerEnd, name)) {
      error = "a resource header is malformed";
      return std::nullopt;
    }
    const std::size_t data = at + headerSize;
    if (type == RtVersion)
      return TBytes(res.begin() + data, res.begin() + data + dataSize);
    at = Align4(data + dataSize);
  }
  error = "no RT_VERSION resource";
  return std::nullopt;
}

std::string SourceFor(std::span<const std::uint8_t> block, const std::string& from) {
  std::ostringstream out;
  out << "// Made from " << from << " by res-version-block; not to be edited.\n"
      << "// The array is never referred to: the version functions find it by its section.\n\n"
      << "[[gnu::used, gnu::section(\"" << VersionSectionName << "\")]] alignas(4) static const\n"
      << "    unsigned char VersionBlock[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i % 12 == 0)
      out << "\n    ";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X,", block[i]);
    out << hex << (i % 12 == 11 || i + 1 == block.size() ? "" : " ");
  }
  out << "\n};\n";
  return out.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: res-version-block RES CPP\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const TBytes res((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "res-version-block: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string error;
  const auto resource = FindVersionResource(res, error);
  // The resource's data may be padded; the block is what its own length says.
  const std::uint32_t size = resource ? VersionBlockSize(*resource) : 0;
  if (size == 0 || !VerQueryValue(std::span(*resource).first(size), "\\VarFileInfo\\Translation")) {
    std::fprintf(stderr, "res-version-block: %s: %s\n", argv[1],
                 resource ? "the RT_VERSION resource is no version block with a translation"
                          : error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << SourceFor(std::span(*resource).first(size),
                   std::filesystem::path(argv[1]).filename().string());
  out.close();
  if (!out) {
    std::fprintf(stderr, "res-version-block: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
