// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the start-up and weight figures: a bare Qt Widgets window of the timer
// window's size, top-most as it is, its frame placed at LEFT TOP (centred when they are
// missing or negative). A click starts a 100 ms timer that shows the seconds since, in a label
// where the timer window has its clock: the least work a count-down can do. With --measured,
// the label takes the size of its text before the window is shown, as the timer window's labels
// do: fonts are then loaded before the window maps, not at its first paint. Marks its start's
// phases as the timer window does (platform/base/StartMarks.h), where the benchmark asks.
//
// usage: bare_window [--measured] [LEFT TOP]

#include "platform/base/StartMarks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace {

class TBareWindow : public QWidget {
public:
  explicit TBareWindow(bool measured)
      : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), FClock("00:00", this) {
    setWindowTitle("Bare window");
    setFixedSize(254, 163);
    FClock.setGeometry(140, 73, 99, 45);
    QFont font = FClock.font();
    font.setPixelSize(37);
    FClock.setFont(font);
    if (measured)
      FClock.resize(FClock.sizeHint());
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      const qint64 s = FSince.elapsed() / 1000;
      FClock.setText(QString::asprintf("%02lld:%02lld", s / 60 % 60, s % 60));
    });
  }

protected:
  bool event(QEvent* e) override {
    // The paint goes to the X server after this event: the mark waits for the loop.
    if (e->type() == QEvent::Paint && !FPainted && StartMarksOn()) {
      FPainted = true;
      QTimer::singleShot(0, this, [] { StartMark("painted"); });
    }
    return QWidget::event(e);
  }

  void mousePressEvent(QMouseEvent*) override {
    FSince.start();
    FTimer.start();
  }

private:
  QLabel FClock;
  QTimer FTimer;
  QElapsedTimer FSince;
  bool FPainted = false;
};

} // namespace

int main(int argc, char** argv) {
  StartMark("main");
  QApplication app(argc, argv);
  StartMark("qt");
  const bool measured = argc > 1 && std::strcmp(argv[1], "--measured") == 0;
  argc -= measured, argv += measured;
  TBareWindow window(measured);
  const int left = argc > 2 ? std::atoi(argv[1]) : -1, top = argc > 2 ? std::atoi(argv[2]) : -1;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.move(left >= 0 ? left : (screen.width() - window.width()) / 2,
              top >= 0 ? top : (screen.height() - window.height()) / 2);
  StartMark("window");
  window.show();
  StartMark("shown");
  return app.exec();
}
