// SPDX-License-Identifier: GPL-3.0-or-later
// A window manager of the tests' own, that frames a new window the way kwin_wayland does now and
// then: it maps the frame and sets the window's _NET_FRAME_EXTENTS while the frame is still one
// pixel at 0,0, and puts the frame in its place only later, PlaceMs after the map here, where
// kwin_wayland takes a millisecond or so. A move the window asks for meanwhile is made after that
// place, AnswerMs later. A requested position is the client area's, as kwin_wayland reads it.
// It does no more than the position test needs: it lists its windows, moves them when asked, and
// closes them on _NET_CLOSE_WINDOW. A window that covers the screen gets no frame borders, as a
// browser shown full screen, so that no other window tells the program the extents.

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
// Time for the program to see the frame at 0,0, and well short of the half second after which it
// takes a window manager that does not say to be done.
constexpr auto PlaceMs = std::chrono::milliseconds(200);
// Counted from the pass of the loop that places the frame, so a waiting move is made some 250 ms
// after the map.
constexpr auto AnswerMs = std::chrono::milliseconds(50);

// In the order in which _NET_FRAME_EXTENTS lists them, so Framed has a top of 24 and 4 on the
// other sides.
struct TExtents {
  int Left, Right, Top, Bottom;
};
constexpr TExtents Framed{4, 4, 24, 4};
constexpr TExtents Unframed{0, 0, 0, 0};

// X and Y stay the client area's place on the screen, also while the window is inside its frame;
// PutFrame derives the frame from them. PlaceAt is set by Manage and cleared by the loop in main;
// AnswerAt is set only where requests wait.
struct TClient {
  xcb_window_t Frame;
  TExtents Extents;
  int X, Y; // the client area on the screen, once placed
  int Width, Height;
  std::optional<TClock::time_point> PlaceAt;          // until the frame is put in its place
  std::vector<xcb_configure_request_event_t> Waiting; // requests made before it was
  std::optional<TClock::time_point> AnswerAt;
};

xcb_connection_t* C;
xcb_window_t Root;
std::map<xcb_window_t, TClient> Clients;
// Kept beside Clients because the map sorts by window id, while the published list keeps the order
// in which the windows were mapped.
std::vector<xcb_window_t> Listed;

// These index both Atom and the names in InternAtoms, so a new entry needs its name at the same
// position there.
enum {
  ASupported,
  ACheck,
  AName,
  AUtf8,
  AClientList,
  AExtents,
  AClose,
  AProtocols,
  ADelete,
  AState,
  ACount
};
std::array<xcb_atom_t, ACount> Atom;

void InternAtoms() {
  const std::array<const char*, ACount> names{"_NET_SUPPORTED",    "_NET_SUPPORTING_WM_CHECK",
                                              "_NET_WM_NAME",      "UTF8_STRING",
                                              "_NET_CLIENT_LIST",  "_NET_FRAME_EXTENTS",
                                              "_NET_CLOSE_WINDOW", "WM_PROTOCOLS",
                                              "WM_DELETE_WINDOW",  "WM_STATE"};
  // All requests go out before the first reply is read, so that the atoms cost one wait for the
  // server and not one each.
  std::array<xcb_intern_atom_cookie_t, ACount> asked;
  for (int i = 0; i < ACount; ++i)
    asked[i] = xcb_intern_atom(C, 0, std::uint16_t(std::strlen(names[i])), names[i]);
  for (int i = 0; i < ACount; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(C, asked[i], nullptr);
    Atom[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
  }
}

void SetCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  const std::vector<std::uint32_t>& values) {
  // The length counts 32-bit values, not bytes. An empty list still sets the property, with no
  // values in it.
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      std::uint32_t(values.size()), values.data());
}

void UpdateList() {
  SetCardinals(Root, Atom[AClientList], XCB_ATOM_WINDOW,
               std::vector<std::uint32_t>(Listed.begin(), Listed.end()));
}

// What ICCCM asks of a window manager that moved a window without resizing it.
void TellPlace(xcb_window_t window, const TClient& c) {
  // The client keeps its offset within the frame, 4,24 in a framed window, so the server's own
  // notice gives that offset and not the place on the screen. This one carries the root's
  // coordinates.
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = window;
  notice.window = window;
  notice.x = std::int16_t(c.X);
  notice.y = std::int16_t(c.Y);
  notice.width = std::uint16_t(c.Width);
  notice.height = std::uint16_t(c.Height);
  xcb_send_event(C, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&notice));
}

// Lays the frame around the client area. With Framed, a client of 300x200 at 100,100 gets a frame
// of 308x228 at 96,76 and sits at 4,24 inside it. These calls are not redirected back to
// Configure, as the redirecting client's own requests are carried out directly.
void PutFrame(xcb_window_t window, TClient& c) {
  const TExtents& e = c.Extents;
  const std::uint32_t frame[] = {std::uint32_t(c.X - e.Left), std::uint32_t(c.Y - e.Top),
                                 std::uint32_t(c.Width + e.Left + e.Right),
                                 std::uint32_t(c.Height + e.Top + e.Bottom)};
  xcb_configure_window(C, c.Frame,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       frame);
  const std::uint32_t inside[] = {std::uint32_t(e.Left), std::uint32_t(e.Top),
                                  std::uint32_t(c.Width), std::uint32_t(c.Height)};
  xcb_configure_window(C, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       inside);
  TellPlace(window, c);
}

void Manage(xcb_window_t window) {
  // Waits for the server; there is no reply where the window was destroyed after it asked to be
  // mapped, and then nothing is made for it.
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(C, xcb_get_geometry(C, window), nullptr);
  if (!g)
    return;
  const xcb_setup_t* setup = xcb_get_setup(C);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const bool fullScreen = g->x <= 0 && g->y <= 0 && g->width >= screen->width_in_pixels &&
                          g->height >= screen->height_in_pixels;
  // The place the window asked for before its map becomes the client area's, not the frame's. The
  // wait for the placement starts here, before the frame is even created.
  TClient c{xcb_generate_id(C), fullScreen ? Unframed : Framed, g->x, g->y,        g->width,
            g->height,          TClock::now() + PlaceMs,        {},   std::nullopt};
  std::free(g);
  // Once reparented, the window is no longer a child of the root, so the root's event mask does
  // not cover it. The frame needs the same mask for the window's configure requests and its unmap
  // and destroy notices to arrive.
  const std::uint32_t frameValues[] = {screen->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(C, XCB_COPY_FROM_PARENT, c.Frame, Root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, frameValues);
  // Should this program end first, the server puts the windows in its save set back on the root
  // instead of destroying them with their frames.
  xcb_change_save_set(C, XCB_SET_MODE_INSERT, window);
  xcb_reparent_window(C, window, c.Frame, std::int16_t(c.Extents.Left),
                      std::int16_t(c.Extents.Top));
  xcb_map_window(C, window);
  xcb_map_window(C, c.Frame);
  const TExtents& e = c.Extents;
  SetCardinals(window, Atom[AExtents], XCB_ATOM_CARDINAL,
               {std::uint32_t(e.Left), std::uint32_t(e.Right), std::uint32_t(e.Top),
                std::uint32_t(e.Bottom)});
  SetCardinals(window, Atom[AState], Atom[AState], {1, XCB_NONE}); // NormalState
  Clients[window] = c;
  Listed.push_back(window);
  UpdateList();
}

// A window that only unmapped goes back to the root at its place on the screen, so mapping it
// again brings a new map request and a new frame. A placement or moves still waiting are dropped
// with its entry.
void Forget(xcb_window_t window, bool destroyed) {
  const auto found = Clients.find(window);
  if (found == Clients.end())
    return;
  if (!destroyed) {
    xcb_reparent_window(C, window, Root, std::int16_t(found->second.X),
                        std::int16_t(found->second.Y));
    xcb_change_save_set(C, XCB_SET_MODE_DELETE, window);
  }
  // Only after the reparenting, since destroying a frame destroys the windows inside it.
  xcb_destroy_window(C, found->second.Frame);
  Clients.erase(found);
  Listed.erase(std::remove(Listed.begin(), Listed.end(), window), Listed.end());
  UpdateList();
}

// Takes only the fields the mask names and keeps the others: a request for x alone leaves Y and
// the size as they were.
void Move(const xcb_configure_request_event_t* e, TClient& c) {
  if (e->value_mask & XCB_CONFIG_WINDOW_X)
    c.X = e->x;
  if (e->value_mask & XCB_CONFIG_WINDOW_Y)
    c.Y = e->y;
  if (e->value_mask & XCB_CONFIG_WINDOW_WIDTH)
    c.Width = e->width;
  if (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT)
    c.Height = e->height;
  PutFrame(e->window, c);
}

void Configure(const xcb_configure_request_event_t* e) {
  const auto found = Clients.find(e->window);
  if (found == Clients.end()) {
    // Not ours (yet): as asked.
    std::vector<std::uint32_t> values;
    // The server reads the values packed, in ascending order of their mask bits, so this order
    // must stay. A request for x and width sends just two values.
    const std::array<std::pair<std::uint16_t, std::uint32_t>, 7> fields{
        {{XCB_CONFIG_WINDOW_X, std::uint32_t(e->x)},
         {XCB_CONFIG_WINDOW_Y, std::uint32_t(e->y)},
         {XCB_CONFIG_WINDOW_WIDTH, e->width},
         {XCB_CONFIG_WINDOW_HEIGHT, e->height},
         {XCB_CONFIG_WINDOW_BORDER_WIDTH, e->border_width},
         {XCB_CONFIG_WINDOW_SIBLING, e->sibling},
         {XCB_CONFIG_WINDOW_STACK_MODE, e->stack_mode}}};
    std::uint16_t mask = 0;
    for (const auto& [bit, value] : fields)
      if (e->value_mask & bit) {
        mask |= bit;
        values.push_back(value);
      }
    xcb_configure_window(C, e->window, mask, values.data());
    return;
  }
  TClient& c = found->second;
  // Waiting counts too, as PlaceAt is already empty between the placement and the answer. A
  // request in that gap joins the queue, so that an older one replayed later does not undo it. If
  // nothing waited at the placement, the next request is carried out at once.
  if (c.PlaceAt || !c.Waiting.empty()) {
    c.Waiting.push_back(*e);
    return;
  }
  Move(e, c);
}

// Only asks the program to close the window; the entry stays in Clients until the window is
// unmapped or destroyed.
void Close(xcb_window_t window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom[AProtocols];
  message.data.data32[0] = Atom[ADelete];
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(C, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

void Handle(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7f) {
  case XCB_MAP_REQUEST: {
    const auto window = reinterpret_cast<const xcb_map_request_event_t*>(event)->window;
    // A second frame for a window already managed would overwrite its entry and leave the first
    // frame without an owner.
    if (!Clients.count(window))
      Manage(window);
    break;
  }
  case XCB_CONFIGURE_REQUEST:
    Configure(reinterpret_cast<const xcb_configure_request_event_t*>(event));
    break;
  case XCB_UNMAP_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
    // The unmap of a framed window is reported through its frame. A notice that names the root,
    // such as the one a withdrawing client sends there itself, is passed over.
    if (Clients.count(e->window) && e->event != Root)
      Forget(e->window, false);
    break;
  }
  case XCB_DESTROY_NOTIFY:
    // Frames destroyed by Forget are reported here as well, through the root; they are not in
    // Clients, so Forget returns at once.
    Forget(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window, true);
    break;
  case XCB_CLIENT_MESSAGE: {
    const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (e->type == Atom[AClose] && Clients.count(e->window))
      Close(e->window);
    break;
  }
  // Errors of unchecked requests come through the same queue with type 0 and end here, so a
  // request on a window just gone does not stop the loop.
  default:
    break;
  }
}

} // namespace

int main() {
  C = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(C)) {
    std::fprintf(stderr, "late_frame_wm: no X server\n");
    return 1;
  }
  Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  const std::uint32_t rootMask =
      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The server lets one client at a time select the redirect on the root, so an error here means
  // that the place is taken. The check waits for the answer before anything is published.
  if (xcb_generic_error_t* error = xcb_request_check(
          C, xcb_change_window_attributes_checked(C, Root, XCB_CW_EVENT_MASK, &rootMask))) {
    std::free(error);
    std::fprintf(stderr, "late_frame_wm: another window manager runs\n");
    return 1;
  }
  InternAtoms();
  const xcb_window_t check = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, check, Root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, check, Atom[AName], Atom[AUtf8], 8, 13,
                      "late_frame_wm");
  SetCardinals(check, Atom[ACheck], XCB_ATOM_WINDOW, {check});
  // A request for the extents before the map is not listed, and Handle does not answer one.
  SetCardinals(Root, Atom[ASupported], XCB_ATOM_ATOM,
               {Atom[ASupported], Atom[ACheck], Atom[AClientList], Atom[AExtents], Atom[AClose]});
  UpdateList();
  // Set after the name, the supported list and the client list, so that a program that finds this
  // window on the root finds those as well.
  SetCardinals(Root, Atom[ACheck], XCB_ATOM_WINDOW, {check});
  xcb_flush(C);

  pollfd fd{xcb_get_file_descriptor(C), POLLIN, 0};
  for (;;) {
    // Events read while Manage waited for a reply are in xcb's own queue, where poll on the socket
    // does not see them, so the queue is emptied before sleeping.
    while (xcb_generic_event_t* event = xcb_poll_for_event(C)) {
      Handle(event);
      std::free(event);
    }
    if (xcb_connection_has_error(C))
      return 0;
    const auto now = TClock::now();
    std::optional<TClock::time_point> next;
    for (auto& [window, c] : Clients) {
      if (c.PlaceAt && *c.PlaceAt <= now) {
        c.PlaceAt.reset();
        PutFrame(window, c);
        // Placement and answer are separate steps, so the program sees the window at its first
        // place before the move it asked for is made.
        if (!c.Waiting.empty())
          c.AnswerAt = now + AnswerMs;
      }
      if (c.AnswerAt && *c.AnswerAt <= now) {
        c.AnswerAt.reset();
        // Replayed in order of arrival, so the last request wins for each field it names. Clearing
        // the queue afterwards lets Configure move the window directly again.
        for (const auto& request : c.Waiting)
          Move(&request, c);
        c.Waiting.clear();
      }
      for (const auto& at : {c.PlaceAt, c.AnswerAt})
        if (at)
          next = std::min(next.value_or(*at), *at);
    }
    // Requests still in xcb's buffer would otherwise stay there while poll sleeps.
    xcb_flush(C);
    // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and spin until the
    // time came. With no deadline, -1 sleeps until the server sends something.
    const int timeout =
        next ? int(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()) : -1;
    poll(&fd, 1, timeout);
  }
}
