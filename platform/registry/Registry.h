// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The current user's registry: keys that hold typed values. It lives in one file,
// $XDG_CONFIG_HOME/Tessiro/registry.reg, which every call reads afresh; a change is in the file
// before the call returns, made under a lock that every running instance shares. Calls come from
// one thread.

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;     // no such key or value
constexpr LONG ERROR_ACCESS_DENIED = 5;      // the folder cannot be made or the lock not taken
constexpr LONG ERROR_INVALID_HANDLE = 6;     // no key given
constexpr LONG ERROR_WRITE_FAULT = 29;       // the file cannot be written whole
constexpr LONG ERROR_READ_FAULT = 30;        // the file exists but cannot be read
constexpr LONG ERROR_INVALID_PARAMETER = 87; // a name the file cannot hold, or bad buffers
constexpr LONG ERROR_MORE_DATA = 234;        // the buffer is smaller than the data
constexpr LONG ERROR_KEY_DELETED = 1018;     // the handle's key is no longer in the file

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// An open key. Sub-key names are separated by backslashes and compared without regard to ASCII
// case; the empty value name is the key's default value.
struct TOpenKey;
using HKEY = TOpenKey*;

// The root; always open, closing it does nothing.
extern const HKEY HKEY_CURRENT_USER;

// Opens key\subKey, creating it and any missing key above it. An existing key is opened without
// writing anything.
LONG RegCreateKeyEx(HKEY key, const std::string& subKey, HKEY* result);

// Opens key\subKey; never creates it. An empty subKey opens key itself once more.
LONG RegOpenKeyEx(HKEY key, const std::string& subKey, HKEY* result);

// A value's type and data. With data null, only the type and the size (in *dataSize) are asked.
// Otherwise *dataSize is the buffer's size on entry and the data's size on return; a buffer too
// small gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                     DWORD* dataSize);

// Sets a value, replacing one of the same name and any type.
LONG RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                   DWORD dataSize);

LONG RegCloseKey(HKEY key);

// Holds the lock that every running instance shares while it lives, so that the changes made
// meanwhile reach the file with no other instance's change between them. When the lock cannot
// be had, each change tries to take it for itself as it does without this.
class TRegistryLock {
public:
  TRegistryLock();
  ~TRegistryLock();
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;
};
