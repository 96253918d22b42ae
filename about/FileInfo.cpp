// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/FileInfo.h"

#include "platform/executable/VersionInfo.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

std::string HexByte(std::uint8_t b) {
  constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[b >> 4], Digits[b & 0xF]};
}

} // namespace

TFileVersionInfo::TFileVersionInfo(QObject* owner) : TComponent(owner) {
  SetExecutableFile(GetModuleFileName());
}

void TFileVersionInfo::SetExecutableFile(const std::string& value) {
  FExecutableFile = value;
  ReadVersionInfo();
}

void TFileVersionInfo::ClearStrings() {
  for (std::string* s : {&FCompanyName, &FFileDescription, &FFileVersion, &FInternalName,
                         &FLegalCopyright, &FLegalTradeMarks, &FOriginalFilename, &FProductName,
                         &FProductVersion, &FComments, &FCountryCode})
    s->clear();
}

void TFileVersionInfo::ReadVersionInfo() {
  ClearStrings();
  const std::uint32_t size = GetFileVersionInfoSize(FExecutableFile);
  if (size == 0)
    return;
  std::vector<std::uint8_t> buffer(size);
  if (!GetFileVersionInfo(FExecutableFile, buffer))
    return;

  // Only the first entry counts: its language identifier, then its code page, each stored low
  // byte first.
  const auto translation = VerQueryValue(buffer, "\\VarFileInfo\\Translation");
  if (!translation || translation->size() < 4)
    return;
  const auto byte = [&](int i) { return std::uint8_t((*translation)[i]); };
  FCountryCode = HexByte(byte(1)) + HexByte(byte(0)) + HexByte(byte(3)) + HexByte(byte(2));

  // "LegalTradeMarks" is asked as written here; the block's key may differ in letter case.
  const std::pair<const char*, std::string*> keys[] = {
      {"CompanyName", &FCompanyName},           {"FileDescription", &FFileDescription},
      {"FileVersion", &FFileVersion},           {"InternalName", &FInternalName},
      {"LegalCopyright", &FLegalCopyright},     {"LegalTradeMarks", &FLegalTradeMarks},
      {"OriginalFilename", &FOriginalFilename}, {"ProductName", &FProductName},
      {"ProductVersion", &FProductVersion},     {"Comments", &FComments},
  };
  for (const auto& [key, property] : keys) {
    const auto value = VerQueryValue(buffer, "\\StringFileInfo\\" + FCountryCode + "\\" + key);
    if (value)
      *property = value->substr(0, value->find('\0'));
  }
}
