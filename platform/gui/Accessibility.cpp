// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Accessibility.h"

#include "platform/gui/Controls.h"
#include "platform/gui/ErrorBox.h"
#include "platform/gui/Forms.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>

namespace {

class TFormAccessible final : public QAccessibleWidget {
public:
  explicit TFormAccessible(TForm* form) : QAccessibleWidget(form) {}

  // Asked each time: a form may be made a dialog after Qt made its interface (its layout's
  // caption, set first, already tells a running screen reader of it).
  QAccessible::Role role() const override {
    return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
  }
};

// A press reaches the label exactly when a click of the mouse would.
bool Pressable(const TLabel& label) {
  if (!label.OnClick || !label.isEnabled() || !label.isVisible())
    return false;
  // A modal box takes every click meant for the windows behind it.
  const QWidget* modal = QApplication::activeModalWidget();
  return !modal || modal == label.window();
}

class TLabelAccessible final : public QAccessibleWidget {
public:
  explicit TLabelAccessible(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    // Named by its caption, as Qt names its own labels.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return Label().text();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (Pressable(Label()))
      names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (!Pressable(Label()))
      return;
    // The screen reader waits for the answer to its call, and the click may open a modal box:
    // the click comes from the event loop, after the answer, as a mouse's does.
    TLabel* label = &Label();
    QTimer::singleShot(0, label, [label] {
      if (Pressable(*label))
        label->Click();
    });
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  TLabel& Label() const { return *static_cast<TLabel*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // Only the classes themselves: a widget being destroyed is no longer of them.
  if (className == QLatin1String("TLabel"))
    return new TLabelAccessible(static_cast<TLabel*>(object));
  if (className == QLatin1String("TForm"))
    return new TFormAccessible(static_cast<TForm*>(object));
  // The error box, an alert as Qt's own message box is, so that a screen reader reads it out.
  if (className == QLatin1String("QDialog") && object->objectName() == QLatin1String(ErrorBoxName))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  return nullptr;
}

} // namespace

void InstallAccessibility() {
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
}
