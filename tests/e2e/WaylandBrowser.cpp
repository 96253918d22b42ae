// SPDX-License-Identifier: GPL-3.0-or-later
// A native Wayland window that plays the browser on a Wayland desktop, where the program itself
// runs through XWayland. It covers the screen, and takes the focus when told to on its standard
// input ("focus"): it maps a new window, which a compositor gives the focus, as it does to a
// window the user clicks into. It says "ready" once it is on the screen.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

class TPage : public QRasterWindow {
protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(), size()), QColor(250, 250, 250));
  }
  void exposeEvent(QExposeEvent* e) override {
    QRasterWindow::exposeEvent(e);
    if (isExposed() && !FSaid) {
      FSaid = true;
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }

private:
  bool FSaid = false;
};

std::unique_ptr<TPage> Page;

void ShowPage() {
  Page = std::make_unique<TPage>();
  Page->setTitle("Auction page");
  Page->resize(1024, 768);
  Page->show();
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "wayland");
  QGuiApplication app(argc, argv);
  QGuiApplication::setDesktopFileName("tessiro-e2e-browser");
  ShowPage();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      QGuiApplication::quit();
      return;
    }
    if (std::string(buffer, std::size_t(n)).find("focus") != std::string::npos)
      ShowPage();
  });
  return QGuiApplication::exec();
}
