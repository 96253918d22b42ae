// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Application.h"

#include "platform/base/StartMarks.h"
#include "platform/base/SysUtils.h"
#include "platform/gui/AfterFirstPaint.h"
#include "platform/gui/CloseSignals.h"
#include "platform/gui/ErrorBox.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/IconFile.h"
#include "platform/gui/ModalInSight.h"
#include "platform/gui/Sound.h"
#include "platform/x11/DisplayLoss.h"
#include "platform/x11/FocusWatch.h"
#include "platform/x11/WindowFrame.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QWindow>

#include <vector>

TApplication* Application = nullptr;

namespace {

TApplication TheApplication;

// Qt keeps argc and argv for the life of the application.
int QtArgc = 0;
std::vector<std::string> QtArguments;
std::vector<char*> QtArgv;

} // namespace

TApplication::TApplication() {
  Application = this;
}

TApplication::~TApplication() = default;

void TApplication::Initialize(const char* argv0, const TQtOptions& qtOptions) {
  // Settings for Qt alone, taken back once it has read them: the browser and the mail program that
  // the about box starts must not inherit them.
  std::vector<const char*> forQt;
  const auto setForQt = [&forQt](const char* name, const char* value) {
    qputenv(name, value);
    forQt.push_back(name);
  };
  // Native Wayland lets no window place itself or stay on top: use XWayland.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      (!qEnvironmentVariableIsEmpty("DISPLAY") || !qtOptions.Value("display").empty()) &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    setForQt("QT_QPA_PLATFORM", "xcb");
  // Drawn through shared memory, each repaint first waits for the X server to have read the last
  // one, a round trip that holds the second's display up as long as a busy server takes to answer.
  // Windows this small go as quickly in the request itself, which waits for nothing.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
    setForQt("QT_XCB_NO_MITSHM", "1");

  // Before the warm-up resolves a font: Qt's table of substitutions is not guarded against a
  // change while another thread reads it.
  SubstituteDesignFonts();
  FFontWarmUp = std::make_unique<TFontWarmUp>();
  if (!QCoreApplication::instance()) {
    QtArguments = {argv0 ? argv0 : "tessiro"};
    QtArguments.insert(QtArguments.end(), qtOptions.Arguments.begin(), qtOptions.Arguments.end());
    for (std::string& argument : QtArguments)
      QtArgv.push_back(argument.data());
    QtArgv.push_back(nullptr);
    QtArgc = static_cast<int>(QtArguments.size());
    FQtApp = std::make_unique<QApplication>(QtArgc, QtArgv.data());
  }
  StartMark("qt");
  for (const char* setting : forQt)
    qunsetenv(setting);
  QApplication::setApplicationName("tessiro");
  QApplication::setQuitOnLastWindowClosed(false);
  // The program's main icon, for its windows and the taskbar, where the program carries one.
  // Read by our own reader where it can: Qt's reads every image plugin's metadata before the
  // window could map. Named as ICO, else Qt would ask the MIME database and try every plugin.
  QFile iconFile(":/MAINICON");
  const QImage icon =
      iconFile.open(QIODevice::ReadOnly) ? ReadIconFile(iconFile.readAll()) : QImage();
  QApplication::setWindowIcon(
      QIcon(icon.isNull() ? QPixmap(":/MAINICON", "ICO") : QPixmap::fromImage(icon)));

  StartMark("icon");
  LoadFormatSettings();
  qApp->installEventFilter(this);
  FWindowFrame = std::make_unique<TWindowFrame>();
  StartMark("frame");
  FFocusWatch = std::make_unique<TFocusWatch>([this](std::int64_t at) { Deactivate(at); },
                                              [this] { Activate(); });
  WatchCloseSignals([this] { CloseOnSignal(); });
  WatchDisplayLoss([this] { return CloseWithoutDisplay(); });
  StartMark("application");
}

void TApplication::CloseOnSignal() {
  // Each open box is closed as from its title bar, the innermost first; its wait ends once the
  // loop is back in it, and the main form's close ends every loop.
  for (int boxes = 0; boxes < 16; ++boxes) {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == FMainWindow)
      break;
    box->close();
    if (box == QApplication::activeModalWidget())
      box->hide();
  }
  if (FMainWindow)
    FMainWindow->close();
}

std::string TApplication::CloseWithoutDisplay() {
  return FCloseUnseen ? FCloseUnseen() : std::string();
}

QIcon TApplication::Icon() const {
  return QApplication::windowIcon();
}

void TApplication::Run() {
  if (!FMainWindow)
    return;
  FMainWindow->show();
  StartMark("shown");
  if (StartMarksOn())
    new TAfterFirstPaint(*FMainWindow, [] { StartMark("painted"); });
  // The sound system may take tens of milliseconds to open; the first beep is seconds away.
  new TAfterFirstPaint(*FMainWindow, PrepareBeep);
  QApplication::exec();
  Shutdown();
}

void TApplication::Shutdown() {
  // The application frees its forms, and they what they own, before Qt goes.
  StopWatchingDisplayLoss();
  FFocusWatch.reset();
  FCloseUnseen = nullptr;
  delete FMainWindow;
  FMainWindow = nullptr;
  FMainForm = nullptr;
  FWindowFrame.reset();
  FFontWarmUp.reset();
  FQtApp.reset();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp) {
    if (event->type() == QEvent::LocaleChange)
      LoadFormatSettings();
    else if (event->type() == QEvent::ApplicationStateChange) {
      // Where the X focus is watched, Qt's notice comes too late to say anything new.
      if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        Activate();
      else if (!(FFocusWatch && FFocusWatch->Active()))
        Deactivate();
    }
  }
  return QObject::eventFilter(watched, event);
}

void TApplication::AwaitDeactivation() {
  if (FFocusWatch)
    FFocusWatch->AwaitPress();
}

void TApplication::Deactivate() {
  Deactivate(SteadyClockMs());
}

void TApplication::Deactivate(std::int64_t instantMs) {
  if (!FActive)
    return;
  FActive = false;
  const TEventInstant at(instantMs);
  Raise(OnDeactivate, this);
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
    return message + '.';
  return message;
}

namespace {

// The application's own reporter: the error box, modal over the main form.
class TErrorBoxReporter final : public TErrorReporter {
public:
  void Report(const std::string& text) override {
    const std::unique_ptr<QDialog> box =
        MakeErrorBox(Application->Title(), text, Application->MainWindow());
    Application->ExecModal(*box, [&box] { box->exec(); });
  }
};

TErrorBoxReporter ErrorBox;
TErrorReporter* Reporter = &ErrorBox;

} // namespace

void SetErrorReporter(TErrorReporter* reporter) {
  Reporter = reporter ? reporter : &ErrorBox;
}

void TApplication::HandleException(const std::exception& e) noexcept {
  try {
    Reporter->Report(ErrorBoxText(e.what()));
  } catch (...) {
    // Nothing is left to report with.
  }
}

void TApplication::ExecModal(QWidget& window, const std::function<void()>& wait) {
  window.setWindowModality(Qt::ApplicationModal);
  window.setWindowFlag(Qt::WindowStaysOnTopHint);
  QWindow* main = FMainWindow ? FMainWindow->windowHandle() : nullptr;
  // The main form's dialog (WM_TRANSIENT_FOR), which window managers keep with it and give no
  // taskbar entry. A box with a parent gets it from Qt; a native window is made only for one
  // without, as making one native makes its parent's controls native too.
  if (main && &window != FMainWindow && !window.parentWidget()) {
    window.winId();
    window.windowHandle()->setTransientParent(main);
  }
  const TModalInSight inSight(window, &window == FMainWindow ? nullptr : FMainWindow);
  const bool above = main && main->flags().testFlag(Qt::WindowStaysOnTopHint);
  if (above)
    main->setFlag(Qt::WindowStaysOnTopHint, false);
  struct TRestore {
    QWindow* Main;
    bool Above;
    ~TRestore() {
      if (Above)
        Main->setFlag(Qt::WindowStaysOnTopHint, true);
    }
  } restore{main, above};
  wait();
}
