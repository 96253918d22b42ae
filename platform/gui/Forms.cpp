// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Forms.h"

#include "platform/base/SysUtils.h"
#include "platform/gui/Accessibility.h"
#include "platform/gui/AfterFirstPaint.h"
#include "platform/gui/CloseSignals.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ErrorBox.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/IconFile.h"
#include "platform/gui/ModalInSight.h"
#include "platform/gui/Palette.h"
#include "platform/gui/Sound.h"
#include "platform/x11/DisplayLoss.h"
#include "platform/x11/FocusWatch.h"
#include "platform/x11/WindowFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

TApplication TheApplication;
TScreen TheScreen;

// Qt keeps argc and argv for the life of the application.
int QtArgc = 0;
std::vector<std::string> QtArguments;
std::vector<char*> QtArgv;

} // namespace

TApplication::TApplication() {
  Application = this;
  Screen = &TheScreen;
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

  SubstituteDesignFonts();
  InstallAccessibility();

  LoadFormatSettings();
  qApp->installEventFilter(this);
  FWindowFrame = std::make_unique<TWindowFrame>();
  FFocusWatch = std::make_unique<TFocusWatch>([this](std::int64_t at) { Deactivate(at); },
                                              [this] { Activate(); });
  WatchCloseSignals([this] { CloseOnSignal(); });
  WatchDisplayLoss([this] { return CloseWithoutDisplay(); });
}

void TApplication::CloseOnSignal() {
  // Each open box is closed as from its title bar, the innermost first; its wait ends once the
  // loop is back in it, and the main form's close ends every loop.
  for (int boxes = 0; boxes < 16; ++boxes) {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == FMainForm)
      break;
    box->close();
    if (box == QApplication::activeModalWidget())
      box->hide();
  }
  if (FMainForm)
    FMainForm->close();
}

std::string TApplication::CloseWithoutDisplay() {
  // The close's own handler, as the window manager's close raises it; its error cannot be shown.
  if (!FMainForm || FMainFormClosed || !FMainForm->OnClose)
    return {};
  FMainFormClosed = true;
  TCloseAction action = TCloseAction::Free;
  try {
    FMainForm->OnClose(FMainForm, action);
  } catch (const std::exception& e) {
    return std::string("the window's position was not stored: ") + e.what();
  }
  return "the window's position is stored";
}

QIcon TApplication::Icon() const {
  return QApplication::windowIcon();
}

void TApplication::Run() {
  if (!FMainForm)
    return;
  FMainForm->show();
  // The sound system may take tens of milliseconds to open; the first beep is seconds away.
  new TAfterFirstPaint(*FMainForm, PrepareBeep);
  QApplication::exec();
  Shutdown();
}

void TApplication::Shutdown() {
  // The application frees its forms, and they what they own, before Qt goes.
  StopWatchingDisplayLoss();
  FFocusWatch.reset();
  delete FMainForm;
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

TErrorBox ErrorBox;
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
  QWindow* main = FMainForm && FMainForm->windowHandle() ? FMainForm->windowHandle() : nullptr;
  // The main form's dialog (WM_TRANSIENT_FOR), which window managers keep with it and give no
  // taskbar entry. A box with a parent gets it from Qt; a native window is made only for one
  // without, as making one native makes its parent's controls native too.
  if (main && &window != FMainForm && !window.parentWidget()) {
    window.winId();
    window.windowHandle()->setTransientParent(main);
  }
  const TModalInSight inSight(window, &window == FMainForm ? nullptr : FMainForm);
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

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  SetBorderStyle(bsSingle);
  // The layouts' fixed colours were chosen against the light button face: on a dark one blue
  // and purple text is barely legible. Their clBtnFace and clWindowText are this palette's.
  setPalette(DesignPalette());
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
  return Frame().y() - ScreenOrigin().y();
}
int TForm::Left() const {
  return Frame().x() - ScreenOrigin().x();
}
int TForm::Width() const {
  return Frame().width();
}
int TForm::Height() const {
  return Frame().height();
}
void TForm::SetTop(int top) {
  Application->WindowFrame()->Place(this, QPoint(Left(), top) + ScreenOrigin());
}
void TForm::SetLeft(int left) {
  Application->WindowFrame()->Place(this, QPoint(left, Top()) + ScreenOrigin());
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

// A style that draws its controls for a dark palette whatever palette they have (Adwaita-Dark
// does: a dark button face under black text) cannot draw on the light one; its light kind can,
// else Qt's own. Made once, for such a style only.
QStyle* StyleForTheLightPalette() {
  QStyle* style = QApplication::style();
  if (style->standardPalette().color(QPalette::Window).lightness() >= 128)
    return style;
  static QPointer<QStyle> light;
  if (!light) {
    QString name = style->name();
    if (name.endsWith("-dark", Qt::CaseInsensitive))
      light = QStyleFactory::create(name.chopped(5));
    if (!light)
      light = QStyleFactory::create("Fusion");
    light->setParent(qApp);
  }
  return light;
}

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
  if (QStyle* style = StyleForTheLightPalette(); style != QApplication::style()) {
    setStyle(style);
    ForEachControl(*this, [style](QWidget& control) { control.setStyle(style); });
  }
  // The layout is given for the form font's text at 13 pixels high: where the font is larger
  // than that and Qt does not scale the window for it, the form and its controls grow with it.
  if (const qreal height = TextHeight(font(), *this); height != DesignTextHeight)
    ScaleBy(height / DesignTextHeight);
  // The style's check box and its font's size decide what a caption needs.
  ForEachControl(*this, [](QWidget& control) {
    if (auto* label = qobject_cast<TLabel*>(&control))
      label->AdjustBounds();
    else if (auto* box = qobject_cast<TCheckBox*>(&control))
      box->AdjustBounds();
  });
  setFixedSize(size());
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

void TForm::showEvent(QShowEvent* event) {
  if (QWindow* window = windowHandle(); window && !FScreenWatched) {
    FScreenWatched = true;
    connect(window, &QWindow::screenChanged, this, [this] { FitScreen(); });
  }
  if (TWindowFrame* frame = Application->WindowFrame(); frame && !event->spontaneous())
    frame->SetFixed(this, FBorderStyle == bsSingle);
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
    Application->FMainFormClosed = true;
  // A handler that raised has had its error shown, and the close goes on: a main form whose close
  // can fail (its position not saved, say) would otherwise leave no ordinary way to quit.
  Application->Raise(OnClose, this, action);
  event->accept();
  if (FModalLoop && FModalResult == mrNone)
    SetModalResult(mrCancel);
  if (Application->MainForm() == this)
    QApplication::quit();
}

int TScreen::Width() const {
  return Application->WindowFrame()->ScreenRect().width();
}

int TScreen::Height() const {
  return Application->WindowFrame()->ScreenRect().height();
}
