// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

// Runs a job once, just after a window's first paint has gone to the screen, so that the job
// does not hold back the window's first frame; after a second at the latest, for a window that
// is never painted (placed on another workspace, say). Made with new; freed with the window, or
// once the job has run.
class TAfterFirstPaint : public QObject {
public:
  TAfterFirstPaint(QWidget& window, std::function<void()> job);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  static constexpr int LatestMs = 1000;

  void Run();

  std::function<void()> FJob;
};
