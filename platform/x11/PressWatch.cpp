// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/PressWatch.h"

#include "platform/x11/Xcb.h"

#include <xcb/xinput.h>

#include <ctime>

namespace {

// The wheel's turns come as presses of buttons 4 to 7.
constexpr std::uint32_t FirstWheelButton = 4, LastWheelButton = 7;

// Older than this, a stamp is not of this machine's clock.
constexpr std::uint32_t MaxAgeMs = 1000;

// An X server stamps its events with its machine's monotonic clock, in ms, modulo 2^32.
std::int64_t AgeOf(std::uint32_t stamp) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms =
      std::uint32_t(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
  const std::uint32_t age = ms - stamp;
  return age <= MaxAgeMs ? age : 0;
}

struct TEventMask {
  xcb_input_event_mask_t Header;
  std::uint32_t Bits;
};

} // namespace

TPressWatch::TPressWatch(xcb_connection_t* connection) : FConnection(connection) {}

bool TPressWatch::Select(std::uint32_t mask) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  // Master devices only: their raw events already stand for their slaves', and Qt's own selection
  // on the root window is for all devices, which a selection of ours for them would replace.
  TEventMask events{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
  return !Xcb::Reply(xcb_request_check(
      FConnection, xcb_input_xi_select_events_checked(FConnection, root, 1, &events.Header)));
}

bool TPressWatch::Start() {
  if (FWatching)
    return true;
  // Asked here, not at start-up; xcb keeps the answer (Qt's own, where it asked first).
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(FConnection, &xcb_input_id);
  FOpcode = input && input->present ? input->major_opcode : 0;
  if (!FOpcode)
    return false;
  const auto modifiers = xcb_get_modifier_mapping(FConnection);
  FWatching =
      Select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
  FModifiers.reset();
  if (const auto map =
          Xcb::Reply(xcb_get_modifier_mapping_reply(FConnection, modifiers, nullptr))) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(map.get()); ++i)
      FModifiers.set(codes[i]);
  }
  return FWatching;
}

void TPressWatch::Stop() {
  if (FWatching)
    Select(0);
  FWatching = false;
  FModifiers.reset();
}

bool TPressWatch::IsRaw(const void* event) const {
  if (!FOpcode || Xcb::EventType(*static_cast<const xcb_generic_event_t*>(event)) != XCB_GE_GENERIC)
    return false;
  const auto& ge = *static_cast<const xcb_ge_generic_event_t*>(event);
  if (ge.extension != FOpcode)
    return false;
  switch (ge.event_type) {
  case XCB_INPUT_RAW_KEY_PRESS:
  case XCB_INPUT_RAW_KEY_RELEASE:
  case XCB_INPUT_RAW_BUTTON_PRESS:
  case XCB_INPUT_RAW_BUTTON_RELEASE:
  case XCB_INPUT_RAW_MOTION:
    return true;
  default:
    return false;
  }
}

TPressWatch::TPress TPressWatch::PressOf(const void* event) const {
  if (!FWatching || !IsRaw(event))
    return {};
  const auto& ge = *static_cast<const xcb_ge_generic_event_t*>(event);
  if (ge.event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
    const auto& press = *static_cast<const xcb_input_raw_button_press_event_t*>(event);
    const bool wheel = press.detail >= FirstWheelButton && press.detail <= LastWheelButton;
    return wheel ? TPress{} : TPress{TKind::Button, AgeOf(press.time)};
  }
  if (ge.event_type == XCB_INPUT_RAW_KEY_PRESS) {
    const auto& press = *static_cast<const xcb_input_raw_key_press_event_t*>(event);
    const bool repeat = press.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT;
    const bool modifier = press.detail >= FModifiers.size() || FModifiers.test(press.detail);
    return repeat || modifier ? TPress{} : TPress{TKind::Key, AgeOf(press.time)};
  }
  return {};
}
