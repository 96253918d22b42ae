// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bitset>
#include <cstdint>

struct xcb_connection_t;

// The user's presses anywhere on the display, from X Input 2's raw events on the root window,
// which the X server sends to any client that asks, whichever window the press goes to. Asked for
// only while a caller needs them. Nothing of a press is kept but that it happened: which button or
// key is read only to leave out the wheel's turns and the modifier keys (the Ctrl of Ctrl+R), and
// is then forgotten.
class TPressWatch {
public:
  enum class TKind { None, Button, Key };
  struct TPress {
    TKind Kind = TKind::None;
    // How long before now the X server had it, on this machine's clock: what the event took to
    // come through a busy server and program. 0 where the server's clock is not this machine's
    // (a remote display).
    std::int64_t AgeMs = 0;
  };

  explicit TPressWatch(xcb_connection_t* connection);

  // Asks for the raw presses; false where the X server cannot give them (no X Input 2).
  bool Start();
  // Asks for them no more.
  void Stop();
  bool Watching() const { return FWatching; }

  // Whether the event (an xcb_generic_event_t) is a raw event of X Input, which only this watch
  // asks for.
  bool IsRaw(const void* event) const;
  // The press the event reports: of kind None for any other event, a wheel's turn, a modifier key,
  // a key's repeat, or while not watching.
  TPress PressOf(const void* event) const;

private:
  bool Select(std::uint32_t mask);

  xcb_connection_t* FConnection;
  std::uint8_t FOpcode = 0; // X Input's major opcode, from the first start; 0 without it
  bool FWatching = false;
  std::bitset<256> FModifiers; // keycodes of the modifier keys, read at each start
};
