// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/StartMarks.h"
#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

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

  // The program only sets the style; the tests read back what its OnCreate set.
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

  // A show makes the window first, offers the window manager a window of fixed size and asks it at
  // once for the frame it will give: the answer comes while Qt shows the window. (Not sooner: a
  // flag changed after the window is made, kept on top, has Qt make it anew at the show.)
  void setVisible(bool visible) override;

  // The main form's close when the display has gone: its OnClose, once, as the window manager's
  // close raises it, with no box to show its error in. Says whether the position was stored.
  std::string CloseUnseen();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

private:
  void PlaceAsLaidOut();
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
  bool FClosed = false; // its OnClose has been raised as the main form's
  // The place its layout gives the form, kept while it is being built, and taken at DoCreate: the
  // primary monitor's answer is not waited for meanwhile.
  std::optional<int> FLayoutLeft, FLayoutTop;
};

template <class T> void TApplication::CreateForm(T*& form) {
  {
    const TDesignFontScope designFont;
    form = new T();
  }
  StartMark("form");
  if (!FMainForm) {
    FMainForm = form;
    FMainWindow = form;
    FCloseUnseen = [form] { return form->CloseUnseen(); };
  }
  form->DoCreate();
}

// The primary monitor.
class TScreen {
public:
  int Width() const;
  int Height() const;
};

extern TScreen* Screen;
