// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/SysUtils.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <utility>

class ERegistryException : public Exception {
  using Exception::Exception;
};

// Settings kept in the current user's registry under one open key: a section is a sub-key, an
// entry is one of its values. A key name that begins with a backslash is taken under the root,
// without its backslash; any other under the open key, or under the root when none is open.
class TRegIniFile {
public:
  // Opens the key fileName, creating it when it is missing. When neither can be done no key is
  // open, and nothing is reported.
  explicit TRegIniFile(const std::string& fileName);
  ~TRegIniFile();
  TRegIniFile(const TRegIniFile&) = delete;
  TRegIniFile& operator=(const TRegIniFile&) = delete;

  // The value as integer text (REG_SZ or REG_EXPAND_SZ up to its first NUL); defaultValue when
  // the section or the value is missing, the value has no data or its text is no integer.
  // ERegistryException when the data cannot be fetched or are of another type.
  std::int32_t ReadInteger(const std::string& section, const std::string& name,
                           std::int32_t defaultValue);

  // Stores value as decimal REG_SZ text, creating the section when it is missing.
  // ERegistryException when the section cannot be created or the value not set.
  void WriteInteger(const std::string& section, const std::string& name, std::int32_t value);

private:
  std::pair<HKEY, std::string> Resolve(const std::string& keyName) const;
  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  HKEY FCurrentKey = nullptr; // the open key, or none
};
