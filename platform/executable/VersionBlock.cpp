// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/VersionBlock.h"

#include "platform/base/Ascii.h"
#include "platform/base/LittleEndian.h"
#include "platform/executable/Utf16.h"

#include <algorithm>

namespace {

// A node of a block: wLength, wValueLength, wType, a NUL-terminated UTF-16 key, padding to 32
// bits, the value, padding, then the children up to End. Offsets count from the block's start,
// which is where the format's 32-bit alignment is measured from.
struct TNode {
  std::size_t End;
  std::size_t KeyOffset, KeyBytes;
  std::size_t ValueOffset, ValueBytes;
  bool Text;
  std::size_t ChildrenOffset;
};

// The node at offset, which must end by limit (at most the block's size).
std::optional<TNode> ReadNode(std::span<const std::uint8_t> block, std::size_t offset,
                              std::size_t limit) {
  if (offset > limit || limit - offset < 6)
    return std::nullopt;
  const std::uint8_t* p = block.data() + offset;
  const std::size_t length = Le16(p);
  if (length > limit - offset)
    return std::nullopt;
  TNode node{};
  node.End = offset + length;
  node.Text = Le16(p + 4) == 1;
  node.KeyOffset = offset + 6;
  std::size_t i = node.KeyOffset;
  while (i + 2 <= node.End && Le16(block.data() + i) != 0)
    i += 2;
  // A key without its NUL inside the node; this also makes every node at least 8 bytes long.
  if (i + 2 > node.End)
    return std::nullopt;
  node.KeyBytes = i - node.KeyOffset;
  // wValueLength counts UTF-16 units for a text value and bytes for a binary one.
  node.ValueOffset = Align4(i + 2);
  node.ValueBytes = std::size_t(Le16(p + 2)) * (node.Text ? 2 : 1);
  if (node.ValueBytes > 0 &&
      (node.ValueOffset > node.End || node.ValueBytes > node.End - node.ValueOffset))
    return std::nullopt;
  node.ChildrenOffset = std::min(Align4(node.ValueOffset + node.ValueBytes), node.End);
  return node;
}

std::string KeyOf(std::span<const std::uint8_t> block, const TNode& node) {
  return Utf16ToUtf8(block.subspan(node.KeyOffset, node.KeyBytes));
}

std::optional<TNode> ReadRoot(std::span<const std::uint8_t> block) {
  auto root = ReadNode(block, 0, block.size());
  if (!root || KeyOf(block, *root) != "VS_VERSION_INFO")
    return std::nullopt;
  return root;
}

// Each child takes at least 8 bytes of its parent, so the walk ends within the parent.
std::optional<TNode> FindChild(std::span<const std::uint8_t> block, const TNode& parent,
                               std::string_view key) {
  for (std::size_t at = parent.ChildrenOffset; at < parent.End;) {
    const auto child = ReadNode(block, at, parent.End);
    if (!child)
      return std::nullopt;
    if (EqualsIgnoringAsciiCase(KeyOf(block, *child), key))
      return child;
    at = Align4(child->End);
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> VerQueryValue(std::span<const std::uint8_t> block,
                                         std::string_view subBlock) {
  auto node = ReadRoot(block);
  // Empty components count for nothing, so "\" is the root and "a\\b" is "a\b".
  for (std::size_t at = 0; node && at <= subBlock.size();) {
    const std::size_t end = std::min(subBlock.find('\\', at), subBlock.size());
    if (end > at)
      node = FindChild(block, *node, subBlock.substr(at, end - at));
    at = end + 1;
  }
  if (!node)
    return std::nullopt;
  if (node->ValueBytes == 0)
    return std::string();
  const auto value = block.subspan(node->ValueOffset, node->ValueBytes);
  if (node->Text)
    return Utf16ToUtf8(value);
  return std::string(value.begin(), value.end());
}

std::uint32_t VersionBlockSize(std::span<const std::uint8_t> data) {
  const auto root = ReadRoot(data);
  return root ? std::uint32_t(root->End) : 0;
}
