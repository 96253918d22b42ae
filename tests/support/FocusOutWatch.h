// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <thread>

struct xcb_connection_t;

// The X server's FocusOut of one window as another client sees it, on a connection and a thread
// of its own: the instant a program's deactivation is measured against.
class TFocusOutWatch {
public:
  // now: the clock the instant is read on, in ms.
  TFocusOutWatch(unsigned window, std::function<double()> now);
  ~TFocusOutWatch();
  TFocusOutWatch(const TFocusOutWatch&) = delete;
  TFocusOutWatch& operator=(const TFocusOutWatch&) = delete;

  // The instant of the first FocusOut since the last Arm, or 0 while none came.
  double FirstOut() const { return FFirstOut; }
  void Arm() { FFirstOut = 0; }

private:
  xcb_connection_t* FConnection;
  std::function<double()> FNow;
  std::atomic<double> FFirstOut{0};
  std::thread FThread;
};
