// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>

// The window manager's frame around our top-level windows (title bar and borders), as the X
// server has it, in the screen's own pixels. Window managers differ in what they answer before a
// window is mapped and in how they read a requested position, so a placement is checked once the
// window is mapped and corrected there; what is read back is always the X server's own geometry.
// Without X11 (offscreen tests), a frame of no size around Qt's own geometry.
class TWindowFrame : public QAbstractNativeEventFilter {
public:
  TWindowFrame();
  ~TWindowFrame() override;

  // Title bar and borders. Before the window is mapped, the window manager is asked, briefly, and
  // failing an answer the frame of another window stands in for it.
  QMargins Extents(QWidget* window);
  // The outer frame on the screen: from the X server once the window is mapped, else where it was
  // last placed, else where Qt has it.
  QRect Geometry(QWidget* window);
  // Puts the outer frame's top-left corner at topLeft, or, where topLeft is not given, centres the
  // frame on the primary monitor; checked and corrected once the window manager has framed the
  // window. In the X server's coordinates, whose origin is the root window's.
  void Place(QWidget* window, std::optional<QPoint> topLeft);
  // Offers the window manager a window of fixed size: to move, to close and, where minimize is
  // set, to minimise; nothing to resize or maximise it with. Before the window is mapped, so that
  // a window manager that reads the offer only then (openbox, for its buttons) reads ours.
  void SetFixed(QWidget* window, bool minimize);
  // SetFixed, and the window manager asked at once for the frame it will give the window: for a
  // window made before its show, so that the answer comes while Qt shows it, and Extents then
  // waits for what is left of it, if anything.
  void Prepare(QWidget* window, bool minimize);

  // Takes the answers to the requests made at construction, once: the atoms; and asks whether the
  // window manager answers a request for a window's frame before its map. Called once the X server
  // has had time to answer (a form's layout built), else at the first need.
  void Resolve();

  // Gives the window the size in the screen's pixels that its size has at the scale of the
  // monitor it is on now: Qt draws it at a new monitor's scale and keeps its old size.
  void FitScale(QWidget* window);

  // The primary monitor in the X server's pixels and coordinates: RandR's primary monitor, else
  // its first, else the whole root window. Read anew at each pass of the event loop, as monitors
  // come and go without a notice to the program.
  QRect ScreenRect();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  struct TPlacement {
    QPointer<QWidget> Window;
    std::optional<QPoint> TopLeft; // none: centred
    int Corrections = 0;
    std::optional<QPoint> Asked;         // the client position last asked of the window manager
    QPoint Before;                       // where the client was when it was asked
    std::optional<QDeadlineTimer> Until; // from the map on: moves after it are the user's
    QRect Screen;                        // the primary monitor when it was placed
  };

  bool Mapped(unsigned window, bool viewable = false) const;
  bool Mapped(QWidget* window) const;
  std::optional<QMargins> ReadExtents(unsigned window) const;
  QMargins EstimatedExtents(unsigned window);
  // The outer rectangle of the window that the window manager put ours in, the child of the root
  // that holds it; none where ours is itself a child of the root.
  std::optional<QRect> FrameWindow(unsigned window) const;
  std::optional<QMargins> MappedExtents(unsigned window, QPoint client, QSize size) const;
  QPoint ClientOnScreen(unsigned window) const;
  // The outer frame, read where the window manager has the window framed and shown, and kept,
  // once the frame holds it, as the place it last had on the screen; none where the window is
  // out of its frame or in a hidden one (the frame is being made or taken down).
  std::optional<QRect> Remember(unsigned window, QSize client);
  static QPoint Target(std::optional<QPoint> topLeft, QSize frame, QRect screen);
  QSize ClientSize(QWidget* window) const;
  void Check(unsigned window, bool settled = false);
  // How long after the map a window manager that sets no extents is taken to be done, and how
  // long a busy one may take to frame the window before later moves are taken for the user's.
  static constexpr int SettleMs = 500;
  static constexpr int FramingMs = 3000;

  // Whether the window manager answers a request for a window's frame before its map.
  bool CanRequest();
  // Asks the window manager for the frame of a window that is not mapped yet, once.
  void Ask(QWidget* window);

  struct xcb_connection_t* FConnection = nullptr;
  unsigned FRoot = 0;
  std::array<unsigned, 5> FAtomRequests{};  // the sequence numbers of the atoms' requests
  std::optional<unsigned> FMonitorsRequest; // the monitors asked for at construction
  std::optional<QRect> FPrimary;            // the primary monitor, for this pass of the loop
  bool FResolved = false;
  unsigned FExtentsAtom = 0;
  unsigned FClientListAtom = 0;
  unsigned FRequestAtom = 0;
  unsigned FMotifAtom = 0;
  std::optional<unsigned> FSupportedRequest; // _NET_SUPPORTED, asked for by Resolve
  bool FCanRequest = false;
  std::optional<QMargins> FLastSeen; // the extents of the last window of ours that was framed
  std::map<unsigned, TPlacement> FPending;
  std::map<unsigned, QMargins> FKnown;
  std::map<unsigned, QRect> FFramed; // the frame each window last stood in, framed and shown
  std::map<unsigned, QDeadlineTimer> FAsked; // windows asked for before their map, till when
  std::map<unsigned, QMargins> FGuessed;     // the frame handed out for a window, for want of one
  std::map<unsigned, bool> FFixed;           // fixed windows, and whether they offer to minimise
  void WriteFixed(unsigned window, bool minimize, bool unlessSo);
};
