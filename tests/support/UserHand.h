// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct xcb_connection_t;

// The user's hand on the X server, through XTest on a connection of its own: the pointer moved, a
// button clicked, a key typed, as real input that every client and the window manager see. Each
// press's instant is read on the given clock just before the press is sent; the server has had it
// by the end of the round trip that follows (RoundTripMs).
class TUserHand {
public:
  // now: the clock, in ms.
  explicit TUserHand(std::function<double()> now);
  ~TUserHand();
  TUserHand(const TUserHand&) = delete;
  TUserHand& operator=(const TUserHand&) = delete;

  bool Connected() const;
  // The pointer to a point of the root window.
  void Move(int x, int y);
  // The first button pressed, held for holdMs as a finger does, and released; the press's instant.
  double Click(int holdMs = 60);
  // The keys of the keysyms (X11's keysymdef.h), pressed in turn, held and released the other way
  // round (Alt+Tab: Alt_L, then Tab); the last press's instant, or a negative value where no key
  // of the keyboard map gives one of the keysyms.
  double Keys(const std::vector<std::uint32_t>& keysyms, int holdMs = 60);
  // The round trip after the last press: how long the server may have taken to have it.
  double RoundTripMs() const { return FRoundTripMs; }

private:
  double Press(std::uint8_t type, std::uint8_t detail);
  void Release(std::uint8_t type, std::uint8_t detail, int holdMs);
  int Keycode(std::uint32_t keysym);
  void Sync();

  xcb_connection_t* FConnection;
  std::function<double()> FNow;
  double FRoundTripMs = 0;
};
