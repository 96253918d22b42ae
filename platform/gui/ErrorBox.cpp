// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/ErrorBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The message's label, which lays out and draws its text itself: a QLabel takes the direction of
// its paragraph from the first letter, which may be a typed Hebrew one, and wraps only between
// words.
class TMessageText final : public QLabel {
public:
  TMessageText(const QString& text, QSize most, QWidget* parent) : QLabel(parent), FMost(most) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    Lay();
    return FSize;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange)
      FLaidText.clear();
    QLabel::changeEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    Lay();
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    for (const TShown& shown : FShown) {
      if (shown.Line < 0)
        painter.drawText(QRectF(0, shown.Top, width(), fontMetrics().height()), Qt::AlignLeft,
                         QString(QChar(0x2026)));
      else {
        const QTextLine line = FLayout->lineAt(shown.Line);
        line.draw(&painter, QPointF(0, shown.Top - line.y()));
      }
    }
  }

private:
  // A line of the layout where it is drawn; line -1 is the ellipsis that stands for those left out.
  struct TShown {
    int Line;
    qreal Top;
  };

  // Lays the text out, left to right, at its natural width up to the most; where its lines do not
  // fit the most height, the first and the last are shown around an ellipsis.
  void Lay() const {
    if (FLayout && FLaidText == text())
      return;
    FLaidText = text();
    QString shown = FLaidText;
    shown.replace('\n', QChar::LineSeparator);
    FLayout = std::make_unique<QTextLayout>(shown, font());
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FLayout->setTextOption(option);
    const qreal leading = fontMetrics().leading();
    const auto layOut = [&](qreal width) {
      qreal widest = 0, top = 0;
      FLayout->beginLayout();
      for (QTextLine line = FLayout->createLine(); line.isValid(); line = FLayout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        top += line.height() + leading;
        widest = std::max(widest, line.naturalTextWidth());
      }
      FLayout->endLayout();
      return widest;
    };
    // The natural width of its widest line, where that is narrower than the most.
    const qreal width = std::ceil(layOut(std::ceil(layOut(FMost.width()))));

    FShown.clear();
    const int lines = FLayout->lineCount();
    const qreal lineHeight = fontMetrics().height() + leading;
    const int fit = std::max(3, static_cast<int>(FMost.height() / lineHeight));
    if (lines <= fit) {
      for (int i = 0; i < lines; ++i)
        FShown.push_back({i, FLayout->lineAt(i).y()});
    } else {
      const int head = (fit - 1) / 2, tail = fit - 1 - head;
      qreal top = 0;
      for (int i = 0; i < head; ++i, top += lineHeight)
        FShown.push_back({i, top});
      FShown.push_back({-1, top});
      top += lineHeight;
      for (int i = lines - tail; i < lines; ++i, top += lineHeight)
        FShown.push_back({i, top});
    }
    // An empty message still takes a line, as a label's does.
    const qreal bottom = FShown.empty()
                             ? fontMetrics().height()
                             : FShown.back().Top + FLayout->lineAt(FShown.back().Line).height();
    FSize = QSize(static_cast<int>(width), static_cast<int>(std::ceil(bottom)));
  }

  QSize FMost;
  mutable QString FLaidText;
  mutable std::unique_ptr<QTextLayout> FLayout;
  mutable std::vector<TShown> FShown;
  mutable QSize FSize;
};

class TBox final : public QDialog {
public:
  TBox(const QString& title, const QString& message, QWidget* parent) : QDialog(parent) {
    setObjectName(ErrorBoxName);
    setWindowTitle(title);
    // Qt's message box's.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* icon = new QLabel(this);
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(extent));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // As wide as Qt's own message box lets its text be, and as tall as the screen leaves once the
    // rest of the box and a title bar are counted.
    const QRect screen =
        (parent && parent->screen() ? parent->screen() : QApplication::primaryScreen())
            ->availableGeometry();
    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const QMargins margins = layout->contentsMargins();
    const int rest = margins.top() + margins.bottom() + layout->verticalSpacing() +
                     buttons->sizeHint().height() +
                     2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QSize most(std::min(screen.width() / 2, 420), screen.height() - rest);
    FText = new TMessageText(message, most, this);
    FText->setObjectName("ErrorBoxText");
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(FText, 0, 1, Qt::AlignTop);
    layout->addWidget(buttons, 1, 0, 1, 2);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
  }

protected:
  // As Qt's message box does: the message to the clipboard.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText(FText->text());
      return;
    }
    QDialog::keyPressEvent(event);
  }

private:
  QLabel* FText;
};

} // namespace

std::unique_ptr<QDialog> MakeErrorBox(const std::string& title, const std::string& text,
                                      QWidget* owner) {
  return std::make_unique<TBox>(QString::fromStdString(title), QString::fromStdString(text), owner);
}
