// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// A component belongs to its owner and is freed with it (Qt's parent/child tree).
class TComponent : public QObject {
public:
  explicit TComponent(QObject* owner) : QObject(owner) {}
};
