// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/Registry.h"
#include "platform/registry/RegIniFile.h"
#include "platform/registry/RegistryHive.h"
#include "tests/unit/RegistryFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using RegistryFileTest = RegistryTest;

// A key path of depth names "a", "a\\a", ...
std::string Nested(std::size_t depth) {
  std::string path = "a";
  for (std::size_t i = 1; i < depth; ++i)
    path += "\\a";
  return path;
}

std::string ReadWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
}

mode_t Mode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(RegistryFileTest, KeysAndValuesBehaveAsTheRegistryCallsDo) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileText(), std::nullopt);

  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B", &key), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists("A"));
  const std::optional<std::string> created = FileText();
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a\\b", &again), ERROR_SUCCESS);
  EXPECT_EQ(FileText(), created) << "the same key whatever the case, opened without a write";
  RegCloseKey(again);

  DWORD type = REG_NONE, size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "V", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetValueEx(key, "V", REG_BINARY, reinterpret_cast<const BYTE*>("abcd"), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, nullptr, nullptr), ERROR_SUCCESS);

  BYTE buffer[8] = {};
  size = 3;
  EXPECT_EQ(RegQueryValueEx(key, "V", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "V", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);

  ASSERT_EQ(RegSetValueEx(key, "V", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_SUCCESS);
  EXPECT_EQ(GetValue("A\\B", "V"), (TStoredValue{REG_SZ, "x\0"s}));

  // The key is gone from the file, edited by hand: the handle does not bring it back.
  WriteFileText("REGEDIT4\n");
  EXPECT_EQ(RegSetValueEx(key, "V", REG_SZ, reinterpret_cast<const BYTE*>("y"), 2),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueEx(key, "V", &type, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(FileText(), "REGEDIT4\n");
  RegCloseKey(key);
}

TEST_F(RegistryFileTest, NamesTheFileCannotHoldAreRefused) {
  HKEY key = nullptr;
  const std::string subKeys[] = {"A\\\\B",      "\\A",     "A\\",
                                 "Line\nBreak", "Bad\xff", Nested(MaxKeyDepth + 1)};
  for (const std::string& subKey : subKeys) {
    SCOPED_TRACE(subKey.substr(0, 20));
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, subKey, &key), ERROR_INVALID_PARAMETER);
  }
  // The deepest key the file may hold is written and read back.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Nested(MaxKeyDepth), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists(Nested(MaxKeyDepth)));
  ASSERT_TRUE(QFile::remove(FileName()));

  for (const char* name : {"Line\nBreak", "Cut\xc3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, name, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(FileText(), std::nullopt);
}

TEST_F(RegistryFileTest, EveryTypeKeepsItsBytesThroughTheFile) {
  std::string counting;
  for (int i = 0; i < 40; ++i)
    counting += char(i);
  const struct {
    const char* name;
    DWORD type;
    std::string data;
    const char* line;
  } cases[] = {
      {"Text", REG_SZ, "120\0"s, R"("Text"="120")"},
      {"", REG_SZ, "default\0"s, R"(@="default")"},
      {R"(Say "hi" \ bye)", REG_SZ, "C:\\dir \"x\"\0"s, R"("Say \"hi\" \\ bye"="C:\\dir \"x\"")"},
      {"Utf8", REG_SZ, "Grüße\0"s, R"("Utf8"="Grüße")"},
      {"EmptyText", REG_SZ, "\0"s, R"("EmptyText"="")"},
      {"NoData", REG_SZ, ""s, R"("NoData"=hex(1):)"},
      {"NoNul", REG_SZ, "12"s, R"("NoNul"=hex(1):31,32)"},
      {"InnerNul", REG_SZ, "12\0ab\0"s, R"("InnerNul"=hex(1):31,32,00,61,62,00)"},
      {"TwoNuls", REG_SZ, "a\0\0"s, R"("TwoNuls"=hex(1):61,00,00)"},
      {"LineBreak", REG_SZ, "a\nb\0"s, R"("LineBreak"=hex(1):61,0a,62,00)"},
      {"Latin1", REG_SZ, "caf\xe9\0"s, R"("Latin1"=hex(1):63,61,66,e9,00)"},
      {"Expand", REG_EXPAND_SZ, "%HOME%\0"s, R"("Expand"=hex(2):25,48,4f,4d,45,25,00)"},
      {"Dword", REG_DWORD, "\x78\x56\x34\x12"s, R"("Dword"=dword:12345678)"},
      {"ShortDword", REG_DWORD, "\x01"s, R"("ShortDword"=hex(4):01)"},
      {"DwordNoData", REG_DWORD, ""s, R"("DwordNoData"=hex(4):)"},
      {"Binary", REG_BINARY, "\x00\xff"s, R"("Binary"=hex:00,ff)"},
      {"BinaryNoData", REG_BINARY, ""s, R"("BinaryNoData"=hex:)"},
      {"Multi", REG_MULTI_SZ, "a\0bc\0\0"s, R"("Multi"=hex(7):61,00,62,63,00,00)"},
      {"None", REG_NONE, ""s, R"("None"=hex(0):)"},
      {"Qword", 11, "\x01\x02\x03\x04\x05\x06\x07\x08"s,
       R"("Qword"=hex(b):01,02,03,04,05,06,07,08)"},
      {"HighType", 0x80000000, "\x01"s, R"("HighType"=hex(80000000):01)"},
      {"Long", REG_BINARY, counting,
       "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
       "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27"},
  };
  std::string expected = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Types]\n";
  for (const auto& c : cases) {
    SetValue("Types", c.name, c.type, c.data);
    expected += c.line + "\n"s;
  }
  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Types\\Empty", &empty), ERROR_SUCCESS);
  RegCloseKey(empty);
  expected += "\n[HKEY_CURRENT_USER\\Types\\Empty]\n";
  EXPECT_EQ(FileText(), expected);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetValue("Types", c.name), (TStoredValue{c.type, c.data}));
  }
  EXPECT_TRUE(KeyExists("Types\\Empty"));

  // Read and written again for another change, the file keeps every byte.
  SetValue("Later", "V", REG_SZ, "1\0"s);
  EXPECT_EQ(FileText(), expected + "\n[HKEY_CURRENT_USER\\Later]\n\"V\"=\"1\"\n");
}

TEST_F(RegistryFileTest, AHandWrittenFileKeepsAllItHoldsAfterAWrite) {
  WriteFileText("\xEF\xBB\xBFREGEDIT4\r\n"
                "\r\n"
                "; written by hand\r\n"
                "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                "\"Path\"=\"C:\\\\Program Files\\\\Other\"\r\n"
                "  \"Spaced\" = \"x\"   \r\n"
                "\"Upper\"=HEX:0A,FF\r\n"
                "\"Wrapped\"=hex:01,02,\\\r\n"
                "    03,04\r\n"
                "\"Short\"=dword:1f\r\n"
                "\"Plain\"=hex(1):34,32,00\r\n"
                "@=\"default\"\r\n"
                "\"Twice\"=\"first\"\r\n"
                "[hkey_current_user\\software\\other\\Deep]\r\n"
                "\"V\"=\"1\"\r\n"
                "[HKEY_CURRENT_USER\\Implied\\Child]\r\n"
                "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                "\"Twice\"=\"second\"\r\n"
                "[HKEY_CURRENT_USER\\Tessiro\\Config]\r\n"
                "\"Note\"=\"mine\"\r\n"
                "\"Top\"=\"1\"\r\n");
  const std::map<std::pair<std::string, std::string>, TStoredValue> held = {
      {{"Software\\Other", "Path"}, {REG_SZ, "C:\\Program Files\\Other\0"s}},
      {{"Software\\Other", "Spaced"}, {REG_SZ, "x\0"s}},
      {{"Software\\Other", "Upper"}, {REG_BINARY, "\x0a\xff"s}},
      {{"Software\\Other", "Wrapped"}, {REG_BINARY, "\x01\x02\x03\x04"s}},
      {{"Software\\Other", "Short"}, {REG_DWORD, "\x1f\0\0\0"s}},
      {{"Software\\Other", "Plain"}, {REG_SZ, "42\0"s}},
      {{"Software\\Other", ""}, {REG_SZ, "default\0"s}},
      {{"Software\\Other", "Twice"}, {REG_SZ, "second\0"s}},
      {{"Software\\Other\\Deep", "V"}, {REG_SZ, "1\0"s}},
      {{"Tessiro\\Config", "Note"}, {REG_SZ, "mine\0"s}},
  };
  const auto check = [&] {
    for (const auto& [where, value] : held) {
      SCOPED_TRACE(where.first + " " + where.second);
      EXPECT_EQ(GetValue(where.first, where.second), value);
    }
    EXPECT_TRUE(KeyExists("Implied\\Child"));
  };
  check();

  {
    TRegIniFile store("Tessiro");
    store.WriteInteger("Config", "Top", 120);
    store.WriteInteger("Config", "Left", -8);
  }
  check();
  EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, "120\0"s}));
  EXPECT_EQ(GetValue("Tessiro\\Config", "Left"), (TStoredValue{REG_SZ, "-8\0"s}));
}

TEST_F(RegistryFileTest, AKeyOrValueIsFoundWithoutComparingItWithAllTheOthers) {
  // Keys side by side by the thousand, and a key with as many values, as a user's registry has
  // them; then each once more in another case, which finds the one there.
  constexpr int Many = 4000;
  std::string text = "REGEDIT4\n";
  for (const char* classes : {"Classes\\K", "CLASSES\\k"})
    for (int i = 0; i < Many; ++i)
      text += "[HKEY_CURRENT_USER\\"s + classes + std::to_string(i) + "]\n";
  for (const std::string value : {"V", "v"}) {
    text += "[HKEY_CURRENT_USER\\Values]\n";
    for (int i = 0; i < Many; ++i)
      text += "\"" + value + std::to_string(i) + "\"=\"" + value + "\"\n";
  }
  std::string error;
  const std::size_t before = NameComparisons();
  const std::optional<THiveKey> root = ParseHive(text, error);
  const std::size_t parsing = NameComparisons() - before;
  ASSERT_TRUE(root) << error;
  ASSERT_EQ(root->SubKeys().size(), 2u);
  EXPECT_EQ(root->SubKeys()[0].SubKeys().size(), std::size_t(Many));
  const THiveKey* values = root->FindSubKey("values");
  ASSERT_TRUE(values);
  ASSERT_EQ(values->Values().size(), std::size_t(Many));
  EXPECT_EQ(values->Values()[17].Name, "v17") << "the later line replaces the value";
  EXPECT_EQ(values->FindValue("V17")->Data, "v\0"s);
  // A few names compared per line; a scan of the others makes thousands.
  const std::size_t lines = 4 * Many;
  EXPECT_LT(parsing, 16 * lines);
}

TEST_F(RegistryFileTest, ACallOnAFileReadBeforeComparesAFewNamesOnly) {
  // A call parses the file only when it is not what an earlier call read; each call then finds
  // its key and value by name among thousands.
  constexpr int Many = 4000;
  std::string text = "REGEDIT4\n";
  for (int i = 0; i < Many; ++i)
    text += "[HKEY_CURRENT_USER\\Classes\\K" + std::to_string(i) + "]\n";
  text += "[HKEY_CURRENT_USER\\Values]\n";
  for (int i = 0; i < Many; ++i)
    text += "\"V" + std::to_string(i) + "\"=\"x\"\n";
  WriteFileText(text);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Values", &key), ERROR_SUCCESS); // one read
  const struct {
    const char* what;
    std::function<LONG()> call;
  } calls[] = {
      {"open the last key",
       [&] {
         HKEY last = nullptr;
         const LONG status = RegOpenKeyEx(HKEY_CURRENT_USER, "Classes\\K3999", &last);
         RegCloseKey(last);
         return status;
       }},
      {"make a key beside them",
       [&] {
         HKEY made = nullptr;
         const LONG status = RegCreateKeyEx(HKEY_CURRENT_USER, "Classes\\New", &made);
         RegCloseKey(made);
         return status;
       }},
      {"query the last value",
       [&] { return RegQueryValueEx(key, "V3999", nullptr, nullptr, nullptr); }},
      {"add a value",
       [&] { return RegSetValueEx(key, "New", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const std::size_t start = NameComparisons();
    EXPECT_EQ(c.call(), ERROR_SUCCESS);
    EXPECT_LT(NameComparisons() - start, 100u);
  }
  RegCloseKey(key);
  EXPECT_EQ(GetValue("Values", "New"), (TStoredValue{REG_SZ, "x\0"s}));
  EXPECT_TRUE(KeyExists("Classes\\New"));
}

TEST_F(RegistryFileTest, EachCallSeesTheFileAsItIsNowWhateverItsSizeAndTimes) {
  // Another program's edit, in place, of the same size and with the old times: read all the same.
  WriteFileText("REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=\"1\"\n");
  const std::string file = QFile::encodeName(FileName()).toStdString();
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  TRegIniFile store("Tessiro");
  EXPECT_EQ(store.ReadInteger("Config", "Top", -1), 1);
  WriteFileText("REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=\"2\"\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(store.ReadInteger("Config", "Top", -1), 2);
  // A write keeps what the file held then.
  store.WriteInteger("Config", "Left", 5);
  EXPECT_EQ(FileText(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n"
            "\"Top\"=\"2\"\n\"Left\"=\"5\"\n");
  // Gone, and back.
  ASSERT_TRUE(QFile::remove(FileName()));
  EXPECT_EQ(store.ReadInteger("Config", "Top", -1), -1);
  WriteFileText("REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=\"3\"\n");
  EXPECT_EQ(store.ReadInteger("Config", "Top", -1), 3);
}

TEST_F(RegistryFileTest, AFileThatCannotBeParsedIsKeptAside) {
  const std::string key = "REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro]\n";
  const struct {
    const char* what;
    std::string text;
    int line; // the line the message names, 0 for none
  } cases[] = {
      {"empty", "", 0},
      {"another header", "REGEDIT5\n[HKEY_CURRENT_USER\\Tessiro]\n", 1},
      {"a value before any key", "REGEDIT4\n\"Top\"=\"1\"\n", 2},
      {"another root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2},
      {"a key to delete", "REGEDIT4\n[-HKEY_CURRENT_USER\\Tessiro]\n", 2},
      {"an unclosed key", "REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro\n", 2},
      {"an empty key name", "REGEDIT4\n[HKEY_CURRENT_USER\\Tessiro\\\\Config]\n", 2},
      {"a cut-off string", key + "\"Top\"=\"12", 3},
      {"an unknown escape", key + "\"Path\"=\"C:\\dir\"\n", 3},
      {"text after the value", key + "\"Top\"=\"1\" 2\n", 3},
      {"a value to delete", key + "\"Top\"=-\n", 3},
      {"no =", key + "\"Top\"\n", 3},
      {"no name", key + "Top=\"1\"\n", 3},
      {"a nine-digit dword", key + "\"Top\"=dword:123456789\n", 3},
      {"a bad hex digit", key + "\"Top\"=hex:1g\n", 3},
      {"a trailing comma", key + "\"Top\"=hex:01,\n", 3},
      {"a continuation at the end", key + "\"Top\"=hex:01,\\", 4},
      {"an unclosed type", key + "\"Top\"=hex(2:00\n", 3},
      {"a key 513 levels deep", "REGEDIT4\n[HKEY_CURRENT_USER\\" + Nested(513) + "]\n", 2},
      {"a fault after a value continued over lines", key + "\"A\"=hex:01,\\\n  02\nA=1\n", 5},
      // Walked by recursion, this overflowed the stack.
      {"a key 200000 levels deep", "REGEDIT4\n[HKEY_CURRENT_USER\\" + Nested(200000) + "]\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    UseConfigFolder(folder.path());
    WriteFileText(c.text);

    testing::internal::CaptureStderr();
    const TRegIniFile store("Tessiro");
    const std::string said = testing::internal::GetCapturedStderr();

    const QStringList aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QDir(FolderName()).filePath(aside.front());
    EXPECT_EQ(ReadWhole(asidePath), c.text);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(FileName().toStdString()), std::string::npos) << said;
    EXPECT_NE(said.find(asidePath.toStdString()), std::string::npos) << said;
    const std::string where =
        c.line ? "(line " + std::to_string(c.line) + ": " : std::string("(no REGEDIT4 header)");
    EXPECT_NE(said.find(where), std::string::npos) << said;
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n");
  }
}

TEST_F(RegistryFileTest, AReadSetsACorruptFileAsideTooAndNeverOverAnEarlierOne) {
  for (const char* text : {"first garbage", "second garbage"}) {
    WriteFileText(text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KeyExists("Tessiro"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FileText(), std::nullopt) << "a read writes no new file";
  }
  std::vector<std::string> kept;
  for (const QString& name : AsideFiles())
    kept.push_back(ReadWhole(QDir(FolderName()).filePath(name)));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first garbage", "second garbage"}));
}

TEST_F(RegistryFileTest, TheFileAndItsFolderAreTheUsersAlone) {
  const mode_t savedMask = umask(0);
  SetValue("Tessiro", "V", REG_SZ, "1\0"s);
  EXPECT_EQ(Mode(FolderName()), 0700u);
  EXPECT_EQ(Mode(FileName()), 0600u);

  // A file made by hand with wider rights is narrowed at the next change.
  ASSERT_TRUE(QFile::setPermissions(FileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
  SetValue("Tessiro", "V", REG_SZ, "2\0"s);
  umask(savedMask);
  EXPECT_EQ(Mode(FileName()), 0600u);
}

TEST_F(RegistryFileTest, AFolderThatCannotBeMadeFailsAChangeAndReadsAsEmpty) {
  // A regular file where the folder must be: not even root can make a folder under it.
  QFile blocker(Config.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  UseConfigFolder(blocker.fileName());
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "V", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryFileTest, AFileThatCannotBeReadIsNeitherTakenAsEmptyNorReplaced) {
  ASSERT_TRUE(QDir().mkpath(FileName() + "/inside"));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", &key), ERROR_READ_FAULT);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_READ_FAULT);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "V", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
            ERROR_READ_FAULT);
  EXPECT_TRUE(QFileInfo(FileName() + "/inside").isDir());
  EXPECT_TRUE(AsideFiles().isEmpty());
}

// Where the file goes, something that is no regular file: a device that never ends, a FIFO that
// waits for a writer. Each reads as a file that cannot be read, at once, and stays as it was.
TEST_F(RegistryFileTest, WhatIsNoRegularFileIsAFileThatCannotBeRead) {
  const std::vector<std::pair<const char*, std::function<bool(const QByteArray&)>>> cases = {
      {"a symlink to /dev/zero",
       [](const QByteArray& path) { return symlink("/dev/zero", path.constData()) == 0; }},
      {"a FIFO", [](const QByteArray& path) { return mkfifo(path.constData(), 0600) == 0; }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(QDir().mkpath(FolderName()));
    const QByteArray path = QFile::encodeName(FileName());
    ASSERT_TRUE(make(path));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_READ_FAULT);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_READ_FAULT);
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "V", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_READ_FAULT);
    struct stat info {};
    ASSERT_EQ(lstat(path.constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode) || S_ISFIFO(info.st_mode));
    EXPECT_TRUE(AsideFiles().isEmpty());
    ASSERT_EQ(unlink(path.constData()), 0);
  }
}

TEST_F(RegistryFileTest, AFullDiskFailsTheChangeAndLeavesTheFileWhole) {
  SetValue("Tessiro", "Padding", REG_BINARY, std::string(4000, 'x'));
  const std::optional<std::string> before = FileText();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tessiro", &key), ERROR_SUCCESS);
  LONG status = ERROR_SUCCESS;
  {
    // Room for the lock file, not for the registry.
    const TDiskFull full(1024);
    status = RegSetValueEx(key, "V", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  }
  RegCloseKey(key);
  EXPECT_EQ(status, ERROR_WRITE_FAULT);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(QDir(FolderName()).entryList(QDir::Files | QDir::Hidden), QStringList{"registry.reg"});
}

} // namespace
