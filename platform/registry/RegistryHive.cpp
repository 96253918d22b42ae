// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/RegistryHive.h"

#include "platform/base/Ascii.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>

namespace {

constexpr std::string_view Header = "REGEDIT4";
constexpr std::string_view Root = "HKEY_CURRENT_USER";
constexpr char HexDigits[] = "0123456789abcdef";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// One to eight hex digits and nothing else.
std::optional<DWORD> ParseHexNumber(std::string_view s) {
  if (s.empty() || s.size() > 8)
    return std::nullopt;
  DWORD value = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0)
      return std::nullopt;
    value = value << 4 | DWORD(d);
  }
  return value;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t more = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      least = 0x10000;
    } else {
      return false;
    }
    char32_t point = c & (0x3F >> more);
    if (s.size() - i <= more)
      return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = point << 6 | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

// What a quoted string in the file holds unchanged.
bool IsText(std::string_view s) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  return std::none_of(s.begin(), s.end(), control) && IsUtf8(s);
}

// A quoted string at the start of s, with \\ and \" as the only escapes; s moves past it.
bool TakeQuoted(std::string_view& s, std::string& out) {
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (s[i] == '\\') {
      if (++i == s.size() || (s[i] != '\\' && s[i] != '"'))
        return false;
    }
    out += s[i];
  }
  return false;
}

// Two-digit hex bytes separated by commas; an empty list is no data.
bool ParseBytes(std::string_view list, std::string& out) {
  list = Trim(list);
  if (list.empty())
    return true;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = Trim(list.substr(0, comma));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
      return false;
    out += char(HexDigit(item[0]) << 4 | HexDigit(item[1]));
    if (comma == std::string_view::npos)
      return true;
    list.remove_prefix(comma + 1);
  }
}

THiveKey& SubKey(THiveKey& key, std::string_view name) {
  if (THiveKey* found = key.FindSubKey(name))
    return *found;
  return key.AddSubKey(name);
}

void AppendEscaped(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  out += '"';
}

void AppendHexByte(std::string& out, unsigned char b) {
  out += HexDigits[b >> 4];
  out += HexDigits[b & 15];
}

void AppendValue(std::string& out, const THiveValue& value) {
  std::size_t lineStart = out.size();
  if (value.Name.empty())
    out += '@';
  else
    AppendEscaped(out, value.Name);
  out += '=';

  const std::string_view data = value.Data;
  // Only where the quoted form gives back the same bytes: text, then its one NUL.
  if (value.Type == REG_SZ && !data.empty() && data.back() == '\0' &&
      IsText(data.substr(0, data.size() - 1))) {
    AppendEscaped(out, data.substr(0, data.size() - 1));
  } else if (value.Type == REG_DWORD && data.size() == 4) {
    out += "dword:";
    for (int i = 3; i >= 0; --i)
      AppendHexByte(out, static_cast<unsigned char>(data[std::size_t(i)]));
  } else {
    out += "hex";
    if (value.Type != REG_BINARY) {
      std::string type;
      for (DWORD t = value.Type; type.empty() || t != 0; t >>= 4)
        type.insert(type.begin(), HexDigits[t & 15]);
      out += '(' + type + ')';
    }
    out += ':';
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i > 0) {
        out += ',';
        // Long data go on over lines ending in a backslash, as the registry editor writes them.
        if (out.size() - lineStart > 76) {
          out += "\\\n  ";
          lineStart = out.size() - 2;
        }
      }
      AppendHexByte(out, static_cast<unsigned char>(data[i]));
    }
  }
  out += '\n';
}

// path is the key's own; it is the same again on return.
void AppendKey(std::string& out, const THiveKey& key, std::string& path, bool isRoot) {
  // Every key has its section, so an empty key stays; the root needs one only for its values.
  if (!isRoot || !key.Values().empty()) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const THiveValue& value : key.Values())
      AppendValue(out, value);
  }
  for (const THiveKey& sub : key.SubKeys()) {
    const std::size_t length = path.size();
    path += '\\';
    path += sub.Name();
    AppendKey(out, sub, path, false);
    path.resize(length);
  }
}

// The lines of a file, taken one at a time, and the one being read; its number goes into the
// messages.
class TLines {
public:
  explicit TLines(std::string_view text) : FRest(text) { Take(); }

  bool AtEnd() const { return FAtEnd; }
  std::string_view Current() const { return FCurrent; }
  std::size_t Number() const { return FNumber; }
  // Moves to the next line; false when there is none.
  bool Advance() {
    ++FNumber;
    if (!FMore) {
      FAtEnd = true;
      return false;
    }
    Take();
    return true;
  }

private:
  void Take() {
    const std::size_t end = FRest.find('\n');
    FMore = end != std::string_view::npos;
    FCurrent = FRest.substr(0, end);
    FRest.remove_prefix(FMore ? end + 1 : FRest.size());
  }

  std::string_view FRest, FCurrent;
  std::size_t FNumber = 1;
  bool FMore = false, FAtEnd = false;
};

// Why a line is no line of a registry file; nullptr when it is one.
using TFault = const char*;

// [HKEY_CURRENT_USER\A\B] makes the key, and its parents, the one that values go to.
TFault ReadKeyLine(std::string_view line, THiveKey& root, THiveKey*& key) {
  if (line.back() != ']')
    return "a key line that does not end with ]";
  std::string_view path = line.substr(1, line.size() - 2);
  if (!StartsWithNoCase(path, Root) || (path.size() > Root.size() && path[Root.size()] != '\\'))
    return "a key not under HKEY_CURRENT_USER";
  path.remove_prefix(Root.size());
  key = &root;
  for (std::size_t depth = 1; !path.empty(); ++depth) {
    path.remove_prefix(1);
    const std::string_view name = path.substr(0, path.find('\\'));
    if (name.empty())
      return "an empty key name";
    if (depth > MaxKeyDepth) {
      static const std::string tooDeep =
          "a key more than " + std::to_string(MaxKeyDepth) + " levels deep";
      return tooDeep.c_str();
    }
    key = &SubKey(*key, name);
    path.remove_prefix(name.size());
  }
  return nullptr;
}

// @ (the default value) or a quoted name, then =; line moves past them.
TFault ReadValueName(std::string_view& line, std::string& name) {
  if (line.front() == '@')
    line.remove_prefix(1);
  else if (line.front() != '"' || !TakeQuoted(line, name))
    return "neither a key, a value nor a comment";
  line = TrimLeft(line);
  if (line.empty() || line.front() != '=')
    return "no = after the value name";
  line = TrimLeft(line.substr(1));
  return nullptr;
}

TFault ReadString(std::string_view line, THiveValue& value) {
  if (!TakeQuoted(line, value.Data) || !line.empty())
    return "a malformed quoted string";
  value.Type = REG_SZ;
  value.Data += '\0';
  return nullptr;
}

TFault ReadDword(std::string_view digits, THiveValue& value) {
  const std::optional<DWORD> number = ParseHexNumber(digits);
  if (!number)
    return "a dword that is not one to eight hex digits";
  value.Type = REG_DWORD;
  for (int shift = 0; shift < 32; shift += 8)
    value.Data += char(*number >> shift & 0xFF);
  return nullptr;
}

// hex:, or hex(type):, then bytes that may go on over lines ending in a backslash.
TFault ReadHex(std::string_view line, TLines& lines, THiveValue& value) {
  value.Type = REG_BINARY;
  if (!line.empty() && line.front() == '(') {
    const std::size_t close = line.find(')');
    const std::optional<DWORD> type =
        close == std::string_view::npos ? std::nullopt : ParseHexNumber(line.substr(1, close - 1));
    if (!type)
      return "a malformed hex(type)";
    value.Type = *type;
    line.remove_prefix(close + 1);
  }
  if (line.empty() || line.front() != ':')
    return "no : after hex";
  std::string list(line.substr(1));
  while (!list.empty() && list.back() == '\\') {
    list.pop_back();
    if (!lines.Advance())
      return "hex data that go on past the end";
    list += Trim(lines.Current());
  }
  if (!ParseBytes(list, value.Data))
    return "malformed hex bytes";
  return nullptr;
}

// The data after the =: a quoted string, a dword or hex bytes.
TFault ReadData(std::string_view line, TLines& lines, THiveValue& value) {
  if (!line.empty() && line.front() == '"')
    return ReadString(line, value);
  if (StartsWithNoCase(line, "dword:"))
    return ReadDword(line.substr(6), value);
  if (StartsWithNoCase(line, "hex"))
    return ReadHex(line.substr(3), lines, value);
  return "an unknown kind of value";
}

TFault ReadValueLine(std::string_view line, TLines& lines, THiveKey* key) {
  if (!key)
    return "a value before the first key";
  THiveValue value{{}, REG_NONE, {}};
  TFault fault = ReadValueName(line, value.Name);
  if (!fault)
    fault = ReadData(line, lines, value);
  // As an import does: a later line for the same value replaces the earlier one.
  if (!fault)
    key->SetValue(std::move(value));
  return fault;
}

// A scan of this many names costs less than their index.
constexpr std::size_t FewNames = 8;

thread_local std::size_t Comparisons = 0;

std::size_t NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u; // FNV-1a, of the names' ASCII lower case
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211u;
  return std::size_t(hash);
}

std::string_view NameOf(const THiveValue& value) {
  return value.Name;
}

std::string_view NameOf(const THiveKey& key) {
  return key.Name();
}

} // namespace

bool SameName(std::string_view a, std::string_view b) {
  ++Comparisons;
  return EqualsIgnoringAsciiCase(a, b);
}

std::size_t NameComparisons() {
  return Comparisons;
}

template <typename TNamed>
std::size_t TNameIndex::Find(const std::vector<TNamed>& items, std::string_view name) const {
  if (FSlots.empty()) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (SameName(NameOf(items[i]), name))
        return i;
    return npos;
  }
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
    if (FSlots[at] == 0)
      return npos;
    if (SameName(NameOf(items[FSlots[at] - 1]), name))
      return FSlots[at] - 1;
  }
}

template <typename TNamed> void TNameIndex::Added(const std::vector<TNamed>& items) {
  if (items.size() <= FewNames)
    return;
  // At most half full, so that a search ends soon at a free slot; grown fourfold, so that the
  // positions are placed anew seldom enough to cost a constant per item.
  if (2 * items.size() <= FSlots.size())
    return Place(items, items.size() - 1);
  FSlots.assign(std::bit_ceil(4 * items.size()), 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    Place(items, i);
}

template <typename TNamed>
void TNameIndex::Place(const std::vector<TNamed>& items, std::size_t position) {
  const std::size_t mask = FSlots.size() - 1;
  std::size_t at = NameHash(NameOf(items[position])) & mask;
  while (FSlots[at] != 0)
    at = (at + 1) & mask;
  FSlots[at] = position + 1;
}

THiveKey::THiveKey(std::string name, std::vector<THiveValue> values, std::vector<THiveKey> subKeys)
    : FName(std::move(name)), FValues(std::move(values)), FSubKeys(std::move(subKeys)) {
  // Indexed as if added one by one; only the last of them places all.
  if (!FValues.empty())
    FValueIndex.Added(FValues);
  if (!FSubKeys.empty())
    FSubKeyIndex.Added(FSubKeys);
}

bool IsValueName(std::string_view name) {
  return IsText(name);
}

bool IsKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && IsText(name);
}

THiveKey* THiveKey::FindSubKey(std::string_view name) {
  return const_cast<THiveKey*>(std::as_const(*this).FindSubKey(name));
}

const THiveKey* THiveKey::FindSubKey(std::string_view name) const {
  const std::size_t at = FSubKeyIndex.Find(FSubKeys, name);
  return at == TNameIndex::npos ? nullptr : &FSubKeys[at];
}

const THiveValue* THiveKey::FindValue(std::string_view name) const {
  const std::size_t at = FValueIndex.Find(FValues, name);
  return at == TNameIndex::npos ? nullptr : &FValues[at];
}

THiveKey& THiveKey::AddSubKey(std::string_view name) {
  FSubKeys.emplace_back(std::string(name));
  FSubKeyIndex.Added(FSubKeys);
  return FSubKeys.back();
}

void THiveKey::SetValue(THiveValue value) {
  const std::size_t at = FValueIndex.Find(FValues, value.Name);
  if (at != TNameIndex::npos) {
    FValues[at] = std::move(value);
    return;
  }
  FValues.push_back(std::move(value));
  FValueIndex.Added(FValues);
}

std::string FormatHive(const THiveKey& root) {
  std::string out(Header);
  out += '\n';
  std::string path(Root);
  AppendKey(out, root, path, true);
  return out;
}

std::optional<THiveKey> ParseHive(std::string_view text, std::string& error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  THiveKey root;
  THiveKey* key = nullptr;
  bool header = false;
  for (TLines lines(text); !lines.AtEnd(); lines.Advance()) {
    const std::string_view line = Trim(lines.Current());
    if (line.empty() || line.front() == ';')
      continue;
    TFault fault = nullptr;
    if (!header) {
      header = line == Header;
      fault = header ? nullptr : "no REGEDIT4 header";
    } else if (line.front() == '[') {
      fault = ReadKeyLine(line, root, key);
    } else {
      fault = ReadValueLine(line, lines, key);
    }
    if (fault) {
      error = "line " + std::to_string(lines.Number()) + ": " + fault;
      return std::nullopt;
    }
  }
  if (!header) {
    error = "no REGEDIT4 header";
    return std::nullopt;
  }
  return root;
}
