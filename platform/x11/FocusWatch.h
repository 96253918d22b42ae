// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <cstdint>
#include <functional>

// Watches the X keyboard focus so that a loss of activation to another program is known with the
// instant of the X server's FocusOut, rather than at Qt's own deferred notice (~100 ms later).
// The return is watched the same way: after a switch away and back quicker than that notice, Qt
// reports neither, and only the FocusIn says the program is active again.
class TFocusWatch : public QAbstractNativeEventFilter {
public:
  // Calls onLeft with the steady-clock instant (SteadyClockMs) of the FocusOut once the focus is
  // known to be with another program, onReturned when it has come to one of our windows. Does
  // nothing where the platform is not X11.
  TFocusWatch(std::function<void(std::int64_t instantMs)> onLeft, std::function<void()> onReturned);
  ~TFocusWatch() override;

  // Whether the platform is X11, where the watch works.
  bool Active() const { return FConnection != nullptr; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // How long a focus on no window may last before it counts as a loss: longer than any window
  // manager takes to pass the focus on when one of our windows closes, short enough that the user
  // sees the program take the reload while still looking at the page.
  static constexpr int ConfirmMs = 250;

private:
  enum class TOwner { Ours, OursClosing, Nobody, Other };
  TOwner OwnerOf(unsigned window) const;
  unsigned Focus() const;
  void Confirm();

  std::function<void(std::int64_t)> FOnLeft;
  std::function<void()> FOnReturned;
  struct xcb_connection_t* FConnection = nullptr;
  // A FocusOut to no window: a passing moment, or a native Wayland window under XWayland.
  QTimer FPending;
  std::int64_t FPendingSince = 0;
};
