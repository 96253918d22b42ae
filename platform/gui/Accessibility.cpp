// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/Accessibility.h"

#include "platform/gui/Controls.h"
#include "platform/gui/ErrorBox.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// What a form tells a screen reader beside its controls, as an object of its own that is no
// widget: nothing of it is drawn and it takes no focus. Orca speaks a notification that is
// shown, and reads a status bar on its status-bar command; it says nothing of a change of a
// label that has no focus.
class TExtraAccessible final : public QAccessibleObject {
public:
  TExtraAccessible(QObject* holder, QWidget* form, QAccessible::Role role,
                   std::function<QString()> name, std::function<QRect()> place)
      : QAccessibleObject(holder), FForm(form), FRole(role), FName(std::move(name)),
        FPlace(std::move(place)) {}

  bool isValid() const override { return QAccessibleObject::isValid() && FForm; }
  QWindow* window() const override { return FForm ? FForm->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(FForm.data());
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? FName() : QString();
  }
  QRect rect() const override { return FPlace(); }
  QAccessible::Role role() const override { return FRole; }
  QAccessible::State state() const override { return {}; }

private:
  QPointer<QWidget> FForm;
  QAccessible::Role FRole;
  std::function<QString()> FName;
  std::function<QRect()> FPlace;
};

QRect OnScreen(const QWidget& control) {
  return {control.mapToGlobal(QPoint(0, 0)), control.size()};
}

class TFormAccessible final : public QAccessibleWidget {
public:
  // Made once for a form, the first time a screen reader asks about it; Qt keeps it until the
  // form is gone. From then on its live and status labels tell it of their changes.
  explicit TFormAccessible(QWidget* form) : QAccessibleWidget(form), FForm(form) {
    Made().insert(form, this);
    for (TLabel* label : form->findChildren<TLabel*>())
      if (label->Live() || label->Status())
        QObject::connect(label, &TLabel::Changed, label, [label](bool captionChanged) {
          if (TFormAccessible* self = Of(label->window()))
            self->Changed(*label, captionChanged);
        });
  }

  // By the form's address: Qt drops the interface once the form is gone.
  ~TFormAccessible() override { Made().remove(FForm); }

  // The interface of a form, where a screen reader has asked for it.
  static TFormAccessible* Of(const QWidget* form) { return Made().value(form); }

  // Asked each time: a form may be made a dialog after Qt made its interface (its layout's
  // caption, set first, already tells a running screen reader of it).
  QAccessible::Role role() const override {
    if (widget()->windowType() != Qt::Dialog)
      return QAccessible::Window;
    return Telling() ? QAccessible::AlertMessage : QAccessible::Dialog;
  }

  // The extras come after the controls.
  int childCount() const override { return Own() + int(Extras().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QAccessibleInterface*> extras = Extras();
    if (index >= Own() && index - Own() < int(extras.size()))
      return extras[index - Own()];
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<QAccessibleInterface*> extras = Extras();
    for (std::size_t n = 0; n < extras.size(); ++n)
      if (extras[n] == child)
        return Own() + int(n);
    return QAccessibleWidget::indexOfChild(child);
  }

  void Changed(TLabel& label, bool captionChanged) {
    MakeExtras();
    // A screen reader keeps the name it read last until it hears of a change.
    if (label.Status())
      Tell(FStatus, QAccessible::NameChanged);
    if (!label.Live() || !FNote)
      return;
    const bool first = FPending.empty();
    auto pending = std::find_if(FPending.begin(), FPending.end(),
                                [&label](const TPending& p) { return p.Label == &label; });
    if (pending == FPending.end())
      FPending.push_back({&label, captionChanged});
    else
      pending->Caption = pending->Caption || captionChanged;
    // What one handler changes is said at once, when it returns.
    if (first)
      QTimer::singleShot(0, widget(), [form = QPointer<QWidget>(widget())] {
        if (TFormAccessible* self = form ? Of(form.data()) : nullptr)
          self->SayPending();
      });
  }

private:
  // A box that only tells (texts, pictures and buttons, as an about box or Qt's own message
  // boxes) is an alert: a screen reader reads all of its texts when it opens, where it reads a
  // dialog's longer lines only.
  bool Telling() const {
    for (const QWidget* control : widget()->findChildren<QWidget*>())
      if (control->focusPolicy() != Qt::NoFocus && !qobject_cast<const QAbstractButton*>(control))
        return false;
    return true;
  }

  struct TPending {
    QPointer<TLabel> Label;
    bool Caption;
  };

  // Never destroyed: a form may outlive the statics made after its application.
  static QHash<const QWidget*, TFormAccessible*>& Made() {
    static auto* made = new QHash<const QWidget*, TFormAccessible*>;
    return *made;
  }

  int Own() const { return QAccessibleWidget::childCount(); }

  // Made when first needed: Qt may make the form's interface before its layout has made the
  // labels.
  void MakeExtras() const {
    if (FNote || FStatus)
      return;
    bool live = false, status = false;
    for (const TLabel* label : widget()->findChildren<TLabel*>()) {
      live = live || label->Live();
      status = status || label->Status();
    }
    // The note: the last change of the live labels, shown once for each.
    if (live)
      FNote = AddExtra(
          QAccessible::Notification, [this] { return FNoteText; }, [] { return QRect(); });
    // The status: read when asked, so always the second it is.
    if (status)
      FStatus = AddExtra(
          QAccessible::StatusBar, [this] { return StatusText(); },
          [this] {
            QRect place;
            for (const TLabel* label : StatusLabels())
              place |= OnScreen(*label);
            return place;
          });
  }

  QAccessible::Id AddExtra(QAccessible::Role role, std::function<QString()> name,
                           std::function<QRect()> place) const {
    // The holder dies with the form, and Qt's cache with it drops the interface.
    auto* holder = new QObject(widget());
    return QAccessible::registerAccessibleInterface(
        new TExtraAccessible(holder, widget(), role, std::move(name), std::move(place)));
  }

  std::vector<QAccessibleInterface*> Extras() const {
    MakeExtras();
    std::vector<QAccessibleInterface*> extras;
    for (QAccessible::Id id : {FNote, FStatus})
      if (QAccessibleInterface* extra = id ? QAccessible::accessibleInterface(id) : nullptr)
        extras.push_back(extra);
    return extras;
  }

  std::vector<const TLabel*> StatusLabels() const {
    std::vector<const TLabel*> labels;
    for (const TLabel* label : widget()->findChildren<TLabel*>())
      if (label->Status())
        labels.push_back(label);
    return labels;
  }

  QString StatusText() const {
    QStringList parts;
    for (const TLabel* label : StatusLabels())
      for (const QString& part : {label->accessibleDescription(), label->text()})
        if (!part.isEmpty())
          parts << part;
    return parts.join(' ');
  }

  static void Tell(QAccessible::Id id, QAccessible::Event kind) {
    if (QAccessibleInterface* extra = id ? QAccessible::accessibleInterface(id) : nullptr) {
      QAccessibleEvent event(extra, kind);
      QAccessible::updateAccessibility(&event);
    }
  }

  // A new caption is said as it reads; a new colour alone marks a moment, said as the status.
  void SayPending() {
    QStringList said;
    for (const TPending& p : FPending) {
      const QString text = !p.Label ? QString() : p.Caption ? p.Label->text() : StatusText();
      if (!text.isEmpty() && !said.contains(text))
        said << text;
    }
    FPending.clear();
    if (said.isEmpty())
      return;
    FNoteText = said.join(". ");
    // The name first, then the showing, which is what is said.
    Tell(FNote, QAccessible::NameChanged);
    Tell(FNote, QAccessible::ObjectShow);
  }

  const QWidget* FForm;
  mutable QAccessible::Id FNote = 0;
  mutable QAccessible::Id FStatus = 0;
  QString FNoteText;
  std::vector<TPending> FPending;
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
    return new TFormAccessible(static_cast<QWidget*>(object));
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
