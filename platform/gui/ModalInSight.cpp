// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/ModalInSight.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

TModalInSight::TModalInSight(QWidget& box, QWidget* main) : FBox(&box), FMain(main) {
  box.installEventFilter(this);
  if (main)
    main->installEventFilter(this);
}

bool TModalInSight::eventFilter(QObject* watched, QEvent* event) {
  // Once the change of state is through.
  if (event->type() == QEvent::WindowStateChange)
    QTimer::singleShot(0, this, [this, boxChanged = watched == FBox] { Keep(boxChanged); });
  return false;
}

void TModalInSight::Keep(bool boxChanged) {
  if (!FBox || !FBox->isVisible() || !FBox->isMinimized())
    return;
  // While the main form is being shown (a box raised from its show), it is not on the screen
  // to be minimised with.
  const bool mainShown = FMain && FMain->windowHandle() && FMain->windowHandle()->isVisible();
  if (mainShown && FMain->isMinimized())
    return; // the program is minimised as a whole
  if (boxChanged && mainShown)
    FMain->showMinimized();
  else
    FBox->showNormal();
}
