// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/UserHand.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

TUserHand::TUserHand(std::function<double()> now)
    : FConnection(xcb_connect(nullptr, nullptr)), FNow(std::move(now)) {}

TUserHand::~TUserHand() {
  xcb_disconnect(FConnection);
}

bool TUserHand::Connected() const {
  return !xcb_connection_has_error(FConnection);
}

void TUserHand::Sync() {
  std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

void TUserHand::Move(int x, int y) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x),
                      std::int16_t(y), 0);
  Sync();
}

double TUserHand::Press(std::uint8_t type, std::uint8_t detail) {
  const double at = FNow();
  xcb_test_fake_input(FConnection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
  FRoundTripMs = FNow() - at;
  return at;
}

void TUserHand::Release(std::uint8_t type, std::uint8_t detail, int holdMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  xcb_test_fake_input(FConnection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

double TUserHand::Click(int holdMs) {
  const double at = Press(XCB_BUTTON_PRESS, 1);
  Release(XCB_BUTTON_RELEASE, 1, holdMs);
  return at;
}

int TUserHand::Keycode(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(FConnection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(
      FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, std::uint8_t(count)),
      nullptr);
  if (!map)
    return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  int keycode = 0;
  for (int i = 0; i < count * map->keysyms_per_keycode && !keycode; ++i)
    if (syms[i] == keysym)
      keycode = setup->min_keycode + i / map->keysyms_per_keycode;
  std::free(map);
  return keycode;
}

double TUserHand::Keys(const std::vector<std::uint32_t>& keysyms, int holdMs) {
  std::vector<std::uint8_t> keys;
  for (const std::uint32_t keysym : keysyms) {
    const int keycode = Keycode(keysym);
    if (!keycode)
      return -1;
    keys.push_back(std::uint8_t(keycode));
  }
  double at = -1;
  for (const std::uint8_t key : keys)
    at = Press(XCB_KEY_PRESS, key);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    Release(XCB_KEY_RELEASE, *key, key == keys.rbegin() ? holdMs : 0);
  return at;
}
