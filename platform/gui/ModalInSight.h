// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Window managers may minimise a dialog whatever it asks (openbox does): the program must never
// wait on a modal box that cannot be seen. A box minimised on its own takes the main form with
// it, so that the program is minimised as a whole; a main form on the screen again brings its
// box back. Kept for as long as the box's wait lasts.
class TModalInSight : public QObject {
public:
  TModalInSight(QWidget& box, QWidget* main);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Keep(bool boxChanged);

  QPointer<QWidget> FBox;
  QPointer<QWidget> FMain;
};
