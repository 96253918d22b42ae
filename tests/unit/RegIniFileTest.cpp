// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/RegIniFile.h"
#include "platform/base/SysUtils.h"
#include "tests/unit/RegistryFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <optional>
#include <string>

using namespace std::string_literals;

namespace {

using RegIniFileTest = RegistryTest;

constexpr std::int32_t Default = 555;

const std::string ProductKeyOnly = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n";

TEST_F(RegIniFileTest, ReadsStoredTextByTheIntegerRule) {
  const struct {
    const char* text;
    std::int32_t result;
  } cases[] = {
      {" 42", 42},
      {"42 ", Default},
      {"+42", 42},
      {"-0", 0},
      {"007", 7},
      {"$2a", 42},
      {"0X2A", 42},
      {"x2A", 42},
      {"-$2A", Default},
      {"$FFFFFFFF", -1},
      {"FFFFFFFF", Default},
      {"2147483647", 2147483647},
      {"2147483648", Default},
      {"-2147483648", -2147483647 - 1},
      {"", Default},
  };
  TRegIniFile store("Tessiro");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored '") + c.text + "'");
    SetValue("Tessiro\\Config", "Top", REG_SZ, c.text + "\0"s);
    EXPECT_EQ(store.ReadInteger("Config", "Top", Default), c.result);
  }
}

TEST_F(RegIniFileTest, ReadsTextTypesOnlyAndTakesNoDataAsEmptyText) {
  const struct {
    const char* what;
    DWORD type;
    std::string data;
    std::int32_t result;
    const char* message; // raised instead of a result
  } cases[] = {
      {"REG_EXPAND_SZ, not expanded", REG_EXPAND_SZ, "100\0"s, 100, nullptr},
      {"text, NUL, more", REG_SZ, "12\099\0"s, 12, nullptr},
      {"text without its NUL", REG_SZ, "42"s, 42, nullptr},
      {"NUL first", REG_SZ, "\0"s + "12", Default, nullptr},
      {"REG_SZ without data", REG_SZ, ""s, Default, nullptr},
      {"REG_DWORD without data", REG_DWORD, ""s, Default, nullptr},
      {"REG_BINARY without data", REG_BINARY, ""s, Default, nullptr},
      {"REG_DWORD", REG_DWORD, "\x64\0\0\0"s, 0, "Invalid data type for 'Top'"},
      {"REG_BINARY", REG_BINARY, "100"s, 0, "Invalid data type for 'Top'"},
      {"REG_MULTI_SZ", REG_MULTI_SZ, "100\0\0"s, 0, "Invalid data type for 'Top'"},
      {"REG_NONE", REG_NONE, "100\0"s, 0, "Invalid data type for 'Top'"},
  };
  TRegIniFile store("Tessiro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetValue("Tessiro\\Config", "Top", c.type, c.data);
    if (c.message)
      EXPECT_EQ(RaisedMessage([&] { store.ReadInteger("Config", "Top", Default); }), c.message);
    else
      EXPECT_EQ(store.ReadInteger("Config", "Top", Default), c.result);
  }
}

TEST_F(RegIniFileTest, OpeningCreatesTheProductKeyAndReadingCreatesNothing) {
  TRegIniFile store("Tessiro");
  EXPECT_EQ(FileText(), ProductKeyOnly);
  EXPECT_EQ(store.ReadInteger("Config", "Top", 289), 289);
  EXPECT_FALSE(KeyExists("Tessiro\\Config"));
  EXPECT_EQ(FileText(), ProductKeyOnly);

  // Top without Left: the stored top, the default left.
  SetValue("Tessiro\\Config", "Top", REG_SZ, "120\0"s);
  EXPECT_EQ(store.ReadInteger("Config", "Top", 289), 120);
  EXPECT_EQ(store.ReadInteger("Config", "Left", 385), 385);
}

TEST_F(RegIniFileTest, AnExistingProductKeyOpensWithoutAWrite) {
  const std::string text = "REGEDIT4\n; kept as it is\n[HKEY_CURRENT_USER\\TESSIRO\\Config]\n"
                           "\"Top\"=\"5\"\n";
  WriteFileText(text);
  std::optional<TRegIniFile> store;
  {
    // So it opens even where nothing can be written.
    const TDiskFull full;
    store.emplace("Tessiro");
  }
  EXPECT_EQ(store->ReadInteger("Config", "Top", Default), 5);
  EXPECT_EQ(FileText(), text);
}

TEST_F(RegIniFileTest, WritesDecimalTextAndOneNulReplacingAnyType) {
  SetValue("Tessiro\\Config", "Top", REG_DWORD, "\x10\0\0\0"s);
  {
    TRegIniFile store("Tessiro");
    store.WriteInteger("Config", "Top", 120);
    store.WriteInteger("Config", "Left", -8);
  }
  EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, "120\0"s}));
  EXPECT_EQ(GetValue("Tessiro\\Config", "Left"), (TStoredValue{REG_SZ, "-8\0"s}));
  EXPECT_EQ(FileText(), "REGEDIT4\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Tessiro]\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Tessiro\\Config]\n"
                        "\"Top\"=\"120\"\n"
                        "\"Left\"=\"-8\"\n");

  TRegIniFile store("Tessiro");
  for (std::int32_t value : {-2147483647 - 1, 2147483647, 0}) {
    store.WriteInteger("Config", "Top", value);
    EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, IntToStr(value) + '\0'}));
    EXPECT_EQ(store.ReadInteger("Config", "Top", Default), value);
  }
}

TEST_F(RegIniFileTest, AFailedReadLeavesTheProductKeyOpenAndTheCloseRewritesBoth) {
  SetValue("Tessiro\\Config", "Top", REG_DWORD, "\x64\0\0\0"s);
  SetValue("Tessiro\\Config", "Left", REG_SZ, "50\0"s);
  {
    TRegIniFile store("Tessiro");
    EXPECT_EQ(RaisedMessage([&] { store.ReadInteger("Config", "Top", Default); }),
              "Invalid data type for 'Top'");
    store.WriteInteger("Config", "Top", 70);
    store.WriteInteger("Config", "Left", 80);
  }
  EXPECT_FALSE(KeyExists("Tessiro\\Config\\Config"));
  EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, "70\0"s}));
  TRegIniFile next("Tessiro");
  EXPECT_EQ(next.ReadInteger("Config", "Top", Default), 70);
  EXPECT_EQ(next.ReadInteger("Config", "Left", Default), 80);
}

TEST_F(RegIniFileTest, ALeadingBackslashMeansUnderTheRoot) {
  const struct {
    const char* section;
    const char* keyPath;
  } cases[] = {
      {"Config", "Tessiro\\Config"},
      {"\\Config", "Config"},
      {"\\Tessiro\\Other", "Tessiro\\Other"},
      {"Config\\Deeper", "Tessiro\\Config\\Deeper"},
  };
  TRegIniFile store("Tessiro");
  std::int32_t value = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    store.WriteInteger(c.section, "Top", ++value);
    EXPECT_EQ(GetValue(c.keyPath, "Top"), (TStoredValue{REG_SZ, IntToStr(value) + '\0'}));
    EXPECT_EQ(store.ReadInteger(c.section, "Top", Default), value);
  }
  TRegIniFile rooted("\\Tessiro");
  EXPECT_EQ(rooted.ReadInteger("Config", "Top", Default), 1);
}

TEST_F(RegIniFileTest, WithoutTheProductKeySectionsAreTakenUnderTheRoot) {
  WriteFileText("REGEDIT4\n\n[HKEY_CURRENT_USER\\Config]\n\"Top\"=\"7\"\n");
  std::optional<TRegIniFile> store;
  {
    const TDiskFull full;
    store.emplace("Tessiro"); // cannot be created, and says nothing
  }
  EXPECT_FALSE(KeyExists("Tessiro"));
  EXPECT_EQ(store->ReadInteger("Config", "Top", Default), 7);
  EXPECT_EQ(store->ReadInteger("Config", "Left", Default), Default);

  store->WriteInteger("Config", "Left", 9);
  EXPECT_EQ(GetValue("Config", "Left"), (TStoredValue{REG_SZ, "9\0"s}));
  EXPECT_FALSE(KeyExists("Tessiro"));
}

TEST_F(RegIniFileTest, AFolderThatCannotBeMadeFailsTheWrite) {
  // A regular file where a folder must be: not even root can make a folder under it.
  const struct {
    const char* what;
    QString configHome;
    QString blocker;
  } cases[] = {
      {"config home is a file", Config.filePath("file"), Config.filePath("file")},
      {"Tessiro is a file", Config.path(), Config.filePath("Tessiro")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile blocker(c.blocker);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UseConfigFolder(c.configHome);

    TRegIniFile store("Tessiro");
    EXPECT_EQ(store.ReadInteger("Config", "Top", Default), Default);
    EXPECT_EQ(RaisedMessage([&] { store.WriteInteger("Config", "Top", 1); }),
              "Failed to create key Config");
    EXPECT_EQ(RaisedMessage([&] { store.WriteInteger("\\Config", "Top", 1); }),
              "Failed to create key \\Config");
    ASSERT_TRUE(blocker.remove());
  }
}

TEST_F(RegIniFileTest, AFullDiskFailsToSetDataAndLeavesTheFileAsItWas) {
  // Data larger than the room left, so that the lock can be taken but the file not written.
  SetValue("Tessiro\\Config", "Padding", REG_BINARY, std::string(4000, 'x'));
  SetValue("Tessiro\\Config", "Top", REG_SZ, "1\0"s);
  const std::optional<std::string> before = FileText();
  TRegIniFile store("Tessiro");
  std::string message;
  {
    const TDiskFull full(1024);
    message = RaisedMessage([&] { store.WriteInteger("Config", "Top", 2); });
  }
  EXPECT_EQ(message, "Failed to set data for 'Top'");
  EXPECT_EQ(FileText(), before);

  // The next close tries again.
  store.WriteInteger("Config", "Top", 2);
  EXPECT_EQ(store.ReadInteger("Config", "Top", Default), 2);
}

TEST_F(RegIniFileTest, WritesUnderOneLockFailAsAloneAndLetTheLockGo) {
  SetValue("Tessiro\\Config", "Padding", REG_BINARY, std::string(4000, 'x'));
  SetValue("Tessiro\\Config", "Top", REG_SZ, "1\0"s);
  SetValue("Tessiro\\Config", "Left", REG_SZ, "1\0"s);
  const std::optional<std::string> before = FileText();
  const QString lock = FileName() + ".lock";
  TRegIniFile store("Tessiro");
  std::string message;
  {
    const TDiskFull full(1024); // room for the lock, not for the registry
    message = RaisedMessage([&] {
      const TRegistryLock pair;
      store.WriteInteger("Config", "Top", 2);
      store.WriteInteger("Config", "Left", 2);
    });
  }
  EXPECT_EQ(message, "Failed to set data for 'Top'");
  EXPECT_EQ(FileText(), before);
  EXPECT_FALSE(QFile::exists(lock)) << "held while the error is shown, it would stop the others";

  {
    const TRegistryLock pair;
    store.WriteInteger("Config", "Top", 2);
    EXPECT_TRUE(QFile::exists(lock)) << "let go between the two writes";
    store.WriteInteger("Config", "Left", 3);
  }
  EXPECT_FALSE(QFile::exists(lock));
  EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, "2\0"s}));
  EXPECT_EQ(GetValue("Tessiro\\Config", "Left"), (TStoredValue{REG_SZ, "3\0"s}));
}

TEST_F(RegIniFileTest, StoresOpenAtTheSameTimeKeepEachOthersValues) {
  TRegIniFile first("Tessiro"), second("Tessiro");
  first.WriteInteger("Config", "Top", 1);
  second.WriteInteger("Config", "Left", 2);
  first.WriteInteger("Other", "Top", 3);
  TRegIniFile third("Tessiro");
  EXPECT_EQ(third.ReadInteger("Config", "Top", Default), 1);
  EXPECT_EQ(third.ReadInteger("Config", "Left", Default), 2);
  EXPECT_EQ(third.ReadInteger("Other", "Top", Default), 3);
}

} // namespace
