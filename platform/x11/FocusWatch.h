// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/x11/PressWatch.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <cstdint>
#include <functional>

// Watches the X keyboard focus so that a loss of activation to another program is known with the
// instant of the X server's FocusOut, rather than at Qt's own deferred notice (~100 ms later).
// The return is watched the same way: after a switch away and back quicker than that notice, Qt
// reports neither, and only the FocusIn says the program is active again.
//
// Where a loss is awaited (AwaitPress), its instant is the user's press instead: the focus leaves
// without one where it follows the pointer, where another window takes it by itself and at a
// window manager's key, long before the user reloads the page.
class TFocusWatch : public QAbstractNativeEventFilter {
public:
  // Calls onLeft with the steady-clock instant (SteadyClockMs) of the FocusOut once the focus is
  // known to be with another program, onReturned when it has come to one of our windows. Does
  // nothing where the platform is not X11.
  TFocusWatch(std::function<void(std::int64_t instantMs)> onLeft, std::function<void()> onReturned);
  ~TFocusWatch() override;

  // Whether the platform is X11, where the watch works.
  bool Active() const { return FConnection != nullptr; }

  // Until the next loss has been reported, its instant is the press that made it: the user's press
  // that moved the focus to the other program's window; or, where the focus left without one, the
  // user's next press (a button, a key) outside our windows, which the report then waits for. The
  // focus back on our windows before such a press was no loss. Where no press can be seen (an X
  // server without X Input 2; the focus on no X window, as under XWayland while a native Wayland
  // window has it) the FocusOut stays the instant. The presses are watched only meanwhile.
  void AwaitPress();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // How long a focus on no window may last before it counts as a loss: longer than any window
  // manager takes to pass the focus on when one of our windows closes, short enough that the user
  // sees the program take the reload while still looking at the page.
  static constexpr int ConfirmMs = 250;
  // How long after a press on a window the focus may come to it and still have been moved by the
  // press: a window manager passes it on within milliseconds, a loaded one within a few hundred.
  static constexpr int PressMovesFocusMs = 1000;

private:
  enum class TOwner { Ours, OursClosing, Nobody, Other };
  TOwner OwnerOf(unsigned window) const;
  unsigned Focus() const;
  unsigned Root() const;
  unsigned TopLevel(unsigned window) const;
  unsigned TopLevelUnderPointer() const;
  bool IsOurTopLevel(unsigned topLevel) const;
  bool SeesPressesOn(unsigned window) const;
  void FocusLeft(std::int64_t instant);
  void Pressed(const TPressWatch::TPress& press);
  void Confirm();
  void Report(std::int64_t instant);

  std::function<void(std::int64_t)> FOnLeft;
  std::function<void()> FOnReturned;
  struct xcb_connection_t* FConnection = nullptr;
  // A FocusOut to no window: a passing moment, or a native Wayland window under XWayland.
  QTimer FPending;
  std::int64_t FPendingSince = 0;

  TPressWatch FPresses;
  bool FFocusOurs = false;
  // The user's last press outside our windows since the focus was last ours, and the top-level
  // window it was on.
  struct TPress {
    bool Seen = false;
    std::int64_t At = 0;
    unsigned TopLevel = 0;
  } FLastPress;
  // The focus left for another program's window without a press: the next one is the instant.
  bool FAwaitingPress = false;
};
