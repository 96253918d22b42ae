// SPDX-License-Identifier: GPL-3.0-or-later
// Both real forms under the styles and palettes of Linux desktops, at the scale and text size this
// process was started with (the environment: QT_SCALE_FACTOR, QT_FONT_DPI,
// QT_ENABLE_HIGHDPI_SCALING, QT_QPA_PLATFORMTHEME). Each text keeps at least the contrast it has on
// Qt's light palette (from the pixels, WCAG's relative luminance), and no text is cut. The contrast
// tables are printed.
#include "about/About.h"
#include "platform/base/Graphics.h"
#include "platform/gui/Sound.h"
#include "tests/support/TestDoubles.h"
#include "timer/TessiroUnit.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

double Luminance(QRgb c) {
  const auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text's ink against its background in a part of a picture: the background is the commonest
// colour, the ink the pixel that stands out from it most.
struct TInk {
  QRgb Background = 0, Ink = 0;
  double Contrast = 1;
  std::map<QRgb, int> Counts; // the pixels of each colour
};

TInk InkOf(const QImage& picture, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect part = area.intersected(picture.rect());
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x)
      ++counts[picture.pixel(x, y) | 0xff000000];
  TInk ink;
  ink.Counts = counts;
  if (counts.empty())
    return ink;
  ink.Background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                     return a.second < b.second;
                   })->first;
  ink.Ink = ink.Background;
  for (const auto& [colour, n] : counts)
    if (const double c = Contrast(colour, ink.Background); c > ink.Contrast) {
      ink.Contrast = c;
      ink.Ink = colour;
    }
  return ink;
}

// Pixels that differ from the commonest colour, outside `inside`; where they are.
int InkOutside(const QImage& picture, const QRect& inside, QRect& where) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      ++counts[picture.pixel(x, y)];
  const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first;
  int outside = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (!inside.contains(x, y) && picture.pixel(x, y) != background) {
        ++outside;
        where |= QRect(x, y, 1, 1);
      }
  return outside;
}

// A palette from a qt6ct colour scheme file: the roles in QPalette's order, per group.
QPalette SchemePalette(const QString& path) {
  QFile file(path);
  QPalette palette;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return palette;
  const std::map<QString, QPalette::ColorGroup> groups = {{"active_colors", QPalette::Active},
                                                          {"inactive_colors", QPalette::Inactive},
                                                          {"disabled_colors", QPalette::Disabled}};
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    const qsizetype eq = text.indexOf('=');
    const auto group = groups.find(text.left(eq));
    if (eq < 0 || group == groups.end())
      continue;
    const QStringList colours = text.mid(eq + 1).split(',');
    for (int role = 0; role < colours.size() && role < QPalette::NColorRoles; ++role)
      palette.setColor(group->second, QPalette::ColorRole(role), QColor(colours[role].trimmed()));
  }
  return palette;
}

QPalette Plain(const QColor& face, const QColor& text) {
  QPalette palette(text, face, face.lighter(), face.darker(), face.darker(120), text, text, face,
                   face);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  return palette;
}

// One text of a form: the control that shows it, named by the layout.
struct TText {
  QWidget* Control;
  QString Name = Control->objectName();
};

QRect TextRoom(QWidget& control) {
  QStyle* style = control.style();
  if (auto* box = qobject_cast<QCheckBox*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
  }
  if (auto* button = qobject_cast<QPushButton*>(&control)) {
    // Inside its frame; the text is drawn centred in it, and cut only by the button's edge.
    QStyleOptionButton option;
    option.initFrom(button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    return button->rect().adjusted(frame, frame, -frame, -frame);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    return style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  }
  return control.rect();
}

QString TextOf(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control))
    return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(&control))
    return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(&control))
    return edit->text();
  return {};
}

// Where a text drawn in `control` is cut, or an empty text where none is. Labels and the check
// box are drawn again with room on every side their text may grow to: no ink may fall outside
// what the window shows of them. An edit box and a push button draw their frame at their edges,
// so their text's size is set against their room.
QString Cut(QWidget& control) {
  const QRect visible = control.rect().intersected(
      QRect(control.mapFromParent(QPoint(0, 0)), control.parentWidget()->size()));
  if (qobject_cast<QLineEdit*>(&control) || qobject_cast<QPushButton*>(&control)) {
    const QRect room = TextRoom(control).intersected(visible);
    const QSizeF needed =
        QFontMetricsF(control.font(), &control).size(Qt::TextShowMnemonic, TextOf(control));
    if (needed.width() > room.width() || std::ceil(needed.height()) > room.height() + 2)
      return QString("needs %1 x %2, has %3 x %4")
          .arg(needed.width())
          .arg(needed.height())
          .arg(room.width())
          .arg(room.height());
    return {};
  }
  constexpr int Margin = 40;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  auto* label = qobject_cast<QLabel*>(&control);
  if (label)
    align = label->alignment();
  // A wrapped text wraps anew in more width: only its words are set against the width it has.
  const bool wraps = label && label->wordWrap();
  if (wraps) {
    const QFontMetricsF metrics(control.font(), &control);
    for (const QString& word : TextOf(control).split(' '))
      if (metrics.horizontalAdvance(word) > visible.width())
        return QString("the word \"%1\" is wider than %2").arg(word).arg(visible.width());
  }
  const int across = wraps ? 0 : Margin;
  const QMargins grow(align & Qt::AlignLeft ? 0 : across, align & Qt::AlignTop ? 0 : Margin,
                      align & Qt::AlignRight ? 0 : across, align & Qt::AlignBottom ? 0 : Margin);
  const QRect place = control.geometry();
  control.setGeometry(place.marginsAdded(grow));
  const QImage drawn = control.grab().toImage();
  control.setGeometry(place);
  const qreal dpr = drawn.devicePixelRatio();
  const QRect shown = visible.translated(grow.left(), grow.top());
  const QRect inside(
      QPoint(int(std::floor(shown.left() * dpr)), int(std::floor(shown.top() * dpr))),
      QPoint(int(std::ceil((shown.right() + 1) * dpr)) - 1,
             int(std::ceil((shown.bottom() + 1) * dpr)) - 1));
  QRect where;
  if (const int outside = InkOutside(drawn, inside, where); outside > 0)
    return QString("%1 pixels of ink (%6) outside its %2 x %3 at %4,%5")
        .arg(outside)
        .arg(visible.width())
        .arg(visible.height())
        .arg(place.x() + visible.x())
        .arg(place.y() + visible.y())
        .arg(QString("%1,%2 %3 x %4 of the grown picture's device pixels, inside from %5,%6")
                 .arg(where.x())
                 .arg(where.y())
                 .arg(where.width())
                 .arg(where.height())
                 .arg(inside.x())
                 .arg(inside.y()));
  return {};
}

struct TPaletteCase {
  const char* Name;
  std::function<QPalette()> Make;
};

const char* const Styles[] = {"Fusion", "Windows", "Adwaita", "Adwaita-Dark"};

} // namespace

class FormLooksTest : public QObject {
  Q_OBJECT

private:
  TBeepRecorder beeps;
  TErrorRecorder errors;
  std::unique_ptr<QTemporaryDir> config;
  std::unique_ptr<TTessiroForm> timer;
  std::unique_ptr<TAboutBox> about;
  QPalette desktops; // what the desktop's platform theme set at start
  QString desktopsStyle;
  QString pictures = qEnvironmentVariable("LOOKS_PICTURES"); // where the grabs are kept, if set

  // The states a text is seen in: the window's stages, and the cue colours a count-down brings.
  struct TState {
    const char* Name;
    std::function<void(TTessiroForm&)> Enter;
  };
  std::vector<TState> States() {
    return {{"idle", [](TTessiroForm&) {}},
            {"entry",
             [](TTessiroForm& f) {
               f.SetCheckBox->SetChecked(true);
               Application->Activate();
               Application->Deactivate();
             }},
            {"running",
             [](TTessiroForm& f) {
               f.CountLabel->SetCaption("Auctions Ends in:");
               f.CountLabel->SetFontColor(clBlue);
               f.Label1->SetCaption("Submit Bid at 00:05");
             }},
            {"yellow", [](TTessiroForm& f) { f.Label1->SetFontColor(clYellow); }},
            {"red",
             [](TTessiroForm& f) {
               f.Label1->SetFontColor(clRed);
               f.Label1->SetCaption("SUBMIT BID");
             }},
            {"ended", [](TTessiroForm& f) {
               f.CountLabel->SetCaption("Auction Has Ended");
               f.CountLabel->SetFontColor(clRed);
             }}};
  }

  // The form as drawn once its style's animations (Adwaita fades a control into a new state, in
  // steps some tens of milliseconds apart) have ended: three pictures alike in a row.
  static QImage Settled(QWidget& form) {
    QImage last = form.grab().toImage();
    int alike = 0;
    for (int tries = 0; tries < 60 && alike < 2; ++tries) {
      QTest::qWait(40);
      QImage now = form.grab().toImage();
      alike = now == last ? alike + 1 : 0;
      last = std::move(now);
    }
    return last;
  }

  std::vector<TPaletteCase> Palettes() {
    return {
        {"light",
         [] {
           return std::unique_ptr<QStyle>(QStyleFactory::create("Fusion"))->standardPalette();
         }},
        {"desktop", [this] { return desktops; }},
        {"darker", [] { return SchemePalette("/usr/share/qt6ct/colors/darker.conf"); }},
        {"adwaita-dark",
         [] {
           return std::unique_ptr<QStyle>(QStyleFactory::create("Adwaita-Dark"))->standardPalette();
         }},
        {"hc-black", [] { return Plain(Qt::black, Qt::white); }},
        {"hc-white", [] { return Plain(Qt::white, Qt::black); }},
    };
  }

  void Build() {
    {
      // As the application builds its forms.
      const TDesignFontScope designFont;
      timer = std::make_unique<TTessiroForm>();
    }
    timer->DoCreate();
    timer->show();
    QVERIFY(QTest::qWaitForWindowExposed(timer.get()));
    about = std::make_unique<TAboutBox>();
    about->DoCreate();
    about->CommentsLabel->SetCaption("Use Tessiro to win that auction.");
    about->URLLabel->SetCaption("www.tessiro.example/bidding-timer");
    about->EmailLabel->SetCaption("author@tessiro.example");
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
  }

  std::vector<TText> TimerTexts() {
    TTessiroForm& f = *timer;
    return {{f.Label2}, {f.Label3},      {f.CountLabel}, {f.Label1},  {f.CountDownLabel},
            {f.Label4}, {f.SetCheckBox}, {f.MinEdit},    {f.SecEdit}, {f.StartButton}};
  }
  std::vector<TText> AboutTexts() {
    TAboutBox& b = *about;
    return {{b.ProductLabel},  {b.CompanyLabel}, {b.CopyrightLabel}, {b.VersionLabel},
            {b.CommentsLabel}, {b.URLLabel},     {b.EmailLabel},     {b.OKButton}};
  }

  // Each text's contrast in every state, as the form shows it now: "state text" -> contrast.
  std::map<QString, TInk> Measure(const QString& where) {
    std::map<QString, TInk> seen;
    const auto look = [&](QWidget& form, const std::vector<TText>& texts, const QString& state) {
      const QImage picture = Settled(form);
      if (!pictures.isEmpty())
        picture.save(QString("%1/%2-%3.png").arg(pictures, where, state));
      const qreal dpr = picture.devicePixelRatio();
      for (const TText& t : texts) {
        if (!t.Control->isVisible() || TextOf(*t.Control).isEmpty())
          continue;
        const QRect room = TextRoom(*t.Control)
                               .translated(t.Control->mapTo(&form, QPoint(0, 0)))
                               .intersected(form.rect());
        const QRect pixels(
            QPoint(int(std::ceil(room.left() * dpr)), int(std::ceil(room.top() * dpr))),
            QPoint(int((room.right() + 1) * dpr) - 1, int((room.bottom() + 1) * dpr) - 1));
        seen[state + " " + t.Name] = InkOf(picture, pixels);
      }
    };
    look(*about, AboutTexts(), "about");
    for (const TState& s : States()) {
      s.Enter(*timer);
      look(*timer, TimerTexts(), s.Name);
    }
    return seen;
  }

  // Every text of both forms in every state: where one is cut.
  QStringList CutTexts() {
    QStringList cut;
    const auto check = [&](const std::vector<TText>& texts, const QString& state) {
      Settled(*texts.front().Control->window());
      for (const TText& t : texts)
        if (t.Control->isVisible() && !TextOf(*t.Control).isEmpty())
          if (const QString where = Cut(*t.Control); !where.isEmpty())
            cut << QString("%1 %2 \"%3\": %4").arg(state, t.Name, TextOf(*t.Control), where);
    };
    check(AboutTexts(), "about");
    for (const TState& s : States()) {
      s.Enter(*timer);
      check(TimerTexts(), s.Name);
    }
    return cut;
  }

  // Controls with a text that cover one another.
  QStringList Overlaps() {
    QStringList found;
    const auto check = [&](const std::vector<TText>& texts) {
      for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
          if (texts[i].Control->parentWidget() == texts[j].Control->parentWidget() &&
              texts[i].Control->geometry().intersects(texts[j].Control->geometry()))
            found << texts[i].Name + " and " + texts[j].Name;
    };
    check(TimerTexts());
    check(AboutTexts());
    return found;
  }

private Q_SLOTS:
  void initTestCase() {
    desktops = QApplication::palette();
    Application->Initialize("tessiro_looks_tests");
    Application->SetTitle("Tessiro");
    desktopsStyle = QApplication::style()->name();
    SetBeeper(&beeps);
    SetErrorReporter(&errors);
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
    std::printf("desktop style %s, scale %g, %g dpi\n", qPrintable(desktopsStyle),
                qApp->devicePixelRatio(), QApplication::primaryScreen()->logicalDotsPerInchY());
  }

  void cleanup() {
    timer.reset();
    about.reset();
  }

  // Where Qt leaves the window at its size and the fonts follow a larger text size, the window and
  // its controls grow with the form font's text height; else each stays at its layout's pixels.
  void theLayoutGrowsWithTheTextHeight() {
    QApplication::setStyle("Fusion");
    Build();
    const qreal factor = QApplication::primaryScreen()->logicalDotsPerInchY() / 96;
    const auto scaled = [factor](int v) { return int(std::lround(v * factor)); };
    std::printf("layout factor %g: the timer window's client area %d x %d\n", factor,
                timer->width(), timer->height());
    QCOMPARE(timer->size(), QSize(scaled(254), scaled(163)));
    QCOMPARE(about->size(), QSize(scaled(298), scaled(275)));
    const std::pair<QWidget*, QRect> layout[] = {
        {timer->CountLabel, {8, 63, 121, 58}},   {timer->Label1, {0, 128, 257, 29}},
        {timer->MinEdit, {76, 31, 30, 21}},      {timer->SecEdit, {121, 31, 30, 21}},
        {timer->StartButton, {161, 29, 75, 25}}, {about->Panel1, {8, 8, 281, 227}},
        {about->URLLabel, {8, 156, 266, 13}},    {about->CommentsLabel, {10, 103, 264, 50}},
        {about->OKButton, {111, 239, 75, 24}}};
    for (const auto& [control, r] : layout)
      QCOMPARE(control->geometry(),
               QRect(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height())));
    // The check box grows to the right where its caption needs more room than the layout gives it
    // (a scaled screen's letters are wider than their metrics).
    const QRect box = timer->SetCheckBox->geometry();
    QCOMPARE(QRect(box.topLeft(), QSize(scaled(48), box.height())),
             QRect(scaled(17), scaled(33), scaled(48), scaled(17)));
    QVERIFY(box.width() >= scaled(48) && box.width() <= scaled(48) + 3);
    // Labels that size themselves keep the edge their alignment holds.
    QCOMPARE(timer->CountDownLabel->pos(), QPoint(scaled(140), scaled(73)));
    QCOMPARE(timer->Label4->pos(), QPoint(scaled(223), scaled(3)));
    QCOMPARE(about->ProductLabel->geometry().right() + 1, scaled(199) + scaled(68));
  }

  static void StyleRows() {
    QTest::addColumn<QString>("style");
    for (const char* style : Styles)
      QTest::newRow(style) << QString(style);
  }

  // Sets the style for the rows below; false where it is not installed.
  static bool UseStyle(const QString& style) {
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
      return false;
    QApplication::setStyle(style);
    return true;
  }

  void everyTextKeepsItsContrast_data() { StyleRows(); }

  void everyTextKeepsItsContrast() {
    QFETCH(QString, style);
    if (!UseStyle(style))
      QSKIP("style not installed (adwaita-qt6)");
    std::vector<std::pair<QString, std::map<QString, TInk>>> columns;
    for (const TPaletteCase& p : Palettes()) {
      QApplication::setPalette(p.Make());
      Build();
      columns.emplace_back(p.Name, Measure(style + "-" + p.Name));
      cleanup();
    }
    QApplication::setPalette(desktops);

    std::printf("\ncontrast under %s (text's ink against its background, WCAG)\n%-22s",
                qPrintable(style), "text");
    for (const auto& [name, _] : columns)
      std::printf(" %12s", qPrintable(name));
    std::printf("\n");
    QStringList lower;
    const std::map<QString, TInk>& light = columns.front().second;
    for (const auto& [text, base] : light) {
      std::printf("%-22s", qPrintable(text));
      for (const auto& [name, seen] : columns) {
        const auto it = seen.find(text);
        const double c = it == seen.end() ? 0 : it->second.Contrast;
        std::printf(" %12.2f", c);
        if (c < base.Contrast - 0.005)
          lower << QString("%1 on %2: %3, %4 on the light palette")
                       .arg(text, name)
                       .arg(c, 0, 'f', 2)
                       .arg(base.Contrast, 0, 'f', 2);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
    QVERIFY2(lower.isEmpty(),
             qPrintable("less contrast than on the light palette:\n  " + lower.join("\n  ")));
    // On the light palette the large texts' solid strokes are the layout's own colours, on the
    // light palette's button face.
    if (style == "Fusion") {
      const QRgb face = columns.front().second.begin()->second.Background;
      QCOMPARE(QColor(face), QColor(0xef, 0xef, 0xef));
      const std::map<QString, QColor> layouts = {{"idle CountLabel", QColor(128, 0, 128)},
                                                 {"idle Label1", Qt::blue},
                                                 {"idle CountDownLabel", Qt::black},
                                                 {"running CountLabel", Qt::blue},
                                                 {"yellow Label1", Qt::yellow},
                                                 {"red Label1", Qt::red},
                                                 {"ended CountLabel", Qt::red}};
      constexpr int SolidPixels = 20;
      for (const auto& [text, colour] : layouts) {
        const TInk& ink = light.at(text);
        const auto solid = ink.Counts.find(colour.rgb());
        QVERIFY2(solid != ink.Counts.end() && solid->second >= SolidPixels,
                 qPrintable(text + " is not drawn in " + colour.name()));
        QCOMPARE(QColor(ink.Background), QColor(face));
      }
    }
  }

  void noTextIsCut_data() { StyleRows(); }

  void noTextIsCut() {
    QFETCH(QString, style);
    if (!UseStyle(style))
      QSKIP("style not installed (adwaita-qt6)");
    QStringList cut, overlaps;
    for (const TPaletteCase& p : Palettes()) {
      QApplication::setPalette(p.Make());
      Build();
      for (const QString& where : CutTexts())
        cut << QString("%1: %2").arg(p.Name, where);
      overlaps << Overlaps();
      cleanup();
    }
    QApplication::setPalette(desktops);
    std::printf("%s: %lld texts cut\n", qPrintable(style), qlonglong(cut.size()));
    QVERIFY2(cut.isEmpty(), qPrintable("texts cut:\n  " + cut.join("\n  ")));
    overlaps.removeDuplicates();
    QVERIFY2(overlaps.isEmpty(),
             qPrintable("controls that cover one another: " + overlaps.join(", ")));
  }
};

QTEST_MAIN(FormLooksTest)
#include "FormLooksTest.moc"
