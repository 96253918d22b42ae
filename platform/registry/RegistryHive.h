// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/Registry.h"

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

// Where each of a key's sub-keys or values lies, by name, so that one is found without comparing
// it with them all: a file of many keys side by side is read in time linear in its size. It holds
// positions, not addresses, so it holds for a copy of its key too.
class TNameIndex {
public:
  // The position in items of the one named name; npos when there is none.
  template <typename TNamed>
  std::size_t Find(const std::vector<TNamed>& items, std::string_view name) const;
  // Takes in items.back(), just added.
  template <typename TNamed> void Added(const std::vector<TNamed>& items);

  static constexpr std::size_t npos = std::size_t(-1);

private:
  template <typename TNamed> void Place(const std::vector<TNamed>& items, std::size_t position);

  std::vector<std::size_t> FSlots; // position + 1, or 0 for none; empty while items are few
};

class THiveKey {
public:
  // Names are distinct, as a file written by FormatHive has them.
  THiveKey(std::string name = {}, std::vector<THiveValue> values = {},
           std::vector<THiveKey> subKeys = {});

  const std::string& Name() const { return FName; }
  const std::vector<THiveValue>& Values() const { return FValues; }
  const std::vector<THiveKey>& SubKeys() const { return FSubKeys; }

  THiveKey* FindSubKey(std::string_view name);
  const THiveKey* FindSubKey(std::string_view name) const;
  const THiveValue* FindValue(std::string_view name) const;

  // A new, empty sub-key, listed last; there is none of that name yet.
  THiveKey& AddSubKey(std::string_view name);
  // Replaces the value of the same name where it stands, or lists it last.
  void SetValue(THiveValue value);

private:
  std::string FName;
  std::vector<THiveValue> FValues;
  std::vector<THiveKey> FSubKeys;
  TNameIndex FValueIndex, FSubKeyIndex;
};

// Registry names are the same whatever their ASCII case.
bool SameName(std::string_view a, std::string_view b);

// How many names SameName has compared in this thread so far: the work of a lookup, which the
// tests count.
std::size_t NameComparisons();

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
