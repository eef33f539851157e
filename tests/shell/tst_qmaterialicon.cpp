/*
 * Checks the icon factory from its name list to the painted pixels. Names are looked up as code
 * points, the factory makes icons from them with its current colours, and the tests render these
 * icons to images and count pixels by colour or compare shapes. Most painting tests use the shared
 * factory, whose colours init() resets before each test; tests of loading, of untouched colours
 * and of shutdown build a factory of their own. The palette set in initTestCase() supplies the
 * colours expected for disabled and selected icons.
 */
#include "shell/qfonticonengine.h"
#include "shell/qmaterialicon.h"

#include <QApplication>
#include <QFont>
#include <QMetaEnum>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

const QString EmbeddedFont = QStringLiteral(":/qtmf/src_v54/MaterialIcons-Regular.ttf");
const QString EmbeddedCodepoints = QStringLiteral(":/qtmf/src_v54/codepoints");

// Button text colours that no theme default uses, so a pixel in one of them can only have come
// from the palette.
const QColor ActiveButtonText(0x30, 0x60, 0xC0);
const QColor DisabledButtonText(0xC0, 0x30, 0x60);
const QColor ExplicitBase(0x12, 0x80, 0x56);

// The factory loading its font and code-point list from other places than the embedded ones.
class LocalMaterialIcon : public QMaterialIcon
{
public:
    // Lets a test choose both paths, including ones that do not exist, without touching the shared
    // instance. The using lines below make glyph and makeIcon callable from the tests.
    LocalMaterialIcon(const QString& font, const QString& codepoints)
        : QMaterialIcon(font, codepoints)
    {
    }
    using QMaterialIcon::glyph;
    using QMaterialIcon::makeIcon;
};

// ARGB32 stores colour not multiplied by alpha, so the colour of a half-covered edge pixel can be
// compared directly with the expected one.
QImage render(const QIcon& icon, QIcon::Mode mode, QIcon::State state, int side = 32)
{
    return icon.pixmap(QSize(side, side), mode, state)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The glyph's coverage, whatever its colour.
QImage coverage(const QImage& image)
{
    // Alpha8 keeps only the alpha channel, so the same glyph painted in two colours compares
    // equal.
    return image.convertToFormat(QImage::Format_Alpha8);
}

// Walks all four edges in one loop and therefore expects a square image: at 32 pixels, last is 31
// for both rows and columns. An empty image would pass, so callers compare the size first.
bool borderIsClear(const QImage& image)
{
    const int last = image.width() - 1;
    for (int i = 0; i <= last; ++i) {
        if (qAlpha(image.pixel(i, 0)) || qAlpha(image.pixel(i, last)) ||
            qAlpha(image.pixel(0, i)) || qAlpha(image.pixel(last, i)))
            return false;
    }
    return true;
}

// Result of inkOf. Pixels that fit neither count, such as faint edges or small colour deviations,
// are left out of both.
struct Ink
{
    int exact = 0;   // fully covered pixels of exactly the expected colour
    int foreign = 0; // mostly covered pixels of another colour
};

// Edge pixels are only partly covered, and their colour carries rounding from the alpha blend.
Ink inkOf(const QImage& image, const QColor& expected)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask removes alpha from the comparison. A pixel at least half covered is foreign
            // once a channel is off by more than 24: with an expected red of 0x30 (48), a red of
            // 72 is tolerated and 73 is not.
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && (p & 0xFFFFFF) == (expected.rgb() & 0xFFFFFF))
                ++ink.exact;
            else if (qAlpha(p) >= 128 && (std::abs(qRed(p) - expected.red()) > 24 ||
                                          std::abs(qGreen(p) - expected.green()) > 24 ||
                                          std::abs(qBlue(p) - expected.blue()) > 24))
                ++ink.foreign;
        }
    }
    return ink;
}

// What a glyph of the embedded font looks like centred in a square at a given pixel size.
QImage referenceGlyph(QChar letter, int side, int pixelSize)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString(letter));
    // The painter must be finished before the pixmap is converted to an image.
    painter.end();
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// QFETCH and addColumn handle only types known to the meta-type system, so the two icon enums are
// declared here for the paintsGlyphInModeColor table.
Q_DECLARE_METATYPE(QIcon::Mode)
Q_DECLARE_METATYPE(QIcon::State)

class TestQMaterialIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void codepointOfKnownAndUnknownNames();
    void glyphNamesInUseAreKnown();
    void codepointListParsing_data();
    void codepointListParsing();

    void oneSharedInstance();
    void defaultColors_data();
    void defaultColors();
    void colorTableBeforeThemeAndBaseProperty();

    void paintsGlyphInModeColor_data();
    void paintsGlyphInModeColor();
    void multiIconShowsEachStatesGlyph();
    void iconsKeepColorsOfTheirCreation();
    void glyphFillsFourFifthsOfHeight_data();
    void glyphFillsFourFifthsOfHeight();
    void cloneDrawsLikeOriginal();

    void missingFontGivesNullIconsAndNoNames();
    void missingCodepointListKeepsIconsButNoNames();
    void deinitEndsIcons();
};

void TestQMaterialIcon::initTestCase()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, ActiveButtonText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, DisabledButtonText);
    QApplication::setPalette(palette);
    // Qt can hold separate palettes for widget classes, so this confirms that the new colours also
    // reach the one looked up for QWidget.
    QCOMPARE(QApplication::palette("QWidget").color(QPalette::Active, QPalette::ButtonText),
             ActiveButtonText);
    QCOMPARE(QApplication::palette("QWidget").color(QPalette::Disabled, QPalette::ButtonText),
             DisabledButtonText);
}

// Runs before each test function and each data row. Some tests leave the shared factory in the
// light theme, and the others count on white as the base colour.
void TestQMaterialIcon::init()
{
    QMaterialIcon::instance()->setDefaultColors(true);
}

void TestQMaterialIcon::codepointOfKnownAndUnknownNames()
{
    bool known = false;
    QCOMPARE(QMaterialIcon::codepoint(QStringLiteral("clear_all"), &known), QChar(0xE0B8));
    QVERIFY(known);
    QCOMPARE(QMaterialIcon::codepoint(QStringLiteral("save"), &known), QChar(0xE161));
    QVERIFY(known);
    QCOMPARE(QMaterialIcon::codepoint(QStringLiteral("clear_all")), QChar(0xE0B8));

    // Names must match exactly: a capital letter or a trailing space is enough to miss.
    for (const QString& name : {QStringLiteral("no_such_glyph"), QString(), QStringLiteral("Save"),
                                QStringLiteral("save ")}) {
        // Preset to the opposite of the expected result, so the check fails if the lookup leaves
        // the flag untouched.
        known = true;
        QCOMPARE(QMaterialIcon::codepoint(name, &known), QChar(0));
        QVERIFY2(!known, qPrintable(name));
    }
    // The flag may be omitted, for an unknown name as well.
    QCOMPARE(QMaterialIcon::codepoint(QStringLiteral("no_such_glyph")), QChar(0));
}

void TestQMaterialIcon::glyphNamesInUseAreKnown()
{
    const QStringList names = {"developer_mode", "system_update", "table_chart", "clear_all",
                               "save",           "backspace",     "send",        "close"};
    // A set drops duplicates, so the size comparison at the end fails if two names share a glyph.
    QSet<QChar> glyphs;
    for (const QString& name : names) {
        bool known = false;
        const QChar glyph = QMaterialIcon::codepoint(name, &known);
        QVERIFY2(known, qPrintable(name));
        // Unicode's private use area in the 16-bit range starts at 0xE000, which is where icon
        // fonts place their glyphs.
        QVERIFY2(glyph.unicode() >= 0xE000, qPrintable(name));
        glyphs.insert(glyph);
    }
    QCOMPARE(glyphs.size(), names.size());
}

void TestQMaterialIcon::codepointListParsing_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("code");

    // One list serves all rows but the last, so each row also shows that the malformed lines
    // around its entry do not disturb it. A line counts only if it has exactly two parts, whatever
    // the amount of white space, carriage return included.
    const QByteArray list = "alpha e0b8\n"
                            "  padded   e161  \r\n"
                            "three parts e000\n"
                            "lonely\n"
                            "\n"
                            "not_hex zz\n"
                            "twice e001\n"
                            "twice e002\n"
                            "wide 1e0b8\n"
                            "last e003";
    QTest::newRow("plain entry") << list << "alpha" << true << 0xE0B8;
    QTest::newRow("spaces around and between") << list << "padded" << true << 0xE161;
    QTest::newRow("three parts skipped") << list << "three" << false << 0;
    QTest::newRow("one part skipped") << list << "lonely" << false << 0;
    // The name is known although its code is 0, so a caller can tell this case from an unknown
    // name only by the flag.
    QTest::newRow("code that does not parse") << list << "not_hex" << true << 0;
    QTest::newRow("later entry replaces") << list << "twice" << true << 0xE002;
    // 0x1e0b8 loses its leading 1 and becomes 0xE0B8.
    QTest::newRow("only the low 16 bits") << list << "wide" << true << 0xE0B8;
    QTest::newRow("no line feed at the end") << list << "last" << true << 0xE003;
    QTest::newRow("empty list") << QByteArray() << "alpha" << false << 0;
}

void TestQMaterialIcon::codepointListParsing()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(int, code);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("codepoints")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(list);
    // Closing writes out the buffered data; the factory opens the file by name right afterwards.
    file.close();

    LocalMaterialIcon factory(EmbeddedFont, file.fileName());
    // Starts as the wrong answer, so glyph() has to set the flag in both the known and the unknown
    // case.
    bool found = !known;
    QCOMPARE(factory.glyph(name, &found), QChar(code));
    QCOMPARE(found, known);
}

void TestQMaterialIcon::oneSharedInstance()
{
    QMaterialIcon* factory = QMaterialIcon::instance();
    QVERIFY(factory);
    QCOMPARE(QMaterialIcon::instance(), factory);
    // Without a parent, no other object deletes the shared factory as its child.
    QVERIFY(!factory->parent());
}

// The colour entry travels as an int and is cast back to the enum in the test, which spares a
// meta-type declaration for it.
void TestQMaterialIcon::defaultColors_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("dark base") << true << int(QMaterialIcon::Base) << QColor(Qt::white);
    QTest::newRow("dark checked") << true << int(QMaterialIcon::Checked) << QColor("#A5D6A7");
    QTest::newRow("dark success") << true << int(QMaterialIcon::Success) << QColor("#A5D6A7");
    QTest::newRow("dark warning") << true << int(QMaterialIcon::Warning) << QColor("#FF9800");
    QTest::newRow("dark error") << true << int(QMaterialIcon::Error) << QColor("#F44336");
    QTest::newRow("light base") << false << int(QMaterialIcon::Base) << QColor(Qt::black);
    QTest::newRow("light checked") << false << int(QMaterialIcon::Checked) << QColor("#4CAF50");
    QTest::newRow("light success") << false << int(QMaterialIcon::Success) << QColor("#4CAF50");
    QTest::newRow("light warning") << false << int(QMaterialIcon::Warning) << QColor("#FFCC80");
    QTest::newRow("light error") << false << int(QMaterialIcon::Error) << QColor("#EF9A9A");
}

void TestQMaterialIcon::defaultColors()
{
    QFETCH(bool, dark);
    QFETCH(int, entry);
    QFETCH(QColor, expected);

    QMaterialIcon* factory = QMaterialIcon::instance();
    // Switching to the other theme first makes the second call do real work. init() has already
    // chosen the dark one, so the dark rows would otherwise pass even if the call changed nothing.
    factory->setDefaultColors(!dark);
    factory->setDefaultColors(dark);
    QCOMPARE(factory->color(QMaterialIcon::Color(entry)), expected);
    if (entry == QMaterialIcon::Base)
        QCOMPARE(factory->property("base").value<QColor>(), expected);
}

void TestQMaterialIcon::colorTableBeforeThemeAndBaseProperty()
{
    // A new factory has plain starting colours until setDefaultColors is called, so the shared
    // instance, which init() has already switched, cannot be used here.
    LocalMaterialIcon factory(EmbeddedFont, EmbeddedCodepoints);
    QCOMPARE(factory.base(), QColor(Qt::black));
    QCOMPARE(factory.color(QMaterialIcon::Checked), QColor(0, 255, 0));
    QCOMPARE(factory.color(QMaterialIcon::Success), QColor(0, 255, 0));
    QCOMPARE(factory.color(QMaterialIcon::Warning), QColor(128, 128, 0));
    QCOMPARE(factory.color(QMaterialIcon::Error), QColor(255, 0, 0));

    // setProperty returns true only for a property declared in the class. For an undeclared name
    // Qt would add a dynamic property and return false.
    QVERIFY(factory.setProperty("base", ExplicitBase));
    QCOMPARE(factory.color(QMaterialIcon::Base), ExplicitBase);
    QCOMPARE(factory.property("base").value<QColor>(), ExplicitBase);

    // Finding the names through the meta-object proves that the enum is registered with it; the
    // numbers pin the order from Base to Error.
    const QMetaEnum colors = QMetaEnum::fromType<QMaterialIcon::Color>();
    QCOMPARE(colors.keyCount(), 5);
    QCOMPARE(colors.keyToValue("Base"), 0);
    QCOMPARE(colors.keyToValue("Error"), 4);
}

void TestQMaterialIcon::paintsGlyphInModeColor_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::addColumn<QIcon::State>("state");
    QTest::addColumn<QColor>("expected");

    // An invalid colour stands for "no explicit base", which makes the icon take the theme's base
    // colour.
    const QColor none;
    const QString save = QStringLiteral("save");
    const QString on = QStringLiteral("developer_mode");
    const QString off = QStringLiteral("table_chart");
    const QColor white(Qt::white), black(Qt::black), paleGreen("#A5D6A7"), green("#4CAF50");

    QTest::newRow("icon normal") << true << save << save << none << QIcon::Normal << QIcon::Off
                                 << white;
    QTest::newRow("icon active") << true << save << save << none << QIcon::Active << QIcon::Off
                                 << white;
    QTest::newRow("icon light theme")
        << false << save << save << none << QIcon::Normal << QIcon::Off << black;
    // The On state brings in the check colour even when both states show the same glyph.
    QTest::newRow("icon checked") << true << save << save << none << QIcon::Normal << QIcon::On
                                  << paleGreen;
    QTest::newRow("icon disabled")
        << true << save << save << none << QIcon::Disabled << QIcon::Off << DisabledButtonText;
    // Selected icons use the palette's active button text and not the theme's base.
    QTest::newRow("icon selected")
        << true << save << save << none << QIcon::Selected << QIcon::Off << ActiveButtonText;
    QTest::newRow("icon explicit colour")
        << true << save << save << ExplicitBase << QIcon::Normal << QIcon::Off << ExplicitBase;
    // An explicit colour replaces only the base; checked and disabled icons keep their own
    // colours, as this row and the next show.
    QTest::newRow("icon explicit colour checked")
        << true << save << save << ExplicitBase << QIcon::Normal << QIcon::On << paleGreen;
    QTest::newRow("icon explicit colour disabled")
        << true << save << save << ExplicitBase << QIcon::Disabled << QIcon::Off
        << DisabledButtonText;

    QTest::newRow("multi normal on")
        << true << on << off << none << QIcon::Normal << QIcon::On << paleGreen;
    QTest::newRow("multi active on")
        << true << on << off << none << QIcon::Active << QIcon::On << paleGreen;
    QTest::newRow("multi light theme on")
        << false << on << off << none << QIcon::Active << QIcon::On << green;
    QTest::newRow("multi normal off")
        << true << on << off << none << QIcon::Normal << QIcon::Off << white;
    // The mode takes precedence over the state: disabled and selected icons ignore the check
    // colour even when on.
    QTest::newRow("multi disabled on")
        << true << on << off << none << QIcon::Disabled << QIcon::On << DisabledButtonText;
    QTest::newRow("multi disabled off")
        << true << on << off << none << QIcon::Disabled << QIcon::Off << DisabledButtonText;
    QTest::newRow("multi selected on")
        << true << on << off << none << QIcon::Selected << QIcon::On << ActiveButtonText;
}

// Equal names in the on and off columns select icon(), different ones multiIcon(). The theme must
// be set before the icon is made, because an icon keeps the colours it was created with.
void TestQMaterialIcon::paintsGlyphInModeColor()
{
    QFETCH(bool, dark);
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(QColor, base);
    QFETCH(QIcon::Mode, mode);
    QFETCH(QIcon::State, state);
    QFETCH(QColor, expected);

    QMaterialIcon::instance()->setDefaultColors(dark);
    const QIcon icon = on == off ? QMaterialIcon::icon(on, base, QString())
                                 : QMaterialIcon::multiIcon(on, off, base, QString());
    QVERIFY(!icon.isNull());

    const QImage image = render(icon, mode, state);
    QCOMPARE(image.size(), QSize(32, 32));
    // Ink on the outermost pixels would mean that the glyph is cut off or off centre.
    QVERIFY(borderIsClear(image));
    const Ink ink = inkOf(image, expected);
    // A minimum of solid pixels rules out an empty or nearly transparent image, which would have
    // no foreign pixels either.
    QVERIFY2(ink.exact >= 20, qPrintable(QString::number(ink.exact)));
    QCOMPARE(ink.foreign, 0);
}

// Compares coverage instead of colour, since the on glyph of the multi icon is painted in the
// check colour while the single icon is rendered in its off state with the base colour.
void TestQMaterialIcon::multiIconShowsEachStatesGlyph()
{
    const QString on = QStringLiteral("developer_mode");
    const QString off = QStringLiteral("table_chart");
    const QIcon multi = QMaterialIcon::multiIcon(on, off, QColor(), QString());
    const QIcon onOnly = QMaterialIcon::icon(on, QColor(), QString());
    const QIcon offOnly = QMaterialIcon::icon(off, QColor(), QString());

    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QImage onShape = coverage(render(multi, mode, QIcon::On));
        const QImage offShape = coverage(render(multi, mode, QIcon::Off));
        // Guards the comparisons below: they would mean little if both states showed the same
        // glyph.
        QVERIFY(onShape != offShape);
        QCOMPARE(onShape, coverage(render(onOnly, mode, QIcon::Off)));
        QCOMPARE(offShape, coverage(render(offOnly, mode, QIcon::Off)));
    }
}

void TestQMaterialIcon::iconsKeepColorsOfTheirCreation()
{
    const QIcon icon = QMaterialIcon::icon(QStringLiteral("save"), QColor(), QString());
    // Changes the theme after the icon exists. Had the icon looked its colours up when painting,
    // it would now be black, and #4CAF50 when checked.
    QMaterialIcon::instance()->setDefaultColors(false);

    QVERIFY(inkOf(render(icon, QIcon::Normal, QIcon::Off), Qt::white).exact >= 20);
    QVERIFY(inkOf(render(icon, QIcon::Normal, QIcon::On), QColor("#A5D6A7")).exact >= 20);
}

void TestQMaterialIcon::glyphFillsFourFifthsOfHeight_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("pixelSize");

    // Four fifths of the side, rounded to the nearest pixel: 16 gives 12.8 and so 13, 32 gives
    // 25.6 and so 26, 48 gives 38.4 and so 38, 64 gives 51.2 and so 51. Cutting off the fraction
    // would already fail the first two rows.
    QTest::newRow("16") << 16 << 13;
    QTest::newRow("32") << 32 << 26;
    QTest::newRow("48") << 48 << 38;
    QTest::newRow("64") << 64 << 51;
}

void TestQMaterialIcon::glyphFillsFourFifthsOfHeight()
{
    QFETCH(int, side);
    QFETCH(int, pixelSize);

    const QChar save = QMaterialIcon::codepoint(QStringLiteral("save"));
    const QImage image = render(QMaterialIcon::icon(QStringLiteral("save"), QColor(), QString()),
                                QIcon::Normal, QIcon::Off, side);
    QCOMPARE(image.size(), QSize(side, side));
    QVERIFY(borderIsClear(image));
    // Requires every pixel to match, which settles size, centring and colour at once.
    QCOMPARE(image, referenceGlyph(save, side, pixelSize));
    // The comparison tells sizes apart.
    QVERIFY(image != referenceGlyph(save, side, pixelSize - 1));
    QVERIFY(image != referenceGlyph(save, side, pixelSize + 1));
}

void TestQMaterialIcon::cloneDrawsLikeOriginal()
{
    // Each QIcon takes ownership of the engine passed to it, so neither engine is deleted here.
    auto* engine = new QFontIconEngine;
    engine->setFontFamily(QStringLiteral("Material Icons"));
    engine->setLetter(QMaterialIcon::codepoint(QStringLiteral("send")), QIcon::On);
    engine->setLetter(QMaterialIcon::codepoint(QStringLiteral("close")), QIcon::Off);
    engine->setBaseColor(ExplicitBase);
    engine->setCheckColor(QColor(Qt::red));
    const QIcon original(engine);
    // Cloned after all setters have run, so the copy has to carry over the family, both letters
    // and both colours.
    const QIcon copy(engine->clone());

    for (QIcon::State state : {QIcon::On, QIcon::Off}) {
        const QImage image = render(original, QIcon::Normal, state);
        // Checks the original first; otherwise two equally blank images would pass as equal.
        QVERIFY(inkOf(image, state == QIcon::On ? QColor(Qt::red) : ExplicitBase).exact >= 20);
        QCOMPARE(render(copy, QIcon::Normal, state), image);
    }
}

// The code-point list exists here, yet its names are unknown too: without the font, the factory
// offers neither names nor icons.
void TestQMaterialIcon::missingFontGivesNullIconsAndNoNames()
{
    LocalMaterialIcon factory(QStringLiteral(":/no/such/font.ttf"), EmbeddedCodepoints);
    bool known = true;
    QCOMPARE(factory.glyph(QStringLiteral("clear_all"), &known), QChar(0));
    QVERIFY(!known);
    QVERIFY(factory.makeIcon("save", "save", QColor(), QString()).isNull());
    // Naming a font family explicitly does not get around the failed load, even though the shared
    // factory has that family loaded.
    QVERIFY(
        factory.makeIcon("save", "send", ExplicitBase, QStringLiteral("Material Icons")).isNull());
}

// The opposite case: the font alone is enough for an icon that is not null. With no names there is
// no particular glyph to expect, so only the size of the image is checked.
void TestQMaterialIcon::missingCodepointListKeepsIconsButNoNames()
{
    LocalMaterialIcon factory(EmbeddedFont, QStringLiteral(":/no/such/codepoints"));
    bool known = true;
    QCOMPARE(factory.glyph(QStringLiteral("clear_all"), &known), QChar(0));
    QVERIFY(!known);
    const QIcon icon = factory.makeIcon("save", "save", QColor(), QString());
    QVERIFY(!icon.isNull());
    QCOMPARE(render(icon, QIcon::Normal, QIcon::Off).size(), QSize(32, 32));
}

// The constructor already makes the factory usable. deinit() must bear being called twice in a
// row, and init() must bring icons back afterwards.
void TestQMaterialIcon::deinitEndsIcons()
{
    LocalMaterialIcon factory(EmbeddedFont, EmbeddedCodepoints);
    QVERIFY(!factory.makeIcon("save", "save", QColor(), QString()).isNull());
    factory.deinit();
    QVERIFY(factory.makeIcon("save", "save", QColor(), QString()).isNull());
    factory.deinit();
    factory.init();
    // White is passed explicitly because this factory never had a theme set and its own base
    // colour is black.
    const QIcon icon = factory.makeIcon("save", "save", QColor(Qt::white), QString());
    QVERIFY(inkOf(render(icon, QIcon::Normal, QIcon::Off), Qt::white).exact >= 20);
}

QTEST_MAIN(TestQMaterialIcon)
#include "tst_qmaterialicon.moc"
