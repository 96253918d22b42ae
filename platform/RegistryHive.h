// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Registry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The current user's keys in memory, in the order the file lists them. Data are raw bytes.
struct THiveValue {
  std::string Name;
  DWORD Type;
  std::string Data;
};

struct THiveKey {
  std::string Name;
  std::vector<THiveValue> Values;
  std::vector<THiveKey> SubKeys;

  THiveKey* FindSubKey(std::string_view name);
  const THiveKey* FindSubKey(std::string_view name) const;
  THiveValue* FindValue(std::string_view name);
  const THiveValue* FindValue(std::string_view name) const;
};

// Registry names are the same whatever their ASCII case.
bool SameName(std::string_view a, std::string_view b);

// Names the file can hold: UTF-8 without control characters; a key name is also not empty and
// has no backslash.
bool IsKeyName(std::string_view name);
bool IsValueName(std::string_view name);

// Keys lie at most this many levels below HKEY_CURRENT_USER, as in the registry itself. The keys
// are walked by recursion, so a file nested deeper is no registry file.
constexpr std::size_t MaxKeyDepth = 512;

// The REGEDIT4 text of the keys under HKEY_CURRENT_USER.
std::string FormatHive(const THiveKey& root);

// The keys of a REGEDIT4 text; nullopt when the text is none, with the line and the reason in
// error.
std::optional<THiveKey> ParseHive(std::string_view text, std::string& error);
