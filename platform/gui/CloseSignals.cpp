// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/CloseSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes a byte: the event loop reads it and does the rest.
int Pipe[2] = {-1, -1};

void Note(int) {
  // The signal may land between a failed call and its check of errno, which write can overwrite.
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(Pipe[1], &byte, 1);
  errno = saved;
}

} // namespace

void WatchCloseSignals(std::function<void()> close) {
  // Non-blocking at both ends: a full pipe can't stall the handler, and the read loop below ends
  // once the pipe is empty.
  if (Pipe[0] < 0 && ::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto* notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
    char bytes[64];
    // Three signals before the loop gets here leave three bytes; all are drained, and close runs
    // once.
    while (::read(Pipe[0], bytes, sizeof bytes) > 0) {
    }
    close();
  });
  // Installed last, so that Note has a pipe to write to.
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal, &action, nullptr);
}
