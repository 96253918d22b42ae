// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/RegIniFile.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>

// A value as the registry gives it back.
struct TStoredValue {
  DWORD Type;
  std::string Data;
  bool operator==(const TStoredValue&) const = default;
};

void PrintTo(const TStoredValue& value, std::ostream* out);

// The message of the ERegistryException that call raises, or "" when it raises none.
template <typename Call> std::string RaisedMessage(Call call) {
  try {
    call();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return "";
}

// Every test keeps its registry in a config folder of its own, never in the user's.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Points XDG_CONFIG_HOME at path.
  static void UseConfigFolder(const QString& path);
  static QString FolderName();
  static QString FileName();
  // The file's bytes; nullopt when there is no file.
  static std::optional<std::string> FileText();
  static void WriteFileText(const std::string& text);
  // The registry files set aside as corrupt.
  static QStringList AsideFiles();

  // keyPath is a path from the root, "A\\B".
  static void SetValue(const std::string& keyPath, const std::string& name, DWORD type,
                       const std::string& data);
  static std::optional<TStoredValue> GetValue(const std::string& keyPath, const std::string& name);
  static bool KeyExists(const std::string& keyPath);

  QTemporaryDir Config;

private:
  std::optional<std::string> FSavedConfigHome;
};

// Writes beyond the limit fail as on a full disk. The file-size limit holds for root too; the
// signal it raises is ignored, so the write call itself fails. Nothing may be printed to a file
// while one is in force.
class TDiskFull {
public:
  explicit TDiskFull(rlim_t limit = 0);
  ~TDiskFull();
  TDiskFull(const TDiskFull&) = delete;
  TDiskFull& operator=(const TDiskFull&) = delete;

private:
  rlimit FSaved{};
  void (*FSavedHandler)(int) = nullptr;
};
