/*
 * Checks that picking a theme from the View menu changes the palette, the style sheet and the
 * icons of three windows at once, and that the choice holds for the next run. start plays the
 * beginning of a run on a desktop of a given colour, after which a window is built, an action is
 * triggered and verifyLook compares the result. A stored choice has to be in QSettings before
 * start, since the theme is decided there. init and cleanup empty the settings around each test,
 * so no choice reaches the next one.
 */
#include "config/devuvovivude.h"
#include "shell/qmaterialicon.h"
#include "shell/themedetector.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/logwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QtTest>

#include <memory>

namespace {

const QColor LightDesktop(239, 239, 239);
const QColor DarkDesktop(49, 54, 59);
// The window colour of the program's own dark theme. It differs from DarkDesktop, so a palette
// taken over from a dark desktop cannot pass for the applied theme.
const QColor DarkWindow(53, 53, 53);

// The position is the choice number used in the test rows: 0 is System, 1 Light, 2 Dark.
const char* const ActionOf[] = {"actionThemeSystem", "actionThemeLight", "actionThemeDark"};

// The colour of a font icon's glyph: that of its most opaque pixel.
QColor glyphColour(const QIcon& icon)
{
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    // Smoothed edges are partly transparent and may be off in colour, so a pixel with alpha 255
    // wins over one with 90. A blank icon returns this transparent start value, which equals
    // neither white nor black and so fails the comparison.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > best.alpha())
                best = pixel;
        }
    }
    return best;
}

QString remembered()
{
    return QSettings().value(QString::fromLatin1(ThemeDetector::ChoiceKey)).toString();
}

} // namespace

class tst_DEVUVOVivudeTheme : public QObject
{
    Q_OBJECT

private:
    // A check that fails returns from the test at once, so the window is released in cleanup,
    // which runs either way.
    std::unique_ptr<DEVUVOVivude> window;

    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    // The start of a run: the desktop's look, the theme decision and the icon colours.
    static void start(const QColor& desktop)
    {
        // The order matters: the old decision is dropped first, the desktop colour is in the
        // palette before init judges it, and the icon colours come last because they follow the
        // result.
        ThemeDetector::resetForTesting();
        QApplication::setStyle(QStringLiteral("Windows"));
        // A dark test leaves its tooltip style sheet on the application; left there, a light run
        // would fail the check for an empty sheet.
        qApp->setStyleSheet(QString());
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, desktop);
        QApplication::setPalette(palette);
        ThemeDetector::init(nullptr, QString());
        QMaterialIcon::instance()->setDefaultColors(ThemeDetector::isDarkThemeEnabled());
    }

    // The one checked action of the Theme menu.
    QString checkedChoice() const
    {
        QString checked;
        for (const char* name : ActionOf) {
            if (child<QAction>(name)->isChecked()) {
                // A second checked action yields a text that matches no action name, so a broken
                // exclusive group shows up in the comparison.
                if (!checked.isEmpty())
                    return QStringLiteral("more than one");
                checked = QLatin1String(name);
            }
        }
        return checked;
    }

    // The look and every window's icons agree with the theme.
    void verifyLook(bool dark, const QColor& desktop) const
    {
        // QCOMPARE returns from this function alone: after a mismatch the calling test carries on,
        // though it is already marked as failed.
        QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
        QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window),
                 dark ? DarkWindow : desktop);
        // The dark look's tooltip style sheet hides the style behind a proxy.
        QCOMPARE(qApp->styleSheet().isEmpty(), !dark);
        if (!dark)
            QCOMPARE(QApplication::style()->objectName(), QStringLiteral("windows"));
        const QColor glyph = dark ? QColor(Qt::white) : QColor(Qt::black);
        QCOMPARE(glyphColour(child<QAbstractButton>("logTool")->icon()), glyph);
        QCOMPARE(glyphColour(window->commandConsole()
                                 ->findChild<QAbstractButton*>(QStringLiteral("sendTool"))
                                 ->icon()),
                 glyph);
        QCOMPARE(glyphColour(window->commandConsole()->windowIcon()), glyph);
        QCOMPARE(glyphColour(window->trafficLog()
                                 ->findChild<QAbstractButton*>(QStringLiteral("clearButton"))
                                 ->icon()),
                 glyph);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_devuvovivude_theme"));
    }

    void init() { QSettings().clear(); }

    void cleanup()
    {
        window.reset();
        QSettings().clear();
    }

    void viewMenuOffersTheThemes()
    {
        start(LightDesktop);
        window = std::make_unique<DEVUVOVivude>(nullptr);

        QStringList menus;
        for (QAction* action : window->menuBar()->actions())
            menus << (action->menu() ? action->menu()->objectName() : action->objectName());
        QCOMPARE(menus, QStringList({"menuFile", "menuView", "menuHelp"}));
        QCOMPARE(child<QMenu>("menuView")->title(), QStringLiteral("&View"));
        QCOMPARE(child<QMenu>("menuView")->actions(),
                 QList<QAction*>{child<QMenu>("menuTheme")->menuAction()});
        QCOMPARE(child<QMenu>("menuTheme")->title(), QStringLiteral("&Theme"));

        QStringList texts;
        for (QAction* action : child<QMenu>("menuTheme")->actions()) {
            texts << action->text();
            QVERIFY(action->isCheckable());
            QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
            QVERIFY(!action->toolTip().isEmpty() && action->toolTip() != action->text());
        }
        QCOMPARE(texts, QStringList({"&System", "&Light", "&Dark"}));
    }

    void menuShowsTheRememberedChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("nothing stored") << QString() << "actionThemeSystem";
        QTest::newRow("system") << "system"
                                << "actionThemeSystem";
        QTest::newRow("light") << "light"
                               << "actionThemeLight";
        QTest::newRow("dark") << "dark"
                              << "actionThemeDark";
        // The stored words are matched by case, so Dark falls back to System. The value itself is
        // left in the settings as it was.
        QTest::newRow("unknown value") << "Dark"
                                       << "actionThemeSystem";
    }

    void menuShowsTheRememberedChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        if (!stored.isNull())
            QSettings().setValue(QString::fromLatin1(ThemeDetector::ChoiceKey), stored);
        start(LightDesktop);
        window = std::make_unique<DEVUVOVivude>(nullptr);

        QCOMPARE(checkedChoice(), checked);
        // Showing it writes nothing.
        QCOMPARE(remembered(), stored);
    }

    void choiceAppliesAtOnceAndIsRemembered_data()
    {
        QTest::addColumn<QColor>("desktop");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");

        QTest::newRow("light desktop, dark") << LightDesktop << QString() << 2 << "dark" << true;
        QTest::newRow("dark desktop, light") << DarkDesktop << QString() << 1 << "light" << false;
        // The look before is light by choice on a dark desktop, and System returns to the
        // desktop's dark. In each row the expected look is the opposite of the one at the start,
        // so an action without effect cannot pass.
        QTest::newRow("dark desktop, light before, system")
            << DarkDesktop << "light" << 0 << "system" << true;
        QTest::newRow("light desktop, dark before, system")
            << LightDesktop << "dark" << 0 << "system" << false;
    }

    void choiceAppliesAtOnceAndIsRemembered()
    {
        QFETCH(QColor, desktop);
        QFETCH(QString, before);
        QFETCH(int, choice);
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        if (!before.isNull())
            QSettings().setValue(QString::fromLatin1(ThemeDetector::ChoiceKey), before);
        start(desktop);
        window = std::make_unique<DEVUVOVivude>(nullptr);
        verifyLook(!dark, desktop);

        child<QAction>(ActionOf[choice])->trigger();

        QCOMPARE(checkedChoice(), QString::fromLatin1(ActionOf[choice]));
        QCOMPARE(remembered(), stored);
        verifyLook(dark, desktop);

        // The next window, as at the next start, shows the choice; a new run follows it.
        window.reset();
        // The settings still hold the choice, while the desktop palette is set afresh, so the look
        // after this has to come from the stored value.
        start(desktop);
        window = std::make_unique<DEVUVOVivude>(nullptr);
        QCOMPARE(checkedChoice(), QString::fromLatin1(ActionOf[choice]));
        verifyLook(dark, desktop);
    }
};

int main(int argc, char** argv)
{
    // No session bus: the developer's desktop must not decide the theme here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zoduvaziru-no-session-bus");
    QApplication app(argc, argv);
    // Declared after the application and so destroyed before it, as a holder of widgets has to be.
    tst_DEVUVOVivudeTheme test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devuvovivude_theme.moc"
