// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Graphics.h"
#include "platform/gui/Application.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

class QIcon;
class QMouseEvent;

// The controls of the forms' layouts, under the class library's names. The program's own files
// (timer/, about/) use only the members declared here and in Forms.h, never Qt's own members of
// the same objects: those compile too, and differ subtly (Qt's setText does not re-size an
// auto-sized label; Qt's width() is the client's, Width() the frame's). Qt's members are for this
// layer and for the tests.

// A key handler gets the typed character by reference; setting it to 0 swallows the key.
using TKeyPressEvent = std::function<void(QObject* Sender, char16_t& Key)>;

// Qt colour of a TColor; system colours come from the widget's palette.
QColor ToQColor(TColor color, const QWidget* widget);

// What every control has, over the Qt widget Q that draws it.
template <class Q> class TControl : public Q {
public:
  using Q::Q;

  // A disabled control takes no input and is drawn greyed.
  bool Enabled() const { return this->isEnabled(); }
  void SetEnabled(bool enabled) { this->setEnabled(enabled); }
  // The control's own visibility, whether or not its window is shown.
  bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool visible) {
    if (visible != Visible())
      this->setVisible(visible);
  }
};

// A left press and its release over the control: a click. A double click is one click.
class TClickTracking {
public:
  void Press(const QMouseEvent& event);
  // True when the release ends a click on control.
  bool Release(const QWidget& control, const QMouseEvent& event);

private:
  bool FPressed = false;
};

// A static text. Setters that get the value already held change nothing on the screen.
class TLabel : public TControl<QLabel> {
  Q_OBJECT
  // Set from the form layouts.
  Q_PROPERTY(uint FontColor READ FontColor WRITE SetFontColor)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  // What a screen reader is told of the label beside its caption (Accessibility.h).
  Q_PROPERTY(bool Live READ Live WRITE SetLive)
  Q_PROPERTY(bool Status READ Status WRITE SetStatus)

public:
  explicit TLabel(QWidget* parent = nullptr);

  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor color);
  // A label that sizes itself takes its text's size, its left edge (or right edge when it is
  // right-aligned) staying where it is; in a form being built, at the form's DoCreate.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool autoSize);
  // Takes its text's size again, where it sizes itself.
  void AdjustBounds();
  // What a screen reader says the label shows, beside its caption.
  void SetAccessibleDescription(const std::string& description);
  // A live label's changes are said by a screen reader as they are made: a new caption, and a
  // new colour alone, which marks a moment, as its window's status.
  bool Live() const { return FLive; }
  void SetLive(bool live) { FLive = live; }
  // A status label is what a screen reader's status-bar command reads of its window: its
  // description and its caption, as they are at the moment of the question.
  bool Status() const { return FStatus; }
  void SetStatus(bool status) { FStatus = status; }

  TNotifyEvent OnClick;
  // Raises OnClick, as a click by the user does.
  void Click();

Q_SIGNALS:
  // Its caption (captionChanged), or its colour or description, has changed: what a screen reader
  // hears of a live or status label, the accessibility layer tells from here.
  void Changed(bool captionChanged);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TColor FFontColor = clWindowText;
  bool FAutoSize = false;
  bool FLive = false;
  bool FStatus = false;
  TClickTracking FClick;
};

// A single-line edit box that selects its whole text when it gets the focus from the keyboard
// or from code.
class TEdit : public TControl<QLineEdit> {
public:
  using TControl::TControl;

  std::string Text() const { return text().toStdString(); }
  // The program only reads the text; the tests type theirs with it, as a user's typing leaves it.
  void SetText(const std::string& text) { setText(QString::fromStdString(text)); }

  TKeyPressEvent OnKeyPress;

protected:
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A push button that Enter presses while it has the focus. A button with a modal result closes
// its modal form with that result when clicked.
class TButton : public TControl<QPushButton> {
  Q_OBJECT
  Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
  explicit TButton(QWidget* parent = nullptr);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result) { FModalResult = result; }
  TNotifyEvent OnClick;

private:
  int FModalResult = 0;
};

// A bevelled panel that holds other controls.
class TPanel : public TControl<QFrame> {
public:
  explicit TPanel(QWidget* parent = nullptr);
};

// A picture that sizes itself to its image, drawn centred.
class TImage : public TControl<QLabel> {
public:
  explicit TImage(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture);
  // An icon is drawn at the standard icon size.
  void SetPicture(const QIcon& icon);
  TNotifyEvent OnClick;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TClickTracking FClick;
};

// A check box whose OnClick is raised whenever its state changes, by the user or by code.
class TCheckBox : public TControl<QCheckBox> {
  Q_OBJECT
  // Set from the form layouts.
  Q_PROPERTY(uint FontColor READ FontColor WRITE SetFontColor)

public:
  explicit TCheckBox(QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
  // The caption's colour.
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor color);
  // Grows to the right where its caption needs more room than its layout gives it beside the
  // style's box, and up and down alike where the style's box is taller than the layout's.
  void AdjustBounds();
  TNotifyEvent OnClick;

private:
  TColor FFontColor = clWindowText;
};
