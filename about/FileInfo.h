// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Classes.h"

#include <string>

// The standard strings of an executable's version block. A new one has already read the running
// program's own block.
class TFileVersionInfo : public TComponent {
public:
  explicit TFileVersionInfo(QObject* owner = nullptr);

  // Refills the country code and the ten strings from the block of ExecutableFile.
  void ReadVersionInfo();
  // Empties the ten strings and the country code; ExecutableFile stays.
  void ClearStrings();

  // Writing any of these but ExecutableFile only replaces the text until the next read.
  // Kept although the program only reads them: the component publishes all twelve read-write.
  const std::string& Comments() const { return FComments; }
  void SetComments(const std::string& value) { FComments = value; }
  const std::string& CompanyName() const { return FCompanyName; }
  void SetCompanyName(const std::string& value) { FCompanyName = value; }
  const std::string& CountryCode() const { return FCountryCode; }
  void SetCountryCode(const std::string& value) { FCountryCode = value; }
  const std::string& ExecutableFile() const { return FExecutableFile; }
  // Reads the block again, also when the path is the one already held.
  void SetExecutableFile(const std::string& value);
  const std::string& FileDescription() const { return FFileDescription; }
  void SetFileDescription(const std::string& value) { FFileDescription = value; }
  const std::string& FileVersion() const { return FFileVersion; }
  void SetFileVersion(const std::string& value) { FFileVersion = value; }
  const std::string& InternalName() const { return FInternalName; }
  void SetInternalName(const std::string& value) { FInternalName = value; }
  const std::string& LegalCopyright() const { return FLegalCopyright; }
  void SetLegalCopyright(const std::string& value) { FLegalCopyright = value; }
  const std::string& LegalTradeMarks() const { return FLegalTradeMarks; }
  void SetLegalTradeMarks(const std::string& value) { FLegalTradeMarks = value; }
  const std::string& OriginalFilename() const { return FOriginalFilename; }
  void SetOriginalFilename(const std::string& value) { FOriginalFilename = value; }
  const std::string& ProductName() const { return FProductName; }
  void SetProductName(const std::string& value) { FProductName = value; }
  const std::string& ProductVersion() const { return FProductVersion; }
  void SetProductVersion(const std::string& value) { FProductVersion = value; }

private:
  std::string FCompanyName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FInternalName;
  std::string FLegalCopyright;
  std::string FLegalTradeMarks;
  std::string FOriginalFilename;
  std::string FProductName;
  std::string FProductVersion;
  std::string FComments;
  std::string FExecutableFile;
  std::string FCountryCode;
};
