// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

// Watches the X keyboard focus so that a loss of activation to another program is known within
// milliseconds of the X server's FocusOut, rather than after Qt's own deferred notice (~100 ms).
// The return is watched the same way: after a switch away and back quicker than that notice, Qt
// reports neither, and only the FocusIn says the program is active again.
class TFocusWatch : public QAbstractNativeEventFilter {
public:
  // Calls onLeft when the focus has landed on a window of another client, onReturned when it has
  // come to one of ours. Does nothing where the platform is not X11.
  TFocusWatch(std::function<void()> onLeft, std::function<void()> onReturned);
  ~TFocusWatch() override;

  // Whether the X focus is in one of our windows now. False where the platform is not X11.
  bool HasFocus() const;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  bool IsOurs(unsigned window) const;
  unsigned Focus() const;

  std::function<void()> FOnLeft;
  std::function<void()> FOnReturned;
  struct xcb_connection_t* FConnection = nullptr;
};
