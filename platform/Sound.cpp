#include "platform/Sound.h"

#include <QGuiApplication>

#include <canberra.h>
#include <xcb/xcb.h>

namespace {

// The desktop's event sound "bell", loaded once so that the first beep is not late; the X bell
// where no sound server answers.
class TDesktopBeeper final : public TBeeper {
public:
  TDesktopBeeper() {
    if (ca_context_create(&FContext) != CA_SUCCESS) {
      FContext = nullptr;
      return;
    }
    ca_context_change_props(FContext, CA_PROP_APPLICATION_NAME, "Tessiro", nullptr);
    if (ca_context_open(FContext) == CA_SUCCESS)
      ca_context_cache(FContext, CA_PROP_EVENT_ID, "bell", nullptr);
  }
  ~TDesktopBeeper() override {
    if (FContext)
      ca_context_destroy(FContext);
  }

  void Beep() override {
    if (FContext && ca_context_play(FContext, 0, CA_PROP_EVENT_ID, "bell", nullptr) == CA_SUCCESS)
      return;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
      xcb_bell(x11->connection(), 0);
      xcb_flush(x11->connection());
    }
  }

private:
  ca_context* FContext = nullptr;
};

TBeeper* Current = nullptr;

TBeeper& Desktop() {
  static TDesktopBeeper beeper;
  return beeper;
}

} // namespace

void PrepareBeep() { Desktop(); }

void SetBeeper(TBeeper* beeper) { Current = beeper; }

void MessageBeep(unsigned) { (Current ? *Current : Desktop()).Beep(); }
