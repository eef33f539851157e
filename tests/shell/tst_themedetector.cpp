#include "shell/themedetector.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

namespace {

const QString TooltipStyleSheet =
    QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; "
                   "border: 1px solid #f0f0f0; border-radius: 2px; }");
const QString ThemeKey = QStringLiteral("UI/DarkTheme");

// Colours of roles the dark palette leaves alone; no style uses them, so finding them again
// shows the dark palette was built on top of the palette in force.
const QColor UntouchedLight(0x11, 0x22, 0x33);
const QColor UntouchedShadow(0x44, 0x55, 0x66);

const QColor LightDesktop(239, 239, 239);
const QColor DarkDesktop(49, 54, 59);

enum class StoredChoice
{
    Absent,
    Light,
    Dark
};

} // namespace

Q_DECLARE_METATYPE(StoredChoice)

class TestThemeDetector : public QObject
{
    Q_OBJECT

public:
    // Whether the desktop counted as dark when asked before the application object existed.
    explicit TestThemeDetector(bool darkBeforeApplication)
        : mDarkBeforeApplication(darkBeforeApplication)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Runs first and relies on the decision taken in main(), before the application existed.
    void noApplicationObjectCountsAsLight();
    void grayLevelDecides_data();
    void grayLevelDecides();
    void initAppliesTheDecidedLook_data();
    void initAppliesTheDecidedLook();
    void darkPaletteColours();
    void decisionIsTakenOnce();
    void reinitReappliesOnlyTheDarkLook();
    void forceDarkOption();

private:
    // The desktop's look as the application starts with it, with the given Window colour.
    static void showDesktop(const QColor& window);
    // Takes the style sheet off to see the style.
    static void verifyDarkLook();
    static void verifyLightLook(const QColor& desktopWindow);

    const bool mDarkBeforeApplication;
};

void TestThemeDetector::showDesktop(const QColor& window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Active, QPalette::Light, UntouchedLight);
    palette.setColor(QPalette::Shadow, UntouchedShadow);
    QApplication::setPalette(palette);
}

void TestThemeDetector::verifyDarkLook()
{
    QCOMPARE(qApp->styleSheet(), TooltipStyleSheet);
    // A style sheet hides the style behind a proxy; taking it off shows the style underneath.
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    const QPalette palette = QApplication::palette();
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
    QCOMPARE(palette.color(QPalette::Active, QPalette::ToolTipBase), QColor(42, 130, 218));
    QCOMPARE(ThemeDetector::iconColor(), QColor(226, 226, 226));
}

void TestThemeDetector::verifyLightLook(const QColor& desktopWindow)
{
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("windows"));
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window), desktopWindow);
    QCOMPARE(ThemeDetector::iconColor(), QColor(58, 58, 58));
}

void TestThemeDetector::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_themedetector"));
    // The dark look switches to Fusion; starting from another style shows that switch.
    QVERIFY(QStyleFactory::keys().contains(QStringLiteral("Windows")));
}

void TestThemeDetector::init()
{
    QApplication::setStyle(QStringLiteral("Windows"));
    qApp->setStyleSheet(QString());
    showDesktop(LightDesktop);
    QSettings().clear();
}

// Resetting after each test rather than before leaves the first test the state of main().
void TestThemeDetector::cleanup()
{
    ThemeDetector::resetForTesting();
}

void TestThemeDetector::noApplicationObjectCountsAsLight()
{
    QCOMPARE(mDarkBeforeApplication, false);

    // The test counts as run, so a dark desktop found later no longer changes the decision.
    showDesktop(DarkDesktop);
    QVERIFY(ThemeDetector::init(nullptr, QString()));
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
    verifyLightLook(DarkDesktop);
}

void TestThemeDetector::grayLevelDecides_data()
{
    QTest::addColumn<QColor>("activeWindow");
    QTest::addColumn<QColor>("otherWindow");
    QTest::addColumn<bool>("dark");

    QTest::newRow("gray 99") << QColor(99, 99, 99) << QColor(99, 99, 99) << true;
    QTest::newRow("gray 100") << QColor(100, 100, 100) << QColor(100, 100, 100) << false;
    QTest::newRow("pure red") << QColor(255, 0, 0) << QColor(255, 0, 0) << true;
    QTest::newRow("pure green") << QColor(0, 255, 0) << QColor(0, 255, 0) << false;
    QTest::newRow("pure blue") << QColor(0, 0, 255) << QColor(0, 0, 255) << true;
    // 11R + 16G + 5B at 3199 and 3200.
    QTest::newRow("sum 3199") << QColor(1, 193, 20) << QColor(1, 193, 20) << true;
    QTest::newRow("sum 3200") << QColor(0, 200, 0) << QColor(0, 200, 0) << false;
    QTest::newRow("only active group dark") << DarkDesktop << LightDesktop << true;
    QTest::newRow("only inactive groups dark") << LightDesktop << DarkDesktop << false;
}

void TestThemeDetector::grayLevelDecides()
{
    QFETCH(QColor, activeWindow);
    QFETCH(QColor, otherWindow);
    QFETCH(bool, dark);

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, otherWindow);
    palette.setColor(QPalette::Active, QPalette::Window, activeWindow);
    QApplication::setPalette(palette);

    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
}

void TestThemeDetector::initAppliesTheDecidedLook_data()
{
    QTest::addColumn<QColor>("desktop");
    QTest::addColumn<bool>("forceDark");
    QTest::addColumn<QString>("key");
    QTest::addColumn<StoredChoice>("stored");
    QTest::addColumn<bool>("dark");

    const auto absent = StoredChoice::Absent;
    QTest::newRow("light desktop") << LightDesktop << false << QString() << absent << false;
    QTest::newRow("dark desktop") << DarkDesktop << false << QString() << absent << true;
    QTest::newRow("light desktop, forced dark")
        << LightDesktop << true << QString() << absent << true;
    QTest::newRow("dark desktop, stored light")
        << DarkDesktop << false << ThemeKey << StoredChoice::Light << false;
    QTest::newRow("light desktop, stored dark")
        << LightDesktop << false << ThemeKey << StoredChoice::Dark << true;
    QTest::newRow("dark desktop, key absent") << DarkDesktop << false << ThemeKey << absent << true;
    QTest::newRow("light desktop, key absent")
        << LightDesktop << false << ThemeKey << absent << false;
    QTest::newRow("stored light, forced dark")
        << DarkDesktop << true << ThemeKey << StoredChoice::Light << true;
    // Without a key the store is not consulted even when it holds a value.
    QTest::newRow("dark desktop, stored light, empty key")
        << DarkDesktop << false << QString() << StoredChoice::Light << true;
}

void TestThemeDetector::initAppliesTheDecidedLook()
{
    QFETCH(QColor, desktop);
    QFETCH(bool, forceDark);
    QFETCH(QString, key);
    QFETCH(StoredChoice, stored);
    QFETCH(bool, dark);

    showDesktop(desktop);
    if (stored != StoredChoice::Absent)
        QSettings().setValue(ThemeKey, stored == StoredChoice::Dark);

    QCommandLineParser parser;
    QVERIFY(ThemeDetector::addOptions(parser));
    QStringList arguments{QStringLiteral("zoduvaziru")};
    if (forceDark)
        arguments << QStringLiteral("--force-dark");
    QVERIFY(parser.parse(arguments));

    QVERIFY(ThemeDetector::init(&parser, key));

    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
    if (dark)
        verifyDarkLook();
    else
        verifyLightLook(desktop);
}

void TestThemeDetector::darkPaletteColours()
{
    showDesktop(DarkDesktop);
    ThemeDetector::init(nullptr, QString());
    const QPalette palette = QApplication::palette();

    const QColor darkGray(53, 53, 53);
    const QColor gray(128, 128, 128);
    const QColor blue(42, 130, 218);
    const QColor white(Qt::white);
    const struct
    {
        QPalette::ColorRole role;
        QColor colour;
    } shared[] = {
        {QPalette::Window, darkGray},
        {QPalette::WindowText, white},
        {QPalette::Base, QColor(25, 25, 25)},
        {QPalette::AlternateBase, darkGray},
        {QPalette::ToolTipBase, blue},
        {QPalette::ToolTipText, white},
        {QPalette::Text, white},
        {QPalette::ButtonText, white},
        {QPalette::Link, blue},
        {QPalette::Highlight, blue},
        {QPalette::HighlightedText, Qt::black},
    };
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& entry : shared) {
            const bool greyedOut =
                group == QPalette::Disabled &&
                (entry.role == QPalette::WindowText || entry.role == QPalette::Text ||
                 entry.role == QPalette::ButtonText);
            QCOMPARE(palette.color(group, entry.role), greyedOut ? gray : entry.colour);
            QCOMPARE(palette.brush(group, entry.role).style(), Qt::SolidPattern);
        }
    }

    QCOMPARE(palette.color(QPalette::Active, QPalette::Button), QColor(64, 64, 64));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Button), darkGray);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Button), darkGray);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Light), darkGray);

    QCOMPARE(palette.color(QPalette::Active, QPalette::Light), UntouchedLight);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Shadow), UntouchedShadow);
}

void TestThemeDetector::decisionIsTakenOnce()
{
    showDesktop(DarkDesktop);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), true);

    // A desktop turning light afterwards changes neither the answer nor what init() applies.
    showDesktop(LightDesktop);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), true);
    ThemeDetector::init(nullptr, QString());
    verifyDarkLook();

    // Likewise a light decision stays light when the palette darkens later.
    ThemeDetector::resetForTesting();
    showDesktop(LightDesktop);
    ThemeDetector::init(nullptr, QString());
    showDesktop(DarkDesktop);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
}

void TestThemeDetector::reinitReappliesOnlyTheDarkLook()
{
    ThemeDetector::init(nullptr, QString());
    ThemeDetector::reinit();
    verifyLightLook(LightDesktop);

    ThemeDetector::resetForTesting();
    showDesktop(DarkDesktop);
    ThemeDetector::init(nullptr, QString());
    QApplication::setStyle(QStringLiteral("Windows"));
    qApp->setStyleSheet(QStringLiteral("QToolTip { color: red; }"));
    showDesktop(LightDesktop);

    ThemeDetector::reinit();
    verifyDarkLook();
}

void TestThemeDetector::forceDarkOption()
{
    QCommandLineParser parser;
    QVERIFY(ThemeDetector::addOptions(parser));
    QVERIFY(parser.helpText().contains(
        QStringLiteral("--force-dark  Force the application to use the dark theme.")));
    // A flag: it takes no value.
    QVERIFY(!parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-dark=yes")}));

    const char* const duplicate =
        "QCommandLineParser: already having an option named \"force-dark\"";
    QTest::ignoreMessage(QtWarningMsg, duplicate);
    QVERIFY(!ThemeDetector::addOptions(parser));

    QCommandLineParser taken;
    QVERIFY(taken.addOption(QCommandLineOption(QStringLiteral("force-dark"))));
    QTest::ignoreMessage(QtWarningMsg, duplicate);
    QVERIFY(!ThemeDetector::addOptions(taken));
}

int main(int argc, char** argv)
{
    const bool darkBeforeApplication = ThemeDetector::isDarkThemeEnabled();
    QApplication app(argc, argv);
    TestThemeDetector test(darkBeforeApplication);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_themedetector.moc"
