// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/unit/RegistryFixture.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <vector>

void PrintTo(const TStoredValue& value, std::ostream* out) {
  *out << "type " << value.Type << " data";
  for (unsigned char c : value.Data)
    *out << ' ' << std::hex << int(c) << std::dec;
}

void RegistryTest::SetUp() {
  ASSERT_TRUE(Config.isValid());
  if (const char* home = std::getenv("XDG_CONFIG_HOME"))
    FSavedConfigHome = home;
  UseConfigFolder(Config.path());
}

void RegistryTest::TearDown() {
  if (FSavedConfigHome)
    setenv("XDG_CONFIG_HOME", FSavedConfigHome->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

void RegistryTest::UseConfigFolder(const QString& path) {
  setenv("XDG_CONFIG_HOME", QFile::encodeName(path).constData(), 1);
}

QString RegistryTest::FolderName() {
  return QFile::decodeName(std::getenv("XDG_CONFIG_HOME")) + "/Tessiro";
}

QString RegistryTest::FileName() {
  return FolderName() + "/registry.reg";
}

std::optional<std::string> RegistryTest::FileText() {
  QFile file(FileName());
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll().toStdString();
}

void RegistryTest::WriteFileText(const std::string& text) {
  QDir().mkpath(FolderName());
  QFile file(FileName());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(text.data(), qint64(text.size())), qint64(text.size()));
}

QStringList RegistryTest::AsideFiles() {
  return QDir(FolderName()).entryList({"registry.reg.corrupt-*"}, QDir::Files, QDir::Name);
}

void RegistryTest::SetValue(const std::string& keyPath, const std::string& name, DWORD type,
                            const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, &key), ERROR_SUCCESS) << keyPath;
  EXPECT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(data.data()),
                          DWORD(data.size())),
            ERROR_SUCCESS)
      << name;
  RegCloseKey(key);
}

std::optional<TStoredValue> RegistryTest::GetValue(const std::string& keyPath,
                                                   const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<TStoredValue> result;
  DWORD type = REG_NONE, size = 0;
  if (RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 1);
    if (RegQueryValueEx(key, name, &type, data.data(), &size) == ERROR_SUCCESS)
      result = TStoredValue{type, std::string(data.begin(), data.begin() + size)};
  }
  RegCloseKey(key);
  return result;
}

bool RegistryTest::KeyExists(const std::string& keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

TDiskFull::TDiskFull(rlim_t limit) {
  getrlimit(RLIMIT_FSIZE, &FSaved);
  FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit full{limit, FSaved.rlim_max};
  setrlimit(RLIMIT_FSIZE, &full);
}

TDiskFull::~TDiskFull() {
  setrlimit(RLIMIT_FSIZE, &FSaved);
  std::signal(SIGXFSZ, FSavedHandler);
}
