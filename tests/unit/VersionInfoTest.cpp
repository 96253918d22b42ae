// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/VersionInfo.h"
#include "tests/support/VersionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace fixture;

std::optional<TBytes> BlockOf(const std::string& path) {
  const std::uint32_t size = GetFileVersionInfoSize(path);
  if (size == 0)
    return std::nullopt;
  TBytes block(size);
  if (!GetFileVersionInfo(path, block))
    return std::nullopt;
  return block;
}

std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | std::uint8_t(bytes[at + i]);
  return v;
}

TEST(VersionInfo, OwnExecutableCarriesTheFixedPartAndTranslationOfTheScript) {
  const auto block = BlockOf(GetModuleFileName());
  ASSERT_TRUE(block);

  const auto fixed = VerQueryValue(*block, "\\");
  ASSERT_TRUE(fixed);
  ASSERT_EQ(fixed->size(), 52u);
  const struct {
    const char* field;
    std::size_t at;
    std::uint32_t value;
  } fields[] = {
      {"signature", 0, 0xFEEF04BD},
      {"file version, high", 8, 0x00010001},
      {"file version, low", 12, 0x00000019},
      {"product version, high", 16, 0x00010001},
      {"product version, low", 20, 0x00000019},
      {"flags mask", 24, 0x3F},
      {"flags", 28, 0},
      {"operating system", 32, 0x4},
      {"file type", 36, 1},
      {"file subtype", 40, 0},
      {"file date, high", 44, 0},
      {"file date, low", 48, 0},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    EXPECT_EQ(Le32At(*fixed, f.at), f.value);
  }
  EXPECT_EQ(VerQueryValue(*block, "\\VarFileInfo\\Translation"), std::string("\x09\x04\xE4\x04"));
}

TEST(VersionInfo, QueriesFollowThePathThroughTheBlock) {
  const std::u16string unpaired{u'a', char16_t(0xD800), u'b'};
  const TBytes block = MakeBlock(
      {
          {u"040904E4", {{u"CompanyName", u"English"}}},
          {u"040704B0",
           {{u"CompanyName", u"Acme"},
            {u"Comments", u"\u03A9mega \u20AC \U0001D11E"},
            {u"Empty", u""},
            {u"Cut", std::u16string(u"ab\0cd", 5)},
            {u"Unpaired", unpaired}}},
      },
      Translation({{0x0407, 0x04B0}, {0x0409, 0x04E4}}));

  const struct {
    const char* path;
    std::optional<std::string> value;
  } cases[] = {
      {"\\VarFileInfo\\Translation", std::string("\x07\x04\xB0\x04\x09\x04\xE4\x04")},
      {"\\StringFileInfo\\040704B0\\CompanyName", "Acme"},
      {"\\StringFileInfo\\040904E4\\CompanyName", "English"},
      {"\\stringfileinfo\\040704b0\\COMPANYNAME", "Acme"},
      {"\\StringFileInfo\\040704B0\\Comments", "\xCE\xA9mega \xE2\x82\xAC \xF0\x9D\x84\x9E"},
      {"\\StringFileInfo\\040704B0\\Empty", ""},
      {"\\StringFileInfo\\040704B0\\Cut", "ab"},
      {"\\StringFileInfo\\040704B0\\Unpaired", "a\xEF\xBF\xBD"
                                               "b"},
      {"\\StringFileInfo\\040704B0\\Missing", std::nullopt},
      {"\\StringFileInfo\\040704B0\\CompanyNam", std::nullopt},
      {"\\StringFileInfo\\040704B0\\CompanyNameX", std::nullopt},
      {"\\StringFileInfo\\041104B0\\CompanyName", std::nullopt},
      {"\\VarFileInfo\\CompanyName", std::nullopt},
      {"\\NoSuchBlock", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VerQueryValue(block, c.path), c.value);
  }
}

TEST(VersionInfo, MalformedBlocksAnswerNoQueryAndStayInsideTheBuffer) {
  const TBytes good =
      MakeBlock({{u"040904E4", {{u"CompanyName", u"Acme"}}}}, Translation({{0x0409, 0x04E4}}));
  const auto with = [&](auto change) {
    TBytes b = good;
    change(b);
    return b;
  };
  const std::size_t strings = NodeOffset(good, u"StringFileInfo");
  const std::size_t varInfo = NodeOffset(good, u"VarFileInfo");
  const std::size_t translation = NodeOffset(good, u"Translation");
  const struct {
    const char* name;
    TBytes block;
    bool rootBroken;
  } cases[] = {
      {"empty buffer", {}, true},
      {"cut inside the root's header", TBytes(good.begin(), good.begin() + 4), true},
      {"root longer than the buffer", TBytes(good.begin(), good.end() - 1), true},
      {"root's key is another", with([](TBytes& b) { b[6] = 'W'; }), true},
      {"root too short for its key", with([](TBytes& b) { Put16(b, 0, 20); }), true},
      {"zero-length node before the one asked for", with([&](TBytes& b) { Put16(b, strings, 0); }),
       false},
      {"child longer than its parent", with([&](TBytes& b) { Put16(b, varInfo, 0x7FFF); }), false},
      {"value longer than its node", with([&](TBytes& b) { Put16(b, translation + 2, 200); }),
       false},
      {"key running past its node", with([&](TBytes& b) { Put16(b, translation, 12); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the end leaves the block's memory.
    const std::vector<std::uint8_t> exact(c.block);
    EXPECT_FALSE(VerQueryValue(exact, "\\VarFileInfo\\Translation"));
    EXPECT_EQ(VersionBlockSize(exact) == 0, c.rootBroken);
  }
}

TEST(VersionInfo, FindsTheFirstNameAndLanguageOfRtVersionInPeResources) {
  // Blocks told apart by their translation.
  const auto block = [](std::uint16_t language) {
    return MakeBlock({}, Translation({{language, 0x04B0}}));
  };
  const TBytes icon(40, 0x11);
  const struct {
    const char* name;
    std::vector<TResource> resources;
    bool pe32Plus;
    std::uint16_t language;
  } cases[] = {
      {"PE32, one resource", {{RtVersion, 1, 0x0409, block(1)}}, false, 1},
      {"PE32+, one resource", {{RtVersion, 1, 0x0409, block(1)}}, true, 1},
      {"after other types",
       {{RtIcon, 1, 0x0409, icon},
        {RtIcon, 2, 0x0409, icon},
        {RtGroupIcon, 1, 0x0409, icon},
        {RtVersion, 1, 0x0409, block(2)}},
       false,
       2},
      {"first of two languages",
       {{RtVersion, 1, 0x0407, block(3)}, {RtVersion, 1, 0x0409, block(4)}},
       false,
       3},
      {"first of two names",
       {{RtVersion, 1, 0x0409, block(5)}, {RtVersion, 2, 0x0409, block(6)}},
       true,
       5},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("image.exe", MakePe(c.resources, c.pe32Plus).Bytes);
    const auto found = BlockOf(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, block(c.language));
  }
}

TEST(VersionInfo, FindsTheBlockInTheNamedSectionOfAnyElf) {
  const TBytes block =
      MakeBlock({{u"040904E4", {{u"ProductName", u"Elf"}}}}, Translation({{0x0409, 0x04E4}}));
  TBytes padded = block; // a section may be longer than the block it holds
  padded.resize(block.size() + 7, 0xEE);
  const struct {
    const char* name;
    TElf elf;
    bool found;
  } cases[] = {
      {"64-bit little-endian", MakeElf(block, VersionSectionName), true},
      {"32-bit little-endian", MakeElf(block, VersionSectionName, false), true},
      {"64-bit big-endian", MakeElf(block, VersionSectionName, true, true), true},
      {"32-bit big-endian", MakeElf(block, VersionSectionName, false, true), true},
      {"section longer than the block", MakeElf(padded, VersionSectionName), true},
      {"a name that only begins with ours", MakeElf(block, std::string(VersionSectionName) + "x"),
       false},
      {"a name that ours begins with",
       MakeElf(block, std::string(VersionSectionName).substr(0, 10)), false},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = BlockOf(dir.Write("program", c.elf.Bytes));
    ASSERT_EQ(found.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*found, block);
      EXPECT_EQ(VerQueryValue(*found, "\\StringFileInfo\\040904E4\\ProductName"), "Elf");
    }
  }
}

TEST(VersionInfo, FillsNoMoreThanTheBufferItIsGiven) {
  const TBytes block = MakeBlock({}, Translation({{0x0409, 0x04E4}}));
  TTempDir dir;
  const std::string path = dir.Write("image.exe", MakePe({{RtVersion, 1, 0x0409, block}}).Bytes);
  ASSERT_EQ(GetFileVersionInfoSize(path), block.size());

  for (const std::size_t size : {std::size_t(1), block.size() / 2, block.size() - 1}) {
    SCOPED_TRACE(size);
    TBytes memory(size + 16, 0xAA);
    ASSERT_TRUE(GetFileVersionInfo(path, std::span(memory).first(size)));
    EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + size, block.begin()));
    EXPECT_EQ(TBytes(memory.begin() + size, memory.end()), TBytes(16, 0xAA));
  }
  TBytes none;
  EXPECT_FALSE(GetFileVersionInfo(path, none));
}

TEST(VersionInfo, ReadsFilesWhosePathIsLongerThan260Characters) {
  TTempDir dir;
  const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b');
  std::filesystem::create_directories(dir.Path() + "/" + deep);
  const std::string name = deep + "/image.exe";
  const std::string path =
      dir.Write(name, MakePe({{RtVersion, 1, 0x0409, MakeBlock({}, Translation({{1, 2}}))}}).Bytes);
  ASSERT_GT(path.size(), 400u);
  EXPECT_GT(GetFileVersionInfoSize(path), 0u);
}

} // namespace
