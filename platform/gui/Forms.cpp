// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Forms.h"

#include "platform/base/StartMarks.h"
#include "platform/gui/Accessibility.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Palette.h"
#include "platform/x11/WindowFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <cmath>
#include <exception>
#include <functional>

namespace {

TScreen TheScreen;

} // namespace

TScreen* Screen = &TheScreen;

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  // Before a screen reader can ask about any of the forms.
  InstallAccessibility();
  StartMark("accessibility");
  SetBorderStyle(bsSingle);
  // The layouts' fixed colours were chosen against the light button face: on a dark one blue
  // and purple text is barely legible. Their clBtnFace and clWindowText are this palette's.
  setPalette(DesignPalette());
  StartMark("palette");
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  FBorderStyle = style;
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  flags |= style == bsDialog ? Qt::Dialog : Qt::Window | Qt::WindowMinimizeButtonHint;
  if (FFormStyle == fsStayOnTop)
    flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
}

int TForm::ShowModal() {
  FModalResult = mrNone;
  QEventLoop loop;
  FModalLoop = &loop;
  Application->ExecModal(*this, [this, &loop] {
    show();
    if (FModalResult == mrNone)
      loop.exec();
  });
  FModalLoop = nullptr;
  hide();
  return FModalResult;
}

void TForm::SetModalResult(int result) {
  FModalResult = result;
  if (result != mrNone && FModalLoop)
    FModalLoop->quit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button wherever the focus is.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton* button : findChildren<QPushButton*>())
      if (button->isDefault() && button->isEnabled() && button->isVisible()) {
        button->click();
        return;
      }
  }
  QWidget::keyPressEvent(event);
}

void TForm::SetFormStyle(TFormStyle style) {
  if (style == FFormStyle)
    return;
  FFormStyle = style;
  if (QWindow* w = windowHandle())
    w->setFlag(Qt::WindowStaysOnTopHint, style == fsStayOnTop);
  else
    setWindowFlag(Qt::WindowStaysOnTopHint, style == fsStayOnTop);
}

TWindowState TForm::WindowState() const {
  // Minimizing iconifies the whole program and leaves the window's own state normal.
  return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen) ? wsMaximized : wsNormal;
}

QRect TForm::Frame() const {
  auto* self = const_cast<TForm*>(this);
  if (TWindowFrame* frame = Application->WindowFrame())
    return frame->Geometry(self);
  return QRect(pos(), size());
}

// Screen coordinates count from the primary monitor's top-left corner; the X server's, from the
// root window's, which covers every monitor.
QPoint TForm::ScreenOrigin() const {
  if (TWindowFrame* frame = Application->WindowFrame())
    return frame->ScreenRect().topLeft();
  return QPoint();
}

int TForm::Top() const {
  return FLayoutTop ? *FLayoutTop : Frame().y() - ScreenOrigin().y();
}
int TForm::Left() const {
  return FLayoutLeft ? *FLayoutLeft : Frame().x() - ScreenOrigin().x();
}
int TForm::Width() const {
  return Frame().width();
}
int TForm::Height() const {
  return Frame().height();
}
void TForm::SetTop(int top) {
  if (TDesignFontScope::Active()) {
    FLayoutTop = top;
    return;
  }
  Application->WindowFrame()->Place(this, QPoint(Left(), top) + ScreenOrigin());
}
void TForm::SetLeft(int left) {
  if (TDesignFontScope::Active()) {
    FLayoutLeft = left;
    return;
  }
  Application->WindowFrame()->Place(this, QPoint(left, Top()) + ScreenOrigin());
}

void TForm::PlaceAsLaidOut() {
  if (!FLayoutLeft && !FLayoutTop)
    return;
  const QPoint place(Left(), Top());
  FLayoutLeft.reset();
  FLayoutTop.reset();
  Application->WindowFrame()->Place(this, place + ScreenOrigin());
}

bool TForm::focusNextPrevChild(bool next) {
  // Qt hands the focus of a control that is being disabled to the next one in tab order. Here the
  // window keeps it, with no active control, until it is next activated, when Qt gives it to the
  // first enabled control in tab order.
  if (const QWidget* current = focusWidget(); current && !current->isEnabled())
    return false;
  return QWidget::focusNextPrevChild(next);
}

void TForm::SetActiveControl(QWidget* control) {
  if (control)
    control->setFocus(Qt::OtherFocusReason);
}

namespace {

// Each widget under `parent`, its own children after it.
void ForEachControl(QWidget& parent, const std::function<void(QWidget&)>& job) {
  for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) {
      job(*child);
      ForEachControl(*child, job);
    }
}

} // namespace

void TForm::DoCreate() {
  // The frame's atoms and the monitors have come while the layout was built; what the window
  // manager supports is asked for now, to be read at the show.
  if (TWindowFrame* frame = Application->WindowFrame())
    frame->Resolve();
  PlaceAsLaidOut();
  if (QStyle* style = StyleForTheLightPalette(); style != QApplication::style()) {
    setStyle(style);
    ForEachControl(*this, [style](QWidget& control) { control.setStyle(style); });
  }
  // The layout is given for the form font's text at 13 pixels high: where the font is larger
  // than that and Qt does not scale the window for it, the form and its controls grow with it.
  if (const qreal height = TextHeight(font(), *this); height != DesignTextHeight)
    ScaleBy(height / DesignTextHeight);
  // The style's check box and its font's size decide what a caption needs.
  ForEachControl(*this, [this](QWidget& control) {
    if (auto* label = qobject_cast<TLabel*>(&control))
      label->AdjustBounds();
    else if (auto* box = qobject_cast<TCheckBox*>(&control))
      box->AdjustBounds();
    // After the button's own OnClick, as its click's last step.
    else if (auto* button = qobject_cast<TButton*>(&control))
      connect(button, &QPushButton::clicked, this, [this, button] {
        if (button->ModalResult() != mrNone)
          SetModalResult(button->ModalResult());
      });
  });
  setFixedSize(size());
  StartMark("sized");
  Application->Raise(OnCreate, this);
}

void TForm::ScaleBy(qreal factor) {
  const auto scaled = [factor](int v) { return int(std::lround(v * factor)); };
  resize(scaled(width()), scaled(height()));
  ForEachControl(*this, [&scaled](QWidget& control) {
    const QRect r = control.geometry();
    control.setGeometry(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height()));
  });
}

void TForm::setVisible(bool visible) {
  if (visible && !isVisible()) {
    PlaceAsLaidOut();
    if (!testAttribute(Qt::WA_WState_Created))
      create();
    if (TWindowFrame* frame = Application->WindowFrame())
      frame->Prepare(this, FBorderStyle == bsSingle);
    StartMark("asked");
  }
  QWidget::setVisible(visible);
}

void TForm::showEvent(QShowEvent* event) {
  if (QWindow* window = windowHandle(); window && !FScreenWatched) {
    FScreenWatched = true;
    connect(window, &QWindow::screenChanged, this, [this] { FitScreen(); });
  }
  if (FPosition == poScreenCenter && !event->spontaneous())
    Application->WindowFrame()->Place(this, std::nullopt);
  QWidget::showEvent(event);
  // Raised when the program shows the form, not when the user restores it.
  if (!event->spontaneous())
    Application->Raise(OnShow, this);
}

void TForm::FitScreen() {
  // Qt writes the hints again only for a size that changes.
  const QSize fixed = size();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setFixedSize(fixed);
  if (TWindowFrame* frame = Application->WindowFrame())
    frame->FitScale(this);
}

void TForm::closeEvent(QCloseEvent* event) {
  TCloseAction action = Application->MainForm() == this ? TCloseAction::Free : TCloseAction::Hide;
  if (Application->MainForm() == this)
    FClosed = true;
  // A handler that raised has had its error shown, and the close goes on: a main form whose close
  // can fail (its position not saved, say) would otherwise leave no ordinary way to quit.
  Application->Raise(OnClose, this, action);
  event->accept();
  if (FModalLoop && FModalResult == mrNone)
    SetModalResult(mrCancel);
  if (Application->MainForm() == this)
    QApplication::quit();
}

std::string TForm::CloseUnseen() {
  if (FClosed || !OnClose)
    return {};
  FClosed = true;
  TCloseAction action = TCloseAction::Free;
  try {
    OnClose(this, action);
  } catch (const std::exception& e) {
    return std::string("the window's position was not stored: ") + e.what();
  }
  return "the window's position is stored";
}

int TScreen::Width() const {
  return Application->WindowFrame()->ScreenRect().width();
}

int TScreen::Height() const {
  return Application->WindowFrame()->ScreenRect().height();
}
