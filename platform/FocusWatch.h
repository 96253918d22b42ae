#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

// Watches the X keyboard focus so that a loss of activation to another program is known within
// milliseconds of the X server's FocusOut, rather than after Qt's own deferred notice (~100 ms).
class TFocusWatch : public QAbstractNativeEventFilter {
public:
  // Calls onLeft when the focus has landed on a window of another client. Does nothing where the
  // platform is not X11.
  explicit TFocusWatch(std::function<void()> onLeft);
  ~TFocusWatch() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  bool IsOurs(unsigned window) const;

  std::function<void()> FOnLeft;
  struct xcb_connection_t* FConnection = nullptr;
};
