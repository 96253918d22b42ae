// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>

#include <utility>

TAfterFirstPaint::TAfterFirstPaint(QWidget& window, std::function<void()> job)
    : QObject(&window), FJob(std::move(job)) {
  window.installEventFilter(this);
  QTimer::singleShot(LatestMs, this, [this] { Run(); });
}

bool TAfterFirstPaint::eventFilter(QObject*, QEvent* event) {
  // The paint is flushed to the X server after this event: the job waits for the loop.
  if (event->type() == QEvent::Paint)
    QTimer::singleShot(0, this, [this] { Run(); });
  return false;
}

void TAfterFirstPaint::Run() {
  if (!FJob)
    return;
  const std::function<void()> job = std::move(FJob);
  FJob = nullptr;
  deleteLater();
  job();
}
