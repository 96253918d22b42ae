// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

QColor ToQColor(TColor color, const QWidget* widget) {
  if (IsSystemColor(color)) {
    const QPalette& p = widget ? widget->palette() : QPalette();
    return color == clBtnFace ? p.color(QPalette::Window) : p.color(QPalette::WindowText);
  }
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMargin(0);
  setIndent(0);
}

void TLabel::SetCaption(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  if (text == QLabel::text())
    return;
  setText(text);
  if (FAutoSize)
    FitToText();
}

void TLabel::SetFontColor(TColor color) {
  if (color == FFontColor)
    return;
  FFontColor = color;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ToQColor(color, this));
  setPalette(p);
}

void TLabel::SetVisible(bool visible) {
  if (visible != Visible())
    setVisible(visible);
}

void TLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  if (autoSize)
    FitToText();
}

void TLabel::FitToText() {
  const QSize size = sizeHint();
  const int left = alignment() & Qt::AlignRight ? geometry().right() + 1 - size.width() : x();
  setGeometry(left, y(), size.width(), size.height());
}

void TLabel::mousePressEvent(QMouseEvent* event) {
  FPressed = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click && OnClick)
    Application->Dispatch([this] { OnClick(this); });
}

void TEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // A box is disabled when its entry is taken. Its undo history would otherwise keep every edit
  // of every entry for as long as the program runs; setting the same text forgets it and
  // changes nothing else (no textChanged for an unchanged text).
  if (event->type() == QEvent::EnabledChange && !isEnabled() && isUndoAvailable())
    setText(text());
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (event->reason() != Qt::MouseFocusReason)
    selectAll();
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  char16_t key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? u'\r'
                 : text.isEmpty()                                                ? u'\0'
                                  : text.front().unicode();
  if (key != 0 && OnKeyPress) {
    Application->Dispatch([this, &key] { OnKeyPress(this, key); });
    if (key == 0) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(true);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick)
      Application->Dispatch([this] { OnClick(this); });
    if (FModalResult != 0)
      if (auto* form = dynamic_cast<TForm*>(window()))
        form->SetModalResult(FModalResult);
  });
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  // A lowered outer and a raised inner bevel: an etched groove.
  setFrameStyle(QFrame::Box | QFrame::Sunken);
}

TImage::TImage(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

void TImage::SetPicture(const QPixmap& picture) {
  setPixmap(picture);
  resize(picture.deviceIndependentSize().toSize());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    Application->Dispatch([this] { OnClick(this); });
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::toggled, this, [this] {
    if (OnClick)
      Application->Dispatch([this] { OnClick(this); });
  });
}

TTimer::TTimer(QObject* owner) : QObject(owner) {
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (OnTimer)
      Application->Dispatch([this] { OnTimer(this); });
  });
}

void TTimer::SetInterval(int ms) {
  FTimer.setInterval(ms);
  if (FEnabled)
    FTimer.start();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled)
    return;
  FEnabled = enabled;
  if (enabled)
    FTimer.start();
  else
    FTimer.stop();
}
