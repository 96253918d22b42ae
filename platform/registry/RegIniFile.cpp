// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/RegIniFile.h"

namespace {

// Makes a section the open key for the steps in its scope; whichever way they end, the key that
// was open before is open again and the section is closed.
class TOpenSection {
public:
  TOpenSection(HKEY& openKey, HKEY section)
      : FOpenKey(openKey), FPrevious(openKey), FSection(section) {
    FOpenKey = FSection;
  }
  ~TOpenSection() {
    FOpenKey = FPrevious;
    RegCloseKey(FSection);
  }
  TOpenSection(const TOpenSection&) = delete;
  TOpenSection& operator=(const TOpenSection&) = delete;

private:
  HKEY& FOpenKey;
  HKEY FPrevious;
  HKEY FSection;
};

} // namespace

TRegIniFile::TRegIniFile(const std::string& fileName) {
  const auto [base, name] = Resolve(fileName);
  HKEY key = nullptr;
  if (RegCreateKeyEx(base, name, &key) == ERROR_SUCCESS)
    FCurrentKey = key;
}

TRegIniFile::~TRegIniFile() {
  if (FCurrentKey)
    RegCloseKey(FCurrentKey);
}

std::int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& name,
                                      std::int32_t defaultValue) {
  const auto [base, sectionName] = Resolve(section);
  HKEY key = nullptr;
  if (RegOpenKeyEx(base, sectionName, &key) != ERROR_SUCCESS)
    return defaultValue;
  const TOpenSection open(FCurrentKey, key);
  if (!ValueExists(name))
    return defaultValue;
  return TryStrToInt(ReadString(name)).value_or(defaultValue);
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& name,
                               std::int32_t value) {
  const auto [base, sectionName] = Resolve(section);
  HKEY created = nullptr;
  if (RegCreateKeyEx(base, sectionName, &created) != ERROR_SUCCESS)
    throw ERegistryException("Failed to create key " + section);
  RegCloseKey(created);

  HKEY key = nullptr;
  if (RegOpenKeyEx(base, sectionName, &key) != ERROR_SUCCESS)
    return;
  const TOpenSection open(FCurrentKey, key);
  const std::string text = IntToStr(value);
  if (RegSetValueEx(FCurrentKey, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                    DWORD(text.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

std::pair<HKEY, std::string> TRegIniFile::Resolve(const std::string& keyName) const {
  if (!keyName.empty() && keyName.front() == '\\')
    return {FRootKey, keyName.substr(1)};
  return {FCurrentKey ? FCurrentKey : FRootKey, keyName};
}

bool TRegIniFile::ValueExists(const std::string& name) const {
  return RegQueryValueEx(FCurrentKey, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// No data, or a size that cannot be had, is empty text.
std::string TRegIniFile::ReadString(const std::string& name) const {
  DWORD size = 0;
  if (RegQueryValueEx(FCurrentKey, name, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
    return {};
  std::string data(size, '\0');
  DWORD type = REG_NONE;
  if (RegQueryValueEx(FCurrentKey, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    throw ERegistryException("Failed to get data for '" + name + "'");
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException("Invalid data type for '" + name + "'");
  data.resize(size);
  return data.substr(0, data.find('\0'));
}
