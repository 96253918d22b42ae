// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/CommandLine.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QIcon;
class QWidget;

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TFocusWatch;
class TFontWarmUp;
class TForm;
class TWindowFrame;

// The application object: title, main form, message loop, deactivation, error display. It sits
// under the forms and the controls, which raise their events through it; it knows its main form
// as a window, and as the close it runs when the display has gone.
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

  // Constructs the form, raises its OnCreate, and makes the first one the main form. Defined in
  // Forms.h, with the forms it makes.
  template <class T> void CreateForm(T*& form);
  TForm* MainForm() const { return FMainForm; }
  // The same, as a window: for the platform's own boxes, which know no form.
  QWidget* MainWindow() const { return FMainWindow; }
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

  // Raises OnDeactivate, once per loss of activation. During its dispatch GetLocalTime reports
  // the loss's instant (instantMs, a SteadyClockMs reading), not the time it is read at: the
  // focus watch calls it, late by as long as the event took to come.
  void Deactivate(std::int64_t instantMs);
  void Deactivate();
  void Activate() { FActive = true; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
  QWidget* FMainWindow = nullptr; // the main form, as a window
  std::function<std::string()> FCloseUnseen;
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
