// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/CommandLine.h"
#include "platform/gui/Fonts.h"

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QIcon;

using TNotifyEvent = std::function<void(QObject* Sender)>;

// What becomes of a closed form: the main form is freed, ending the program, any other hidden.
enum class TCloseAction { Hide, Free };
using TCloseEvent = std::function<void(QObject* Sender, TCloseAction& Action)>;

enum TFormStyle { fsNormal, fsStayOnTop };
// No minimized state: minimizing iconifies the whole program and leaves the form's state normal.
enum TWindowState { wsNormal, wsMaximized };
// bsSingle: fixed frame, system menu, minimize button. bsDialog: fixed frame, close button only.
enum TFormBorderStyle { bsSingle, bsDialog };
enum TPosition { poDesigned, poScreenCenter };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm;
class TFocusWatch;
class TWindowFrame;

// The application object: title, main form, message loop, deactivation, error display.
class TApplication : public QObject {
public:
  TApplication();
  ~TApplication() override;

  // Makes the Qt application. Qt sees the program's name and its own options, no other argument.
  void Initialize(const char* argv0, const TQtOptions& qtOptions = {});

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }
  // The program's main icon, which its windows carry.
  QIcon Icon() const;

  // Constructs the form, raises its OnCreate, and makes the first one the main form.
  template <class T> void CreateForm(T*& form) {
    {
      const TDesignFontScope designFont;
      form = new T();
    }
    if (!FMainForm)
      FMainForm = form;
    form->DoCreate();
  }
  TForm* MainForm() const { return FMainForm; }
  // Our windows' frames as the window manager has them; null before Initialize.
  TWindowFrame* WindowFrame() const { return FWindowFrame.get(); }

  // Shows the main form and dispatches messages until the main form closes.
  void Run();
  // Frees the forms and Qt; Run ends with it, and a program with a loop of its own calls it.
  void Shutdown();

  // Raised when the program loses activation to another program.
  TNotifyEvent OnDeactivate;
  // The next OnDeactivate is awaited: its instant is the user's press that made it (the click, or
  // the key, outside the program's windows), wherever the focus went first; see TFocusWatch.
  void AwaitDeactivation();

  // Runs an event handler: an exception that leaves it is shown, and never reaches Qt.
  // Returns false when the handler raised.
  template <class F> bool Dispatch(F&& handler) noexcept {
    try {
      handler();
      return true;
    } catch (const std::exception& e) {
      HandleException(e);
    } catch (...) {
      HandleException(std::runtime_error("Unknown exception"));
    }
    return false;
  }
  // Raises an event, if a handler is bound to it, with the sender and the arguments it takes,
  // through Dispatch.
  template <class E, class... A> void Raise(const E& event, A&&... args) noexcept {
    if (event)
      Dispatch([&] { event(args...); });
  }
  // Hands the exception's text to the error reporter.
  void HandleException(const std::exception& e) noexcept;

  // Runs a modal window's wait, the window above everything and the main form meanwhile not
  // top-most.
  void ExecModal(QWidget& window, const std::function<void()>& wait);

  // Raises OnDeactivate, once per loss of activation, with LocalNow reading the clock as it stood
  // at the loss (a steady-clock reading, SteadyClockMs). The focus watch calls it.
  void Deactivate(std::int64_t instantMs);
  void Deactivate();
  void Activate() { FActive = true; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class TForm;
  // The ends that a desktop session brings: a signal closes the main form as its title bar's
  // close would, boxes open or not; the display gone stores what the close stores.
  void CloseOnSignal();
  std::string CloseWithoutDisplay();

  std::unique_ptr<class QApplication> FQtApp;
  std::unique_ptr<TFontWarmUp> FFontWarmUp;
  std::unique_ptr<TFocusWatch> FFocusWatch;
  std::unique_ptr<TWindowFrame> FWindowFrame;
  std::string FTitle;
  TForm* FMainForm = nullptr;
  bool FMainFormClosed = false; // its OnClose has been raised
  bool FActive = false;
};

extern TApplication* Application;

// The message text as the error box shows it: a full stop after a last character beyond ".".
std::string ErrorBoxText(const std::string& message);

// Where an exception that left an event handler is shown; tests put in a recorder.
class TErrorReporter {
public:
  virtual ~TErrorReporter() = default;
  // Shows the text (ErrorBoxText already applied) and returns once the user has seen it.
  virtual void Report(const std::string& text) = 0;
};

// nullptr restores the application's error box: its title, the stop icon, OK.
void SetErrorReporter(TErrorReporter* reporter);

// A top-level window with a single frame, a system menu and a minimize button, of the fixed size
// its layout gives it. The program's forms use only the members declared here and in Controls.h
// (see there).
class TForm : public QWidget {
  Q_OBJECT
  // The layout's own position of the outer frame, set from the form layouts; where the form stays
  // unless the program places it.
  Q_PROPERTY(int Left READ Left WRITE SetLeft)
  Q_PROPERTY(int Top READ Top WRITE SetTop)

public:
  explicit TForm(QWidget* parent = nullptr);

  void SetBorderStyle(TFormBorderStyle style);
  // poScreenCenter: centred on the primary screen each time it is shown, never off its top-left.
  void SetPosition(TPosition position) { FPosition = position; }

  // Shows the form modally and returns its modal result once it is closed: the result set by a
  // button, or mrCancel when closed from its title bar.
  int ShowModal();
  void SetModalResult(int result);

  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle style);
  TWindowState WindowState() const;

  // The outer frame, title bar included, in screen coordinates: from the primary monitor's
  // top-left corner, negative left of it or above it.
  int Top() const;
  int Left() const;
  int Width() const;
  int Height() const;
  void SetTop(int top);
  void SetLeft(int left);

  // Gives control the focus.
  void SetActiveControl(QWidget* control);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;

  // Fits the layout to the style and the text size, fixes the size it then has, and raises
  // OnCreate; called once the form is constructed.
  void DoCreate();
  // Multiplies its client size and each control's place and size by the factor, each rounded.
  void ScaleBy(qreal factor);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

private:
  QRect Frame() const;
  QPoint ScreenOrigin() const;
  // On a monitor of another scale: the fixed size, and the window manager's hints of it, anew.
  void FitScreen();

  TFormStyle FFormStyle = fsNormal;
  TFormBorderStyle FBorderStyle = bsSingle;
  TPosition FPosition = poDesigned;
  int FModalResult = mrNone;
  class QEventLoop* FModalLoop = nullptr;
  bool FScreenWatched = false;
};

// The primary monitor.
class TScreen {
public:
  int Width() const;
  int Height() const;
};

extern TScreen* Screen;
