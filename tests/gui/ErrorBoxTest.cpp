// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/SysUtils.h"
#include "platform/gui/Forms.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Text that a user can type or paste into the minutes box, in the message it makes.
QString Message(const QString& typed) {
  return "'" + typed + "' is not a valid floating point value.";
}

QString Words(int count) {
  QStringList words;
  for (int i = 0; i < count; ++i)
    words << QString("word%1").arg(i);
  return words.join(' ');
}

} // namespace

class ErrorBoxTest : public QObject {
  Q_OBJECT

private:
  // Raises the message as a handler's exception would, and does `inside` with the application's
  // error box, up and shown, and the label that holds the message; then closes the box. Returns
  // whether the box came up.
  static bool WithBox(const QString& message,
                      const std::function<void(QDialog& box, QLabel& label)>& inside) {
    bool came = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box || !QTest::qWaitForWindowExposed(box))
        return;
      // The label is the one whose text is the message, what the accessibility tree reads; the
      // icon's has none either.
      for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == message && label->pixmap().isNull()) {
          came = true;
          inside(*box, *label);
        }
      box->accept();
    });
    Application->HandleException(EConvertError(message.toStdString()));
    return came;
  }

private Q_SLOTS:
  void initTestCase() {
    Application->Initialize("tessiro_error_box_tests");
    Application->SetTitle("Tessiro");
    SetErrorReporter(nullptr);
  }

  void theBoxShowsTheWholeTextPlainlyAndFitsTheScreen_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("no message") << QString() << true;
    QTest::newRow("markup typed") << Message("<b>5") << true;
    QTest::newRow("an entity typed") << Message("&lt;5&gt;") << true;
    QTest::newRow("right-to-left text typed") << Message("\u05E9\u05DC\u05D5\u05DD") << true;
    QTest::newRow("5,000 words pasted") << Message(Words(5000)) << false;
    QTest::newRow("one word of 20,000 letters") << Message(QString(20000, 'x')) << false;
    QTest::newRow("lines pasted") << Message(QString("line\n").repeated(300)) << false;
  }

  void theBoxShowsTheWholeTextPlainlyAndFitsTheScreen() {
    QFETCH(QString, message);
    QFETCH(bool, oneLine);
    QString title, accessible;
    Qt::TextFormat format = Qt::AutoText;
    QRect frame, ok, label;
    int advance = 0, lineHeight = 0;
    QVERIFY(WithBox(message, [&](QDialog& box, QLabel& text) {
      title = box.windowTitle();
      format = text.textFormat();
      frame = box.frameGeometry();
      if (const auto* buttons = box.findChild<QDialogButtonBox*>())
        if (const QPushButton* button = buttons->button(QDialogButtonBox::Ok))
          ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
      label = QRect(text.mapToGlobal(QPoint(0, 0)), text.size());
      advance = text.fontMetrics().horizontalAdvance(message);
      lineHeight = text.fontMetrics().height();
      accessible = QAccessible::queryAccessibleInterface(&text)->text(QAccessible::Name);
    }));
    QCOMPARE(title, QString("Tessiro"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(accessible, message);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QString("the box %1,%2 %3x%4 on a screen of %5x%6")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
    QVERIFY(!ok.isEmpty() && screen.contains(ok));
    QVERIFY(screen.contains(label));
    if (oneLine) {
      // Every character typed takes its room: no tag or entity became formatting.
      QVERIFY2(
          label.width() >= advance - 1,
          qPrintable(QString("%1 px wide, the text takes %2").arg(label.width()).arg(advance)));
      QVERIFY(label.height() < 2 * lineHeight);
    }
  }

  // The sentence is English: the full stop stays at its end, the typed Hebrew in its place, as
  // with a mark that makes the paragraph left to right; a mark that makes it right to left moves
  // it (the check can fail).
  void aTypedRightToLeftTextLeavesTheSentenceLeftToRight() {
    const QString message = Message("\u05E9\u05DC\u05D5\u05DD 12");
    QImage shown, leftToRight, rightToLeft;
    QVERIFY(WithBox(message, [&](QDialog&, QLabel& text) {
      shown = text.grab().toImage();
      text.setText(QChar(0x200E) + message);
      leftToRight = text.grab().toImage();
      text.setText(QChar(0x200F) + message);
      rightToLeft = text.grab().toImage();
      text.setText(message);
    }));
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, leftToRight);
    QVERIFY(shown != rightToLeft);
  }

  // A text too long for the screen shows its beginning and its end.
  void aTextTooLongShowsItsBeginningAndEnd() {
    const QString message = Message("first " + Words(5000) + " last");
    QImage shown, beginning, end;
    QVERIFY(WithBox(message, [&](QDialog&, QLabel& text) {
      shown = text.grab().toImage();
      const QRect line(0, 0, text.width(), text.fontMetrics().height());
      beginning = shown.copy(line);
      end = shown.copy(line.translated(0, text.height() - line.height()));
    }));
    const auto drawnAlone = [](const QString& text) {
      QLabel label(text);
      label.setTextFormat(Qt::PlainText);
      return label.fontMetrics().horizontalAdvance(text);
    };
    QVERIFY(!shown.isNull());
    // Ink at the start of the first line and up to the end of the text's last words.
    const auto inked = [](const QImage& image, int from, int to) {
      for (int x = from; x < to && x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
          if (qGray(image.pixel(x, y)) < 128)
            return true;
      return false;
    };
    QVERIFY(inked(beginning, 0, drawnAlone("'first")));
    QVERIFY(inked(end, 0, drawnAlone("last' is not a valid floating point value.")));
  }
};

QTEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
