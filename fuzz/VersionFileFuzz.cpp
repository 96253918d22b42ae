// SPDX-License-Identifier: GPL-3.0-or-later
// The version functions over arbitrary bytes, taken both as a file (a PE or an ELF file, or
// neither) and as a bare version block. A block that is found is one whole block, a smaller
// buffer gets its first bytes, queries stay inside the buffer, and the reader of the about box
// ends with a country code of eight upper-case hex digits or none.

#include "about/FileInfo.h"
#include "fuzz/Check.h"
#include "platform/executable/VersionInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The input as a file that never touches a disk.
class TMemoryFile {
public:
  TMemoryFile() : FFd(memfd_create("version-fuzz", MFD_CLOEXEC)) {
    FUZZ_CHECK(FFd >= 0);
    FPath = "/proc/self/fd/" + std::to_string(FFd);
  }
  const std::string& Path() const { return FPath; }
  void Fill(std::span<const std::uint8_t> bytes) const {
    FUZZ_CHECK(ftruncate(FFd, 0) == 0);
    FUZZ_CHECK(pwrite(FFd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
  }

private:
  int FFd;
  std::string FPath;
};

const char* const Queries[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904E4\\CompanyName",
    "\\StringFileInfo\\040904E4\\LegalTradeMarks",
    "\\StringFileInfo",
    "\\VarFileInfo",
};

// A block's answers depend on its own bytes only, never on what follows it.
void CheckBlock(std::span<const std::uint8_t> data) {
  const std::uint32_t size = VersionBlockSize(data);
  if (size == 0)
    return;
  FUZZ_CHECK(size <= data.size());
  const auto block = data.first(size);
  FUZZ_CHECK(VersionBlockSize(block) == size);
  for (const char* query : Queries)
    FUZZ_CHECK(VerQueryValue(data, query) == VerQueryValue(block, query));
}

bool IsCountryCode(const std::string& code) {
  return code.empty() || (code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                          }));
}

void CheckFile(const std::string& path) {
  const std::uint32_t size = GetFileVersionInfoSize(path);
  std::vector<std::uint8_t> block(size);
  FUZZ_CHECK(GetFileVersionInfo(path, block) == (size > 0));
  if (size > 0) {
    FUZZ_CHECK(VersionBlockSize(block) == size);
    CheckBlock(block);
    std::vector<std::uint8_t> cut(size / 2 + 1, 0xCC);
    FUZZ_CHECK(GetFileVersionInfo(path, cut));
    FUZZ_CHECK(std::equal(cut.begin(), cut.end(), block.begin()));
  }

  // One reader for every input, so that what an earlier file left would show.
  static TFileVersionInfo info;
  info.SetExecutableFile(path);
  FUZZ_CHECK(info.ExecutableFile() == path);
  FUZZ_CHECK(IsCountryCode(info.CountryCode()));
  if (size == 0)
    FUZZ_CHECK(info.CountryCode().empty() && info.CompanyName().empty() &&
               info.ProductName().empty() && info.Comments().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TMemoryFile file;
  const std::span<const std::uint8_t> bytes(data, size);
  CheckBlock(bytes);
  file.Fill(bytes);
  CheckFile(file.Path());
  return 0;
}
