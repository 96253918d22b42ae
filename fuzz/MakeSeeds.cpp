// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_seeds DIR: writes the seed corpora of the fuzz targets, one folder per target, from the
// program's own code: the edge cases of the number rules, registry files written by the
// registry's own writer, and version blocks, PE and ELF files made by the test fixtures' writers
// around the block that this program itself carries. The tree's fuzz/seeds is its output.

#include "platform/executable/VersionInfo.h"
#include "platform/registry/RegistryHive.h"
#include "tests/support/VersionFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using fixture::TBytes;

std::filesystem::path Root;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::filesystem::path folder = Root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + (folder / name).string());
}

void Write(const std::string& target, const std::string& name, const TBytes& bytes) {
  Write(target, name, std::string(bytes.begin(), bytes.end()));
}

void NumberSeeds() {
  // The separator, then the minutes text.
  const char* decimals[] = {
      ".1.5",
      ",1,5",
      ".  2  ",
      "..",
      ".-1",
      ".+007",
      ".1e1",
      ".1E+1",
      ".5e",
      ".5E- ",
      ".1e4931",
      ".1e-4999",
      ".1e4999",
      ".1e00000000001",
      ".0.1",
      ".123456789012345678901234567890",
      ".-0",
      ".3.6e-4951",
      ".1.18973149535723176502e+4932",
  };
  for (std::size_t i = 0; i < std::size(decimals); ++i)
    Write("decimal_text", "case-" + std::to_string(i), decimals[i]);
  Write("decimal_text", "long-fraction", ".0." + std::string(4000, '3'));
  Write("decimal_text", "whole-digits-at-the-limit", "." + std::string(4933, '1'));

  const char* integers[] = {
      "0",          "007",         " 42",   "+42",         "-0",        "$2a",
      "0X2A",       "x2A",         "X1e",   "$FFFFFFFF",   "$80000000", "$00000000FFFFFFFF",
      "2147483647", "-2147483648", "  -17", "99999999999",
  };
  for (std::size_t i = 0; i < std::size(integers); ++i)
    Write("integer_text", "case-" + std::to_string(i), integers[i]);

  // Written as the separator, the minutes text, a NUL, the seconds text. The last three: at the
  // limit of 2^32 days, a second below it, and past the largest double by less than half its last
  // step, which still rounds to it.
  const struct {
    const char* minutes;
    const char* seconds;
  } durations[] = {
      {".1.5", "0"},
      {",1,5", "0"},
      {".0", "90"},
      {".-1", "30"},
      {".  2  ", "  5"},
      {".1e1", "0"},
      {".0", "$1E"},
      {".3e311", "0"},
      {".6184752906239", "0"},
      {".0", "-2147483648"},
      {".1e-4000", "0"},
      {".6184752906240", "0"},
      {".6184752906240", "-1"},
      {".2.5886781142017346915794460e311", "0"},
      {"..4", "-24"}, // nearly cancels: 0.4 minutes is not exact in binary
  };
  for (std::size_t i = 0; i < std::size(durations); ++i)
    Write("parse_duration", "case-" + std::to_string(i),
          durations[i].minutes + "\0"s + durations[i].seconds);
}

void RegistrySeeds() {
  // As the window leaves it, and a file holding every kind of value and an empty key.
  THiveKey root{
      "",
      {},
      {{"Tessiro", {}, {{"Config", {{"Top", REG_SZ, "120\0"s}, {"Left", REG_SZ, "-8\0"s}}, {}}}}}};
  Write("registry_file", "position", FormatHive(root));

  std::string counting;
  for (int i = 0; i < 100; ++i)
    counting += char(i);
  THiveKey types{"Types",
                 {{"", REG_SZ, "default\0"s},
                  {"Quoted \"\\\"", REG_SZ, "C:\\dir \"x\"\0"s},
                  {"Utf8", REG_SZ, "Grüße\0"s},
                  {"NoNul", REG_SZ, "12"s},
                  {"InnerNul", REG_SZ, "12\0ab\0"s},
                  {"Expand", REG_EXPAND_SZ, "%HOME%\0"s},
                  {"Dword", REG_DWORD, "\x78\x56\x34\x12"s},
                  {"ShortDword", REG_DWORD, "\x01"s},
                  {"Binary", REG_BINARY, "\x00\xff"s},
                  {"Multi", REG_MULTI_SZ, "a\0bc\0\0"s},
                  {"None", REG_NONE, ""s},
                  {"HighType", 0x80000000, "\x01"s},
                  {"Long", REG_BINARY, counting}},
                 {{"Empty", {}, {}}}};
  THiveKey all{"", {{"AtTheRoot", REG_SZ, "x\0"s}}, {types, root.SubKeys()[0]}};
  Write("registry_file", "every-type", FormatHive(all));

  // Written by hand: a byte-order mark, CR LF, comments, blanks, letter case, continuations.
  Write("registry_file", "by-hand",
        "\xEF\xBB\xBFREGEDIT4\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"Path\"=\"C:\\\\Program Files\\\\Other\"\r\n  \"Spaced\" = \"x\"   \r\n"
        "\"Upper\"=HEX:0A,FF\r\n\"Wrapped\"=hex:01,02,\\\r\n    03,04\r\n\"Short\"=dword:1f\r\n"
        "@=\"default\"\r\n[hkey_current_user\\software\\other\\Deep]\r\n\"V\"=\"1\"\r\n");

  // Keys side by side and values by the dozen, so that they are found by their index; each
  // again in another case.
  std::string many = "REGEDIT4\n";
  for (const std::string key : {"Many", "MANY"})
    for (int i = 0; i < 12; ++i)
      many += "[HKEY_CURRENT_USER\\" + key + "\\K" + std::to_string(i) + "]\n";
  for (const std::string value : {"V", "v"}) {
    many += "[HKEY_CURRENT_USER\\Many]\n";
    for (int i = 0; i < 12; ++i)
      many += "\"" + value + std::to_string(i) + "\"=\"" + value + "\"\n";
  }
  Write("registry_file", "many", many);

  // One level deeper than a key may lie: no registry file.
  std::string deep = "REGEDIT4\n[HKEY_CURRENT_USER";
  for (std::size_t i = 0; i <= MaxKeyDepth; ++i)
    deep += "\\a";
  Write("registry_file", "too-deep", deep + "]\n");
}

void VersionSeeds() {
  // The block this program carries, as the build put it in.
  const std::string self = GetModuleFileName();
  TBytes own(GetFileVersionInfoSize(self));
  if (own.empty() || !GetFileVersionInfo(self, own))
    throw std::runtime_error("this program carries no version block");

  const TBytes german = fixture::MakeBlock(
      {{u"040704B0", {{u"CompanyName", u"Acme"}, {u"Comments", u"\u03A9mega \U0001D11E"}}},
       {u"040904E4", {{u"CompanyName", u"English"}}}},
      fixture::Translation({{0x0407, 0x04B0}, {0x0409, 0x04E4}}));
  const TBytes noTranslation = fixture::MakeBlock({{u"040904E4", {{u"ProductName", u"X"}}}}, {});

  Write("version_file", "block-own", own);
  Write("version_file", "block-two-tables", german);
  Write("version_file", "block-no-translation", noTranslation);

  const TBytes icon(40, 0x11);
  Write("version_file", "pe32-own",
        fixture::MakePe({{fixture::RtIcon, 1, 0x0409, icon},
                         {fixture::RtVersion, 1, 0x0409, own},
                         {fixture::RtVersion, 1, 0x0407, german}})
            .Bytes);
  Write("version_file", "pe32plus-own",
        fixture::MakePe({{fixture::RtVersion, 1, 0x0409, own}}, true).Bytes);
  Write("version_file", "pe32-no-version",
        fixture::MakePe({{fixture::RtIcon, 1, 0x0409, icon}}).Bytes);
  Write("version_file", "elf64-own", fixture::MakeElf(own, VersionSectionName).Bytes);
  Write("version_file", "elf32-big-endian",
        fixture::MakeElf(german, VersionSectionName, false, true).Bytes);
  Write("version_file", "elf64-other-section", fixture::MakeElf(own, ".data").Bytes);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  Root = argv[1];
  try {
    NumberSeeds();
    RegistrySeeds();
    VersionSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
