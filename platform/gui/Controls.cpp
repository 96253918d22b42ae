// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Controls.h"

#include "platform/gui/Fonts.h"

#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

QColor ToQColor(TColor color, const QWidget* widget) {
  if (IsSystemColor(color)) {
    const QPalette& p = widget ? widget->palette() : QPalette();
    return color == clBtnFace ? p.color(QPalette::Window) : p.color(QPalette::WindowText);
  }
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

namespace {

// How far a text's ink reaches, in the control's pixels. Measured in the font as it is drawn on
// the screen's own pixels, in whole pixels as its letters are placed there: scaled by a fraction,
// the hinted letters come out wider than the metrics of the unscaled font say, the last one's ink
// may reach past its advance (the bar of a "t"), and at any scale but 1 the style puts the text up
// to two of the screen's pixels further right than the unscaled metrics say (seen at 1.25 to 2).
qreal InkWidth(const QWidget& control, const QString& text) {
  const auto ink = [&text](const QFontMetrics& metrics) {
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
  };
  const qreal ratio = control.devicePixelRatioF();
  // Unscaled, the control's own metrics are the drawn ones; the clock's caption changes every
  // second, and a font made anew for it would be for nothing.
  if (ratio == 1)
    return ink(control.fontMetrics());
  QFont drawn = control.font();
  if (drawn.pixelSize() > 0)
    drawn.setPixelSize(qRound(drawn.pixelSize() * ratio));
  else
    drawn.setPointSizeF(drawn.pointSizeF() * ratio);
  return (ink(QFontMetrics(drawn, &control)) + 2) / ratio;
}

// A control's text in a colour of its own; disabled, it is still drawn greyed.
void SetTextColor(QWidget& control, TColor color) {
  QPalette p = control.palette();
  const QColor c = ToQColor(color, &control);
  p.setColor(QPalette::Active, QPalette::WindowText, c);
  p.setColor(QPalette::Inactive, QPalette::WindowText, c);
  control.setPalette(p);
}

} // namespace

void TClickTracking::Press(const QMouseEvent& event) {
  // Qt hands the second press of a double click here too; that one starts no click, so that a
  // double click on a link opens it once.
  FPressed = event.type() == QEvent::MouseButtonPress && event.button() == Qt::LeftButton;
}

bool TClickTracking::Release(const QWidget& control, const QMouseEvent& event) {
  const bool click = FPressed && event.button() == Qt::LeftButton &&
                     control.rect().contains(event.position().toPoint());
  FPressed = false;
  return click;
}

TLabel::TLabel(QWidget* parent) : TControl(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMargin(0);
  setIndent(0);
}

void TLabel::SetCaption(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  if (text == QLabel::text())
    return;
  setText(text);
  AdjustBounds();
  Q_EMIT Changed(true);
}

void TLabel::SetFontColor(TColor color) {
  if (color == FFontColor)
    return;
  FFontColor = color;
  SetTextColor(*this, color);
  Q_EMIT Changed(false);
}

void TLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustBounds();
}

void TLabel::SetAccessibleDescription(const std::string& description) {
  // Set on every tick: a screen reader hears of a change only.
  const QString text = QString::fromStdString(description);
  if (text == accessibleDescription())
    return;
  setAccessibleDescription(text);
  Q_EMIT Changed(false);
}

void TLabel::Click() {
  Application->Raise(OnClick, this);
}

void TLabel::AdjustBounds() {
  // A form being built sizes its labels once, in DoCreate, after its style and its scale.
  if (!FAutoSize || TDesignFontScope::Active())
    return;
  QSize size = sizeHint();
  size.setWidth(std::max(size.width(), int(std::ceil(InkWidth(*this, text())))));
  // A style that etches a disabled text draws it again a pixel lower and to the right.
  if (style()->styleHint(QStyle::SH_EtchDisabledText, nullptr, this))
    size += QSize(1, 1);
  const int left = alignment() & Qt::AlignRight ? geometry().right() + 1 - size.width() : x();
  setGeometry(left, y(), size.width(), size.height());
}

void TLabel::mousePressEvent(QMouseEvent* event) {
  FClick.Press(*event);
  QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = FClick.Release(*this, *event);
  QLabel::mouseReleaseEvent(event);
  if (click)
    Click();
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
    Application->Raise(OnKeyPress, this, key);
    if (key == 0) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TButton::TButton(QWidget* parent) : TControl(parent) {
  setAutoDefault(true);
  connect(this, &QPushButton::clicked, this, [this] { Application->Raise(OnClick, this); });
}

TPanel::TPanel(QWidget* parent) : TControl(parent) {
  // A lowered outer and a raised inner bevel: an etched groove.
  setFrameStyle(QFrame::Box | QFrame::Sunken);
}

TImage::TImage(QWidget* parent) : TControl(parent) {
  setAlignment(Qt::AlignCenter);
}

void TImage::SetPicture(const QPixmap& picture) {
  setPixmap(picture);
  resize(picture.deviceIndependentSize().toSize());
}

void TImage::SetPicture(const QIcon& icon) {
  constexpr int IconSize = 32;
  SetPicture(icon.pixmap(IconSize, IconSize));
}

void TImage::mousePressEvent(QMouseEvent* event) {
  FClick.Press(*event);
  QLabel::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = FClick.Release(*this, *event);
  QLabel::mouseReleaseEvent(event);
  if (click)
    Application->Raise(OnClick, this);
}

TCheckBox::TCheckBox(QWidget* parent) : TControl(parent) {
  connect(this, &QCheckBox::toggled, this, [this] { Application->Raise(OnClick, this); });
}

void TCheckBox::AdjustBounds() {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect caption = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  const qreal ink = InkWidth(*this, text());
  QRect place = geometry();
  place.setWidth(std::max(place.width(), caption.left() + int(std::ceil(ink))));
  // A taller box than the layout's keeps the middle where the layout has it.
  const int box = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
  if (box > place.height())
    place.adjust(0, -(box - place.height()) / 2, 0, (box - place.height() + 1) / 2);
  setGeometry(place);
}

void TCheckBox::SetFontColor(TColor color) {
  if (color == FFontColor)
    return;
  FFontColor = color;
  SetTextColor(*this, color);
}
