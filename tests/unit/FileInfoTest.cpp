// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/FileInfo.h"
#include "platform/executable/VersionInfo.h"
#include "tests/support/VersionFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace fixture;

// The eleven properties that a read fills, in the order of the keys and then the country code.
struct TStrings {
  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
      LegalTradeMarks, OriginalFilename, ProductName, ProductVersion, Comments, CountryCode;
  bool operator==(const TStrings&) const = default;
};

TStrings StringsOf(const TFileVersionInfo& info) {
  return {info.CompanyName(),      info.FileDescription(), info.FileVersion(),
          info.InternalName(),     info.LegalCopyright(),  info.LegalTradeMarks(),
          info.OriginalFilename(), info.ProductName(),     info.ProductVersion(),
          info.Comments(),         info.CountryCode()};
}

std::ostream& operator<<(std::ostream& out, const TStrings& s) {
  return out << "{" << s.CompanyName << "|" << s.FileDescription << "|" << s.FileVersion << "|"
             << s.InternalName << "|" << s.LegalCopyright << "|" << s.LegalTradeMarks << "|"
             << s.OriginalFilename << "|" << s.ProductName << "|" << s.ProductVersion << "|"
             << s.Comments << "|" << s.CountryCode << "}";
}

const TStrings OwnStrings{"Brenmoor",    "",        "1.1.0.25", "", "Quarnby", "",
                          "Tessiro.exe", "Tessiro", "1.0.0.0",  "", "040904E4"};

std::string WritePe(const TTempDir& dir, const std::string& name, const TBytes& block) {
  return dir.Write(name, MakePe({{RtVersion, 1, 0x0409, block}}).Bytes);
}

// Every key with a value of its own, so that a value landing in the wrong property shows.
std::vector<std::pair<std::u16string, std::u16string>> AllKeys(const std::u16string& tag) {
  return {{u"CompanyName", tag + u"company"},           {u"FileDescription", tag + u"description"},
          {u"FileVersion", tag + u"fileversion"},       {u"InternalName", tag + u"internal"},
          {u"LegalCopyright", tag + u"copyright"},      {u"LegalTradeMarks", tag + u"trademarks"},
          {u"OriginalFilename", tag + u"original"},     {u"ProductName", tag + u"product"},
          {u"ProductVersion", tag + u"productversion"}, {u"Comments", tag + u"comments"}};
}

TStrings AllValues(const std::string& tag, const std::string& countryCode) {
  return {tag + "company",        tag + "description", tag + "fileversion", tag + "internal",
          tag + "copyright",      tag + "trademarks",  tag + "original",    tag + "product",
          tag + "productversion", tag + "comments",    countryCode};
}

TEST(FileInfo, ANewReaderHoldsTheProgramsOwnStrings) {
  const TFileVersionInfo info;
  EXPECT_EQ(info.ExecutableFile(), GetModuleFileName());
  EXPECT_EQ(StringsOf(info), OwnStrings);
}

// The copy runs only the test above, which reads the block through the module path.
TEST(FileInfo, FindsItsOwnBlockFromAnExecutablePathLongerThan260Characters) {
  TTempDir dir;
  const auto deep =
      std::filesystem::path(dir.Path()) / std::string(200, 'a') / std::string(200, 'b');
  std::filesystem::create_directories(deep);
  const auto copy = deep / "tessiro_unit_tests";
  std::filesystem::copy_file(GetModuleFileName(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string output = dir.Path() + "/output";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = copy.string(), filter = "--gtest_filter=FileInfo.ANewReader*";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}

TEST(FileInfo, ReadsTheStringTableThatTheFirstTranslationNames) {
  TStrings onlyCountry{};
  onlyCountry.CountryCode = "040704B0";
  TStrings missingKeys = AllValues("", "040904E4");
  missingKeys.CompanyName = missingKeys.ProductName = missingKeys.Comments = "";
  TStrings trademarks{};
  trademarks.LegalTradeMarks = "TM";
  trademarks.CountryCode = "040904E4";
  TStrings foreign{};
  foreign.CompanyName = "\xC3\x96resund \xCE\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x8E\xB5";
  foreign.CountryCode = "040904E4";
  TStrings cut{};
  cut.Comments = "abc";
  cut.CountryCode = "040904E4";

  const struct {
    const char* name;
    std::vector<TStringTable> tables;
    std::optional<TBytes> translation;
    TStrings expected;
  } cases[] = {
      {"translation 07 04 B0 04, each byte as two upper-case digits",
       {{u"040704B0", AllKeys(u"de-")}},
       TBytes{0x07, 0x04, 0xB0, 0x04},
       AllValues("de-", "040704B0")},
      {"the table is found by its name, not by its place",
       {{u"040904E4", AllKeys(u"en-")}, {u"040704B0", AllKeys(u"de-")}},
       Translation({{0x0407, 0x04B0}}),
       AllValues("de-", "040704B0")},
      {"table named in lower-case digits",
       {{u"040704b0", AllKeys(u"de-")}},
       Translation({{0x0407, 0x04B0}}),
       AllValues("de-", "040704B0")},
      {"no table for the translation",
       {{u"040904E4", AllKeys(u"en-")}},
       Translation({{0x0407, 0x04B0}}),
       onlyCountry},
      {"two translations, only the second with a table",
       {{u"040904E4", AllKeys(u"en-")}},
       Translation({{0x0407, 0x04B0}, {0x0409, 0x04E4}}),
       onlyCountry},
      {"missing keys leave only their own properties empty",
       {{u"040904E4",
         {{u"FileDescription", u"description"},
          {u"FileVersion", u"fileversion"},
          {u"InternalName", u"internal"},
          {u"LegalCopyright", u"copyright"},
          {u"LegalTradeMarks", u"trademarks"},
          {u"OriginalFilename", u"original"},
          {u"ProductVersion", u"productversion"}}}},
       Translation({{0x0409, 0x04E4}}),
       missingKeys},
      {"the trademark key as the resource script spells it",
       {{u"040904E4", {{u"LegalTrademarks", u"TM"}}}},
       Translation({{0x0409, 0x04E4}}),
       trademarks},
      {"text outside Latin-1 comes out as UTF-8",
       {{u"040904E4", {{u"CompanyName", u"\u00D6resund \u03A9 \u20AC \u4E2D \U0001F3B5"}}}},
       Translation({{0x0409, 0x04E4}}),
       foreign},
      {"a value ends at its first NUL",
       {{u"040904E4", {{u"Comments", std::u16string(u"abc\0def", 7)}}}},
       Translation({{0x0409, 0x04E4}}),
       cut},
      {"translation shorter than one entry",
       {{u"040904E4", AllKeys(u"en-")}},
       TBytes{0x09, 0x04},
       TStrings{}},
      {"no translation", {{u"040904E4", AllKeys(u"en-")}}, std::nullopt, TStrings{}},
  };
  TTempDir dir;
  TFileVersionInfo info;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WritePe(dir, "image.exe", MakeBlock(c.tables, c.translation));
    info.SetExecutableFile(path);
    EXPECT_EQ(StringsOf(info), c.expected);
    EXPECT_EQ(info.ExecutableFile(), path);
  }
}

TEST(FileInfo, ReadingAnotherFileLeavesNothingOfTheFirst) {
  TTempDir dir;
  const std::string a = WritePe(
      dir, "a.exe", MakeBlock({{u"040904E4", AllKeys(u"a-")}}, Translation({{0x0409, 0x04E4}})));
  const std::string b = WritePe(dir, "b.exe",
                                MakeBlock({{u"040704B0", {{u"ProductName", u"b-product"}}}},
                                          Translation({{0x0407, 0x04B0}})));
  TFileVersionInfo info;
  info.SetExecutableFile(a);
  ASSERT_EQ(StringsOf(info), AllValues("a-", "040904E4"));

  info.SetExecutableFile(b);
  TStrings expected{};
  expected.ProductName = "b-product";
  expected.CountryCode = "040704B0";
  EXPECT_EQ(StringsOf(info), expected);
}

TEST(FileInfo, SettingTheSamePathAgainReadsTheFileAgain) {
  TTempDir dir;
  const std::string path =
      WritePe(dir, "image.exe",
              MakeBlock({{u"040904E4", AllKeys(u"old-")}}, Translation({{0x0409, 0x04E4}})));
  TFileVersionInfo info;
  info.SetExecutableFile(path);
  info.SetProductName("written by hand");
  info.SetExecutableFile(path);
  EXPECT_EQ(info.ProductName(), "old-product");

  // The file changes under the same path: no value is kept from before.
  WritePe(dir, "image.exe",
          MakeBlock({{u"040904E4", AllKeys(u"new-")}}, Translation({{0x0409, 0x04E4}})));
  info.SetExecutableFile(path);
  EXPECT_EQ(StringsOf(info), AllValues("new-", "040904E4"));
}

TEST(FileInfo, AHandWrittenCountryCodeHasNoEffectOnTheNextRead) {
  TTempDir dir;
  const std::string path =
      WritePe(dir, "image.exe",
              MakeBlock({{u"040904E4", AllKeys(u"en-")}, {u"040704B0", AllKeys(u"de-")}},
                        Translation({{0x0409, 0x04E4}})));
  TFileVersionInfo info;
  info.SetExecutableFile(path);
  info.SetCountryCode("040704B0");
  info.ReadVersionInfo();
  EXPECT_EQ(StringsOf(info), AllValues("en-", "040904E4"));
}

TEST(FileInfo, WrittenTextsStayUntilTheNextReadOrClear) {
  using TGetter = const std::string& (TFileVersionInfo::*)() const;
  using TSetter = void (TFileVersionInfo::*)(const std::string&);
  const struct {
    const char* name;
    TGetter get;
    TSetter set;
  } properties[] = {
      {"Comments", &TFileVersionInfo::Comments, &TFileVersionInfo::SetComments},
      {"CompanyName", &TFileVersionInfo::CompanyName, &TFileVersionInfo::SetCompanyName},
      {"CountryCode", &TFileVersionInfo::CountryCode, &TFileVersionInfo::SetCountryCode},
      {"FileDescription", &TFileVersionInfo::FileDescription,
       &TFileVersionInfo::SetFileDescription},
      {"FileVersion", &TFileVersionInfo::FileVersion, &TFileVersionInfo::SetFileVersion},
      {"InternalName", &TFileVersionInfo::InternalName, &TFileVersionInfo::SetInternalName},
      {"LegalCopyright", &TFileVersionInfo::LegalCopyright, &TFileVersionInfo::SetLegalCopyright},
      {"LegalTradeMarks", &TFileVersionInfo::LegalTradeMarks,
       &TFileVersionInfo::SetLegalTradeMarks},
      {"OriginalFilename", &TFileVersionInfo::OriginalFilename,
       &TFileVersionInfo::SetOriginalFilename},
      {"ProductName", &TFileVersionInfo::ProductName, &TFileVersionInfo::SetProductName},
      {"ProductVersion", &TFileVersionInfo::ProductVersion, &TFileVersionInfo::SetProductVersion},
  };
  TFileVersionInfo info;
  for (const auto& p : properties)
    (info.*p.set)(std::string("hand-") + p.name);
  for (const auto& p : properties) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ((info.*p.get)(), std::string("hand-") + p.name);
  }

  info.ReadVersionInfo();
  EXPECT_EQ(StringsOf(info), OwnStrings);

  info.ClearStrings();
  EXPECT_EQ(StringsOf(info), TStrings{});
  EXPECT_EQ(info.ExecutableFile(), GetModuleFileName());
}

// Each bad file is read after the program's own block, so that a property left over shows.
TEST(FileInfo, BadFilesLeaveEveryReadPropertyEmpty) {
  TTempDir dir;
  const TBytes block = MakeBlock({{u"040904E4", AllKeys(u"")}}, Translation({{0x0409, 0x04E4}}));
  const TPe pe = MakePe({{RtIcon, 1, 0x0409, TBytes(64, 0x11)}, {RtVersion, 1, 0x0409, block}});
  const auto writePe = [&](std::function<void(TBytes&)> change) {
    TBytes bytes = pe.Bytes;
    change(bytes);
    return dir.Write("bad.exe", bytes);
  };
  const auto cutPe = [&](std::size_t size) {
    return dir.Write("bad.exe", TBytes(pe.Bytes.begin(), pe.Bytes.begin() + size));
  };
  const auto blockChange = [&](std::function<void(TBytes&, std::size_t)> change) {
    return writePe([&](TBytes& b) { change(b, pe.VersionData); });
  };
  const std::size_t resourceSection = pe.SectionTable + 40; // .rsrc, the second
  const TElf elf = MakeElf(block, VersionSectionName);
  const auto writeElf = [&](std::function<void(TBytes&)> change) {
    TBytes bytes = elf.Bytes;
    change(bytes);
    return dir.Write("bad.elf", bytes);
  };

  // Faults inside the block keep the block, whose queries then fail; the others leave no block.
  const struct {
    const char* name;
    std::function<std::string()> make;
    bool blockKept = false;
  } cases[] = {
      {"empty path", [] { return std::string(); }},
      {"missing file", [&] { return dir.Path() + "/missing.exe"; }},
      {"a directory", [&] { return dir.Path(); }},
      {"a named pipe",
       [&] {
         const std::string path = dir.Path() + "/pipe";
         mkfifo(path.c_str(), 0600);
         return path;
       }},
      {"an empty file", [&] { return dir.Write("empty", {}); }},
      {"a text file",
       [&] {
         std::string text;
         for (int i = 0; i < 20; ++i)
           text += "Tessiro counts down the last seconds.\n";
         return dir.Write("text.txt", TBytes(text.begin(), text.end()));
       }},
      {"an ELF without the section",
       [&] { return dir.Write("plain.elf", MakeElf(std::nullopt, VersionSectionName).Bytes); }},
      {"an ELF whose section lies past its end",
       [&] { return writeElf([&](TBytes& b) { Put32(b, elf.NamedHeader + 0x18, 0x7FFFFFF0); }); }},
      {"an ELF whose section is shorter than its block",
       [&] { return writeElf([&](TBytes& b) { Put32(b, elf.NamedHeader + 0x20, 16); }); }},
      {"an ELF whose section table lies past its end",
       [&] { return writeElf([&](TBytes& b) { Put32(b, 0x28, 0x7FFFFFF0); }); }},
      {"an ELF whose section count runs past its end",
       [&] { return writeElf([&](TBytes& b) { Put16(b, 0x3C, 0x7FFF); }); }},
      {"an ELF cut inside its section table",
       [&] { return dir.Write("bad.elf", TBytes(elf.Bytes.begin(), elf.Bytes.end() - 8)); }},
      {"PE headers cut inside the DOS header", [&] { return cutPe(0x30); }},
      {"PE headers cut inside the COFF header", [&] { return cutPe(pe.Coff + 10); }},
      {"PE headers cut inside the optional header", [&] { return cutPe(pe.OptionalHeader + 100); }},
      {"PE headers cut inside the section table", [&] { return cutPe(pe.SectionTable + 50); }},
      {"a PE cut inside its block", [&] { return cutPe(pe.VersionData + 20); }},
      {"a PE header offset past the end",
       [&] { return writePe([](TBytes& b) { Put32(b, 0x3C, 0x7FFFFFF0); }); }},
      {"a PE without a resource directory",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.ResourceDirectory, 0); }); }},
      {"a PE without RT_VERSION",
       [&] {
         return dir.Write("icon.exe", MakePe({{RtIcon, 1, 0x0409, TBytes(8, 1)}}).Bytes);
       }},
      {"a resource directory outside every section",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.ResourceDirectory, 0x7FFF0000); }); }},
      {"a resource section whose raw data lies past the end",
       [&] { return writePe([&](TBytes& b) { Put32(b, resourceSection + 20, 0x7FFF0000); }); }},
      {"a resource section loaded shorter than the block",
       [&] { return writePe([&](TBytes& b) { Put32(b, resourceSection + 8, 0x40); }); }},
      {"a root entry count running past the directory",
       [&] { return writePe([&](TBytes& b) { Put16(b, pe.ResourceSection + 14, 0xFFFF); }); }},
      {"RT_VERSION pointing at the root",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.VersionTypeEntry + 4, 0x80000000); }); }},
      {"a name entry pointing at its own directory",
       [&] {
         return writePe([&](TBytes& b) {
           Put32(b, pe.VersionNames + 20,
                 0x80000000u | std::uint32_t(pe.VersionNames - pe.ResourceSection));
         });
       }},
      {"a language entry pointing at its own directory",
       [&] {
         return writePe([&](TBytes& b) {
           Put32(b, pe.VersionLanguages + 20,
                 0x80000000u | std::uint32_t(pe.VersionLanguages - pe.ResourceSection));
         });
       }},
      {"a language entry taking a directory for its data",
       [&] {
         return writePe([&](TBytes& b) {
           Put32(b, pe.VersionLanguages + 20,
                 std::uint32_t(pe.VersionLanguages - pe.ResourceSection));
         });
       }},
      {"a name directory without entries",
       [&] { return writePe([&](TBytes& b) { Put16(b, pe.VersionNames + 14, 0); }); }},
      {"a data entry pointing outside the file",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.VersionDataEntry, 0x10000000); }); }},
      {"a data entry pointing into the resource directory",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.VersionDataEntry, ResourceRva); }); }},
      {"a data entry shorter than its block",
       [&] { return writePe([&](TBytes& b) { Put32(b, pe.VersionDataEntry + 4, 40); }); }},
      {"a block of length zero",
       [&] { return blockChange([](TBytes& b, std::size_t at) { Put16(b, at, 0); }); }},
      {"a block longer than its section",
       [&] { return blockChange([](TBytes& b, std::size_t at) { Put16(b, at, 0xFFFF); }); }},
      {"a block under another key",
       [&] { return blockChange([](TBytes& b, std::size_t at) { b[at + 6] = 'X'; }); }},
      {"a zero-length node among the root's children",
       [&] {
         return blockChange([&](TBytes& b, std::size_t at) {
           Put16(b, at + NodeOffset(block, u"StringFileInfo"), 0);
         });
       },
       true},
      {"VarFileInfo longer than the block",
       [&] {
         return blockChange([&](TBytes& b, std::size_t at) {
           Put16(b, at + NodeOffset(block, u"VarFileInfo"), 0x2000);
         });
       },
       true},
      {"a translation value longer than its node",
       [&] {
         return blockChange([&](TBytes& b, std::size_t at) {
           Put16(b, at + NodeOffset(block, u"Translation") + 2, 0x100);
         });
       },
       true},
  };

  // The unchanged files do give the block, so that every case above fails by its own fault.
  ASSERT_GT(GetFileVersionInfoSize(writePe([](TBytes&) {})), 0u);
  ASSERT_GT(GetFileVersionInfoSize(writeElf([](TBytes&) {})), 0u);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    TFileVersionInfo info;
    ASSERT_EQ(StringsOf(info), OwnStrings);
    info.SetExecutableFile(path);
    EXPECT_EQ(StringsOf(info), TStrings{});
    EXPECT_EQ(info.ExecutableFile(), path);
    EXPECT_EQ(GetFileVersionInfoSize(path) > 0, c.blockKept);
  }
}

} // namespace
