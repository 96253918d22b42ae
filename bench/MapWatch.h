// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Watches the X server's top-level windows on a connection of its own: which process each client
// window belongs to (_NET_WM_PID), the frame the window manager puts around it, and when that
// frame is mapped or moved. Event-driven: every instant is the arrival of the X event that
// reports it, not a poll.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <sys/types.h>

struct TMappedWindow {
  xcb_window_t Client = 0;
  xcb_window_t Frame = 0;
  int X = 0, Y = 0, Width = 0, Height = 0; // the frame, on the screen
  double CreatedAt = 0; // MonoMs of the event that told the client window was made
  double FramedAt = 0;  // MonoMs of the event that first mapped its frame
  double SettledAt = 0; // MonoMs of the event that last mapped, moved or resized the frame
};

class TMapWatch {
public:
  TMapWatch(); // on $DISPLAY
  ~TMapWatch();
  TMapWatch(const TMapWatch&) = delete;
  TMapWatch& operator=(const TMapWatch&) = delete;

  bool Connected() const { return FConnection && !xcb_connection_has_error(FConnection); }

  // Waits until a window of pid is framed and mapped and its frame has stayed as it is for
  // quietMs; nullopt when that has not happened after timeoutMs. onEvents is called with the
  // arrival time of each batch of events, as soon as they are read.
  std::optional<TMappedWindow> WaitMapped(pid_t pid, double quietMs, double timeoutMs,
                                          const std::function<void(double at)>& onEvents = {});

  // Asks the window manager to close a client window, as a title bar's close button does
  // (_NET_CLOSE_WINDOW); returns the MonoMs at which the request was sent.
  double Close(xcb_window_t client);
  // Waits until a frame is unmapped or destroyed; the MonoMs of the event that told it, or nullopt
  // after timeoutMs.
  std::optional<double> WaitGone(xcb_window_t frame, double timeoutMs);

  // Takes in the events that have arrived, so that an old one is not read as new later.
  void Drain() { ReadEvents(0); }

  // Reads back a rectangle of a window's contents, as the X server holds them.
  std::vector<std::uint8_t> Pixels(xcb_window_t window, int x, int y, int width, int height);

private:
  struct TTopLevel {
    pid_t Pid = 0;
    xcb_window_t Parent = 0; // the frame, once the window manager has reparented the window
    bool Mapped = false;
    int X = 0, Y = 0, Width = 0, Height = 0;
    double ChangedAt = 0;
    double CreatedAt = 0;
    double MappedAt = 0; // the first map
  };

  // Returns the arrival time of what was read, 0 when nothing came.
  double ReadEvents(int waitMs);
  void Handle(const xcb_generic_event_t* event, double at);
  pid_t PidOf(xcb_window_t window);
  std::optional<TMappedWindow> Framed(pid_t pid) const;

  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
  xcb_atom_t FPidAtom = 0;
  std::map<xcb_window_t, TTopLevel> FWindows; // every window created on the root since the start
};
