// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/WindowFrame.h"

#include "platform/base/StartMarks.h"
#include "platform/x11/FrameProbe.h"
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <xcb/randr.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Xcb::Reply;

// The names of the atoms, in the order of the requests for them.
constexpr std::array<const char*, 5> AtomNames = {"_NET_FRAME_EXTENTS", "_NET_CLIENT_LIST",
                                                  "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED",
                                                  "_MOTIF_WM_HINTS"};

// How much of the root's _NET_SUPPORTED is read, in atoms: window managers list a few hundred.
constexpr std::uint32_t SupportedLength = 4096;
// How many of the other programs' windows are asked for their frames; the first that says serves.
constexpr std::uint32_t ClientsAsked = 64;
// The four frame extents: left, right, top, bottom.
constexpr std::uint32_t ExtentsLength = 4;
// A window manager that answers a request for the frame extents does so within a few
// milliseconds; one that lists the request but never answers must not hold the window back.
constexpr int ExtentsAnswerMs = 10;
// How often the property is read meanwhile.
constexpr unsigned long ExtentsPollUs = 200;
// A placement is corrected at most this often: the second allows for a window manager that reads
// the first otherwise (see Check).
constexpr int MaxCorrections = 2;

bool Supports(xcb_connection_t* c, unsigned request, xcb_atom_t feature) {
  auto reply = Reply(xcb_get_property_reply(c, {request}, nullptr));
  if (!reply || reply->format != 32)
    return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int n = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
  return std::find(atoms, atoms + n, feature) != atoms + n;
}

// Extents in the screen's pixels to Qt's, and back.
QPoint Scaled(QPoint p, qreal factor) {
  return QPoint(qRound(p.x() * factor), qRound(p.y() * factor));
}

} // namespace

TWindowFrame::TWindowFrame() {
  FConnection = Xcb::Connection();
  if (!FConnection)
    return;
  FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  // Asked for together, and answered while the forms are built: the X server's first answer after
  // Qt's own start-up can take a millisecond or more, which would hold the first window back.
  for (std::size_t i = 0; i < AtomNames.size(); ++i)
    FAtomRequests[i] =
        xcb_intern_atom(FConnection, 0, std::uint16_t(std::strlen(AtomNames[i])), AtomNames[i])
            .sequence;
  // Qt has asked for RandR's version already: what the extension can do is known without a trip.
  if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(FConnection, &xcb_randr_id);
      randr && randr->present)
    FMonitorsRequest = xcb_randr_get_monitors(FConnection, FRoot, 1).sequence;
  xcb_flush(FConnection);
  FrameProbe::Ask();
  qApp->installNativeEventFilter(this);
}

TWindowFrame::~TWindowFrame() {
  FrameProbe::End();
  if (!FConnection)
    return;
  qApp->removeNativeEventFilter(this);
  if (!FResolved)
    for (const unsigned request : FAtomRequests)
      xcb_discard_reply(FConnection, request);
  if (FMonitorsRequest)
    xcb_discard_reply(FConnection, *FMonitorsRequest);
  if (FSupportedRequest)
    xcb_discard_reply(FConnection, *FSupportedRequest);
}

void TWindowFrame::Resolve() {
  if (!FConnection || FResolved)
    return;
  FResolved = true;
  std::array<xcb_atom_t, AtomNames.size()> atoms{};
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (auto reply = Reply(xcb_intern_atom_reply(FConnection, {FAtomRequests[i]}, nullptr)))
      atoms[i] = reply->atom;
  FExtentsAtom = atoms[0];
  FClientListAtom = atoms[1];
  FRequestAtom = atoms[2];
  FMotifAtom = atoms[4];
  // Read when first needed: a window manager lists a few hundred atoms.
  FSupportedRequest =
      xcb_get_property(FConnection, 0, FRoot, atoms[3], XCB_ATOM_ATOM, 0, SupportedLength).sequence;
  xcb_flush(FConnection);
}

bool TWindowFrame::CanRequest() {
  Resolve();
  if (FSupportedRequest) {
    FCanRequest = Supports(FConnection, *FSupportedRequest, FRequestAtom);
    FSupportedRequest.reset();
  }
  return FCanRequest;
}

void TWindowFrame::Ask(QWidget* window) {
  Resolve();
  const auto id = xcb_window_t(window->winId());
  // Sent without waiting to learn whether the window manager answers it (CanRequest): one that
  // does not ignores it, and the answer is only waited for where it does.
  if (FAsked.count(id) || !FRequestAtom || Mapped(window))
    return;
  Xcb::RequestFrameExtents(FConnection, FRoot, id, FRequestAtom);
  FAsked[id] = QDeadlineTimer(ExtentsAnswerMs);
}

void TWindowFrame::Prepare(QWidget* window, bool minimize) {
  SetFixed(window, minimize);
  if (FConnection && window->windowHandle())
    Ask(window);
}

void TWindowFrame::SetFixed(QWidget* window, bool minimize) {
  if (!FConnection || !window->windowHandle())
    return;
  Resolve();
  const auto id = xcb_window_t(window->winId());
  FFixed[id] = minimize;
  WriteFixed(id, minimize, false);
}

void TWindowFrame::FitScale(QWidget* window) {
  if (!FConnection || !window->windowHandle())
    return;
  const QSize size = ClientSize(window);
  const std::uint32_t wh[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
  xcb_configure_window(FConnection, xcb_window_t(window->winId()),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
  xcb_flush(FConnection);
}

void TWindowFrame::WriteFixed(unsigned window, bool minimize, bool unlessSo) {
  // Qt offers every window to be resized, and writes its offer anew whenever the window's flags
  // change (a window kept above, or no longer): ours goes after each of Qt's.
  const auto hints = Xcb::FixedMotifHints(minimize);
  if (unlessSo) {
    auto reply =
        Reply(xcb_get_property_reply(FConnection,
                                     xcb_get_property(FConnection, 0, window, FMotifAtom,
                                                      FMotifAtom, 0, std::uint32_t(hints.size())),
                                     nullptr));
    if (reply && reply->format == 32 &&
        xcb_get_property_value_length(reply.get()) == int(sizeof hints) &&
        std::memcmp(xcb_get_property_value(reply.get()), hints.data(), sizeof hints) == 0)
      return;
  }
  xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, FMotifAtom, FMotifAtom, 32,
                      std::uint32_t(hints.size()), hints.data());
  xcb_flush(FConnection);
}

QRect TWindowFrame::ScreenRect() {
  if (!FConnection) {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? QRect(QPoint(0, 0), s->geometry().size() * s->devicePixelRatio()) : QRect();
  }
  if (FPrimary)
    return *FPrimary;
  const xcb_randr_get_monitors_cookie_t cookie{
      FMonitorsRequest ? *FMonitorsRequest
                       : xcb_randr_get_monitors(FConnection, FRoot, 1).sequence};
  FMonitorsRequest.reset();
  // A server without RandR 1.5 answers with an error, and the root window stands for the screen.
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
  QRect primary(0, 0, root->width_in_pixels, root->height_in_pixels);
  if (auto reply = Reply(xcb_randr_get_monitors_reply(FConnection, cookie, nullptr))) {
    bool first = true;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      if (first || it.data->primary)
        primary = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
      if (it.data->primary)
        break;
      first = false;
    }
  }
  StartMark("screen");
  // Within one handler (a show reads the height, then the width, then places) one reading serves.
  FPrimary = primary;
  QTimer::singleShot(0, qApp, [this] { FPrimary.reset(); });
  return primary;
}

bool TWindowFrame::Mapped(unsigned window, bool viewable) const {
  auto reply = Reply(xcb_get_window_attributes_reply(
      FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
  // Unviewable: mapped, in a frame that the window manager has yet to map.
  if (!reply)
    return false;
  return viewable ? reply->map_state == XCB_MAP_STATE_VIEWABLE
                  : reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool TWindowFrame::Mapped(QWidget* window) const {
  // Qt maps a window only when it is shown, and the X server takes our requests in their order:
  // one that Qt has not shown, or has hidden since, is unmapped without asking.
  const QWindow* handle = window->windowHandle();
  return handle && handle->isVisible() && Mapped(xcb_window_t(window->winId()));
}

std::optional<QMargins> TWindowFrame::ReadExtents(unsigned window) const {
  auto reply = Reply(xcb_get_property_reply(
      FConnection,
      xcb_get_property(FConnection, 0, window, FExtentsAtom, XCB_ATOM_CARDINAL, 0, ExtentsLength),
      nullptr));
  if (!reply || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) != int(ExtentsLength * sizeof(std::uint32_t)))
    return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
}

std::optional<QRect> TWindowFrame::FrameWindow(unsigned window) const {
  xcb_window_t top = window;
  for (;;) {
    auto tree = Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, top), nullptr));
    if (!tree)
      return std::nullopt;
    if (tree->parent == FRoot || tree->parent == XCB_NONE)
      break;
    top = tree->parent;
  }
  if (top == window)
    return std::nullopt;
  auto frame =
      Reply(xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, top), nullptr));
  if (!frame)
    return std::nullopt;
  // Its X border too (fluxbox's has one, and counts it in the extents).
  const int border = 2 * frame->border_width;
  return QRect(frame->x, frame->y, frame->width + border, frame->height + border);
}

std::optional<QMargins> TWindowFrame::MappedExtents(unsigned window, QPoint client,
                                                    QSize size) const {
  if (const auto extents = ReadExtents(window))
    return extents;
  // A window manager that does not say (i3): the frame window it put ours in.
  const auto frame = FrameWindow(window);
  if (!frame)
    return std::nullopt;
  const QMargins m(client.x() - frame->x(), client.y() - frame->y(),
                   frame->x() + frame->width() - client.x() - size.width(),
                   frame->y() + frame->height() - client.y() - size.height());
  // A frame that does not hold the window yet is still being made.
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
    return std::nullopt;
  return m;
}

QMargins TWindowFrame::EstimatedExtents(unsigned window) {
  if (FLastSeen)
    return *FLastSeen;
  // The window manager frames its windows alike: another program's window tells what ours will
  // get, where the window manager would not say.
  auto list = Reply(xcb_get_property_reply(
      FConnection,
      xcb_get_property(FConnection, 0, FRoot, FClientListAtom, XCB_ATOM_WINDOW, 0, ClientsAsked),
      nullptr));
  if (!list || list->format != 32)
    return {};
  const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  const int n = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
  for (int i = 0; i < n; ++i)
    if (clients[i] != window)
      if (const auto extents = ReadExtents(clients[i]))
        return *extents;
  return {};
}

QMargins TWindowFrame::Extents(QWidget* window) {
  if (!FConnection)
    return {};
  Resolve();
  const auto id = xcb_window_t(window->winId());
  if (const auto known = FKnown.find(id); known != FKnown.end())
    return known->second;
  const auto fixed = FFixed.find(id);
  const bool likeTheProbe = fixed != FFixed.end() && fixed->second;
  if (const auto extents = ReadExtents(id)) {
    if (likeTheProbe)
      FrameProbe::End();
    FKnown[id] = *extents;
    return *extents;
  }
  Ask(window);
  // A window of the stand-in's kind takes the frame that the window manager said it would give
  // that one, as a guess: checked once the window is mapped, as any guess is.
  if (likeTheProbe)
    if (const auto probe = FrameProbe::Answer()) {
      FKnown[id] = FGuessed[id] = *probe;
      return *probe;
    }
  // The answer, for as long as it is awaited since the request.
  if (const auto asked = FAsked.find(id); asked != FAsked.end() && CanRequest()) {
    while (!asked->second.hasExpired()) {
      if (const auto extents = ReadExtents(id)) {
        FKnown[id] = *extents;
        return *extents;
      }
      QThread::usleep(ExtentsPollUs);
    }
  }
  const QMargins guess = EstimatedExtents(id);
  FGuessed[id] = guess;
  return guess;
}

QSize TWindowFrame::ClientSize(QWidget* window) const {
  const qreal ratio = window->devicePixelRatioF();
  return QSize(qRound(window->width() * ratio), qRound(window->height() * ratio));
}

QPoint TWindowFrame::ClientOnScreen(unsigned window) const {
  auto reply = Reply(xcb_translate_coordinates_reply(
      FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), nullptr));
  return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

QRect TWindowFrame::Geometry(QWidget* window) {
  if (!FConnection || !window->windowHandle())
    return QRect(window->pos(), window->size());
  Resolve();
  const auto id = xcb_window_t(window->winId());
  const QSize client = ClientSize(window);
  if (xcb_connection_has_error(FConnection)) {
    // The X server is gone: the client where Qt last heard it was, in the frame it had.
    const auto known = FKnown.find(id);
    const QMargins m = known != FKnown.end() ? known->second : QMargins();
    const QPoint at = Scaled(window->geometry().topLeft(), window->devicePixelRatioF());
    return QRect(at - QPoint(m.left(), m.top()),
                 client.grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom())));
  }
  if (Mapped(window)) {
    if (const auto framed = Remember(id, client))
      return *framed;
    // Seen framed, and now out of its frame or in a hidden one: the window manager is taking the
    // frame down (a logout ends it too), and moves the window as it goes. Its place is the one it
    // last had on the screen.
    if (const auto last = FFramed.find(id); last != FFramed.end())
      return last->second;
    const QPoint at = ClientOnScreen(id);
    const std::optional<QMargins> extents = MappedExtents(id, at, client);
    const QMargins m = extents.value_or(QMargins());
    if (extents)
      FKnown[id] = m;
    return QRect(at - QPoint(m.left(), m.top()),
                 client.grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom())));
  }
  const QMargins m = Extents(window);
  const QSize size = client.grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom()));
  if (const auto pending = FPending.find(id); pending != FPending.end())
    return QRect(Target(pending->second.TopLeft, size, pending->second.Screen), size);
  return QRect(Scaled(window->pos(), window->devicePixelRatioF()), size);
}

std::optional<QRect> TWindowFrame::Remember(unsigned window, QSize client) {
  if (!Mapped(window, true))
    return std::nullopt;
  const auto holder = FrameWindow(window);
  if (!holder)
    return std::nullopt;
  const QPoint at = ClientOnScreen(window);
  const auto extents = MappedExtents(window, at, client);
  if (!extents)
    return std::nullopt;
  const QMargins m = *extents;
  FKnown[window] = m;
  const QRect frame(at - QPoint(m.left(), m.top()),
                    client.grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom())));
  if (holder->contains(frame))
    FFramed[window] = frame;
  return frame;
}

QPoint TWindowFrame::Target(std::optional<QPoint> topLeft, QSize frame, QRect screen) {
  if (topLeft)
    return *topLeft;
  return screen.topLeft() + QPoint(std::max(0, (screen.width() - frame.width()) / 2),
                                   std::max(0, (screen.height() - frame.height()) / 2));
}

void TWindowFrame::Place(QWidget* window, std::optional<QPoint> topLeft) {
  const QRect screen = ScreenRect();
  if (!FConnection || !window->windowHandle()) {
    window->move(Target(topLeft, window->size(), screen));
    return;
  }
  Resolve();
  const auto id = xcb_window_t(window->winId());
  FFramed.erase(id);
  // The centre of the screen for a frame we could only guess is taken as the centre: the window
  // manager's real frame decides it once the window is mapped.
  if (const auto guess = FGuessed.find(id); topLeft && guess != FGuessed.end() && !Mapped(window)) {
    const QMargins m = guess->second;
    const QSize size =
        ClientSize(window).grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom()));
    if (*topLeft == Target(std::nullopt, size, screen))
      topLeft.reset();
  }
  FPending[id] = TPlacement{window, topLeft, 0, std::nullopt, QPoint(), std::nullopt, screen};
  if (Mapped(window)) {
    FPending[id].Until = QDeadlineTimer(FramingMs);
    Check(id);
    return;
  }
  // Before the map: ask for the client area where it goes inside the frame that the window
  // manager is expected to give; the check after the map mends what it did otherwise.
  const QMargins m = Extents(window);
  StartMark("extents");
  const QSize client = ClientSize(window);
  const QPoint target =
      Target(FPending[id].TopLeft,
             client.grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom())), screen);
  const qreal ratio = window->devicePixelRatioF();
  window->setGeometry(QRect(Scaled(target + QPoint(m.left(), m.top()), 1 / ratio), window->size()));
}

void TWindowFrame::Check(unsigned window, bool settled) {
  const auto found = FPending.find(window);
  if (found == FPending.end())
    return;
  TPlacement& p = found->second;
  if (!p.Window || (p.Until && p.Until->hasExpired())) {
    FPending.erase(found);
    return;
  }
  if (!p.Until || !Mapped(window))
    return;
  // Until the window manager has framed the window and shown the frame, what the X server says is
  // still its work in progress; a window manager that never says is given a moment.
  const QPoint client = ClientOnScreen(window);
  const std::optional<QMargins> extents = MappedExtents(window, client, ClientSize(p.Window));
  if (!settled && (!extents || !Mapped(window, true)))
    return;
  // A frame window that does not hold the frame of these extents has yet to be put in its place:
  // kwin_wayland maps a new frame and sets its extents before it moves it there from 0,0.
  if (!settled)
    if (const auto holder = FrameWindow(window);
        holder && !holder->contains(QRect(client, ClientSize(p.Window)).marginsAdded(*extents)))
      return;
  // After a correction, only a move says the window manager has dealt with it.
  if (!settled && p.Asked && client == p.Before)
    return;
  const QMargins m = extents.value_or(QMargins());
  FKnown[window] = m;
  FLastSeen = m;
  Remember(window, ClientSize(p.Window));
  const QSize size =
      ClientSize(p.Window).grownBy(QMargins(0, 0, m.left() + m.right(), m.top() + m.bottom()));
  const QPoint target = Target(p.TopLeft, size, p.Screen);
  const QPoint frame = client - QPoint(m.left(), m.top());
  // A window manager that left the window where it was has not taken the last request (a busy
  // one may drop a request that comes while it is still managing the window): it is asked again,
  // until the framing time is out.
  const bool moved = !p.Asked || client != p.Before;
  if (frame == target || (moved && p.Corrections >= MaxCorrections)) {
    FPending.erase(found);
    return;
  }
  // Ask for the client area where it must go. A window manager that reads the request otherwise
  // (as the frame's place, say) shows by how much; the second request allows for it.
  QPoint ask = target + QPoint(m.left(), m.top());
  if (p.Asked)
    ask = moved ? ask - (client - *p.Asked) : *p.Asked;
  p.Asked = ask;
  p.Before = client;
  if (moved)
    ++p.Corrections;
  QTimer::singleShot(SettleMs, qApp, [this, window] { Check(window, true); });
  const std::uint32_t xy[] = {std::uint32_t(ask.x()), std::uint32_t(ask.y())};
  xcb_configure_window(FConnection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  xcb_flush(FConnection);
}

bool TWindowFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t")
    return false;
  Resolve();
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (event->response_type == (XCB_CONFIGURE_NOTIFY | Xcb::SentEvent)) {
    // A window manager's own notice of where it put a framed window may be wrong (icewm's is, by
    // the title bar): Qt is to hear what the X server says.
    auto* notice = static_cast<xcb_configure_notify_event_t*>(message);
    if (notice->event == notice->window) {
      const QPoint real = ClientOnScreen(notice->window);
      notice->x = std::int16_t(real.x());
      notice->y = std::int16_t(real.y());
    }
  }
  if (Xcb::EventType(*event) == XCB_CONFIGURE_NOTIFY) {
    // Each move of a framed window, the user's too: what a close reads once the window manager
    // has begun to take the frame down.
    const auto* notice = static_cast<const xcb_configure_notify_event_t*>(message);
    if (notice->event == notice->window && FFramed.count(notice->window))
      Remember(notice->window, QSize(notice->width, notice->height));
  }
  if (Xcb::EventType(*event) == XCB_PROPERTY_NOTIFY) {
    const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
    if (const auto fixed = FFixed.find(e->window);
        fixed != FFixed.end() && e->atom == FMotifAtom && e->state == XCB_PROPERTY_NEW_VALUE)
      WriteFixed(e->window, fixed->second, true);
  }
  if (FPending.empty())
    return false;
  switch (Xcb::EventType(*event)) {
  case XCB_MAP_NOTIFY: {
    const auto window = static_cast<const xcb_map_notify_event_t*>(message)->window;
    if (const auto p = FPending.find(window); p != FPending.end()) {
      p->second.Until = QDeadlineTimer(FramingMs);
      Check(window);
      QTimer::singleShot(SettleMs, qApp, [this, window] { Check(window, true); });
    }
    break;
  }
  case XCB_CONFIGURE_NOTIFY: {
    const auto window = static_cast<const xcb_configure_notify_event_t*>(message)->window;
    if (const auto p = FPending.find(window); p != FPending.end() && p->second.Until)
      Check(window);
    break;
  }
  case XCB_PROPERTY_NOTIFY: {
    const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
    if (e->atom == FExtentsAtom)
      if (const auto p = FPending.find(e->window); p != FPending.end() && p->second.Until)
        Check(e->window);
    break;
  }
  case XCB_UNMAP_NOTIFY: {
    // Hidden once framed: a new show places it anew.
    const auto window = static_cast<const xcb_unmap_notify_event_t*>(message)->window;
    if (const auto p = FPending.find(window); p != FPending.end() && p->second.Until)
      FPending.erase(p);
    break;
  }
  default:
    break;
  }
  return false;
}
