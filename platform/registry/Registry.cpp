// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryStore.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

struct TOpenKey {
  std::vector<std::string> Path; // sub-key names from the root
};

namespace {

TOpenKey CurrentUserRoot;

const THiveKey* FindKey(const THiveKey& root, const std::vector<std::string>& path) {
  const THiveKey* key = &root;
  for (const std::string& name : path)
    if (!(key = key->FindSubKey(name)))
      return nullptr;
  return key;
}

THiveKey* FindKey(THiveKey& root, const std::vector<std::string>& path) {
  return const_cast<THiveKey*>(FindKey(std::as_const(root), path));
}

// key\subKey as names from the root; false when subKey is not a path of key names or the key
// would lie deeper than the file may hold.
bool SubKeyPath(HKEY key, const std::string& subKey, std::vector<std::string>& path) {
  path = key->Path;
  if (subKey.empty())
    return true;
  std::string_view rest = subKey;
  for (;;) {
    const std::size_t separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (!IsKeyName(name) || path.size() == MaxKeyDepth)
      return false;
    path.emplace_back(name);
    if (separator == std::string_view::npos)
      return true;
    rest.remove_prefix(separator + 1);
  }
}

LONG KeyState(const THiveKey& root, HKEY key, const std::vector<std::string>& path) {
  if (!FindKey(root, key->Path))
    return ERROR_KEY_DELETED;
  return FindKey(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

} // namespace

const HKEY HKEY_CURRENT_USER = &CurrentUserRoot;

TRegistryLock::TRegistryLock() {
  HoldStoreLock();
}

TRegistryLock::~TRegistryLock() {
  LetGoStoreLock();
}

LONG RegCreateKeyEx(HKEY key, const std::string& subKey, HKEY* result) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  std::vector<std::string> path;
  if (!result || !SubKeyPath(key, subKey, path))
    return ERROR_INVALID_PARAMETER;
  // An existing key opens with neither lock nor write, so a store that cannot be written opens.
  LONG status = ReadStore([&](const THiveKey& root) { return KeyState(root, key, path); });
  if (status == ERROR_FILE_NOT_FOUND) {
    status = ChangeStore([&](THiveKey& root, bool& changed) {
      THiveKey* parent = FindKey(root, key->Path);
      if (!parent)
        return ERROR_KEY_DELETED;
      for (std::size_t i = key->Path.size(); i < path.size(); ++i) {
        THiveKey* sub = parent->FindSubKey(path[i]);
        if (!sub) {
          sub = &parent->AddSubKey(path[i]);
          changed = true;
        }
        parent = sub;
      }
      return ERROR_SUCCESS;
    });
  }
  if (status == ERROR_SUCCESS)
    *result = new TOpenKey{std::move(path)};
  return status;
}

LONG RegOpenKeyEx(HKEY key, const std::string& subKey, HKEY* result) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  std::vector<std::string> path;
  if (!result || !SubKeyPath(key, subKey, path))
    return ERROR_INVALID_PARAMETER;
  const LONG status = ReadStore([&](const THiveKey& root) { return KeyState(root, key, path); });
  if (status == ERROR_SUCCESS)
    *result = new TOpenKey{std::move(path)};
  return status;
}

LONG RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (data && !dataSize)
    return ERROR_INVALID_PARAMETER;
  return ReadStore([&](const THiveKey& root) {
    const THiveKey* k = FindKey(root, key->Path);
    if (!k)
      return ERROR_KEY_DELETED;
    const THiveValue* value = k->FindValue(valueName);
    if (!value)
      return ERROR_FILE_NOT_FOUND;
    if (type)
      *type = value->Type;
    const DWORD size = DWORD(value->Data.size());
    if (data && *dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (data)
      std::memcpy(data, value->Data.data(), size);
    if (dataSize)
      *dataSize = size;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                   DWORD dataSize) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (!IsValueName(valueName) || (!data && dataSize != 0))
    return ERROR_INVALID_PARAMETER;
  const std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), dataSize) : "";
  return ChangeStore([&](THiveKey& root, bool& changed) {
    THiveKey* k = FindKey(root, key->Path);
    if (!k)
      return ERROR_KEY_DELETED;
    const THiveValue* value = k->FindValue(valueName);
    if (value && value->Type == type && value->Data == bytes)
      return ERROR_SUCCESS;
    // An existing value keeps its name as the file spells it.
    k->SetValue({value ? value->Name : valueName, type, bytes});
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (key != HKEY_CURRENT_USER)
    delete key;
  return ERROR_SUCCESS;
}
