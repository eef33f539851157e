/*
 * Checks how ThemeDetector decides between a dark and a light look, and what it then does to the
 * application's style, style sheet and palette. main() asks for the decision once before any
 * QApplication exists and hands the answer to the test object, whose first test depends on it.
 * Each later test paints a pretend desktop palette, optionally fills QSettings, command-line flags
 * and a fake portal, then runs the detector and compares the result. The portal sits on a private
 * D-Bus daemon and answers from its own thread, steered from the main thread through atomics. The
 * detector keeps its decision in static state, so cleanup() resets it after each test while init()
 * rebuilds the surroundings before the next.
 */
#include "shell/themedetector.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// Compared character by character with the application's style sheet in verifyDarkLook(), so a
// change to the sheet the detector applies must be repeated here.
const QString TooltipStyleSheet =
    QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; "
                   "border: 1px solid #f0f0f0; border-radius: 2px; }");
const QString ThemeKey = QStringLiteral("UI/DarkTheme");

// Colours of roles the dark palette leaves alone; no style uses them, so finding them again
// shows the dark palette was built on top of the palette in force.
const QColor UntouchedLight(0x11, 0x22, 0x33);
const QColor UntouchedShadow(0x44, 0x55, 0x66);

// The two desktops lie well on either side of the threshold of gray 100. With gray as (11R + 16G +
// 5B) / 32, this one gives 239, and the dark one gives 1698 / 32 = 53.
const QColor LightDesktop(239, 239, 239);
const QColor DarkDesktop(49, 54, 59);

// State of the boolean under ThemeKey before the detector runs: Absent writes nothing, Light
// writes false and Dark writes true.
enum class StoredChoice
{
    Absent,
    Light,
    Dark
};

// What the fake portal answers to a read of the colour scheme.
enum class PortalAnswer
{
    Absent,       // no portal on the bus at all
    NoPreference, // 0
    Dark,         // 1
    Light,        // 2
    OutOfRange,   // 7
    NotFound,     // an error reply, as a portal without the setting gives
    Text,         // "1" as a string
    Unwrapped,    // 1 in a single variant, as some older portals answer
};

// A bus address where no bus listens.
const QByteArray NoBus = "unix:path=/nonexistent/zoduvaziru-no-session-bus";

} // namespace

// Both enums travel through QVariant in the data tables, which needs them known as metatypes. The
// macro has to stand at global scope, hence after the anonymous namespace is closed.
Q_DECLARE_METATYPE(StoredChoice)
Q_DECLARE_METATYPE(PortalAnswer)

// The desktop portal's settings interface, as far as the colour scheme goes. It lives in a
// thread of its own: the detector's call blocks the main thread until the answer comes.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Written by the main thread and read in the portal's thread while a call is served, hence
    // atomic.
    std::atomic<PortalAnswer> answer{PortalAnswer::NoPreference};
    // Counts each incoming call, including those answered with an error, so a test can tell a
    // portal that was asked from one that was not.
    std::atomic<int> reads{0};

public slots:
    // Exported as the D-Bus method Read, so its name and parameter types are part of the interface
    // and cannot be changed freely. It runs in the portal's thread.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // Counted before the arguments are checked, so the NotFound case still registers as one
        // read.
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme") || answer == PortalAnswer::NotFound) {
            // Once an error reply is sent, QtDBus ignores what the slot returns; the empty variant
            // below merely satisfies the signature.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return QDBusVariant();
        }
        QVariant value;
        switch (answer.load()) {
        case PortalAnswer::Dark:
        case PortalAnswer::Unwrapped:
            // The unsigned literal matters: it goes over the bus as a uint32, whereas a plain 1
            // would be sent as a signed integer of another D-Bus type.
            value = 1u;
            break;
        case PortalAnswer::Light:
            value = 2u;
            break;
        case PortalAnswer::OutOfRange:
            value = 7u;
            break;
        case PortalAnswer::Text:
            value = QStringLiteral("1");
            break;
        // NoPreference ends up here and is sent as 0.
        default:
            value = 0u;
            break;
        }
        // Returning a QDBusVariant already puts one variant layer on the wire. Unwrapped stops
        // there, giving variant(1), while the other answers get a second layer, for example
        // variant(variant(1)) for Dark.
        if (answer == PortalAnswer::Unwrapped)
            return QDBusVariant(value);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

// A session bus of the test's own, with no service that could be started on demand, and the
// fake portal on it (registered or not).
class PrivateBus
{
public:
    // The thread must have ended before the members go, because destroying a QThread that still
    // runs aborts the program.
    ~PrivateBus() { stop(); }

    // False with the reason when the bus daemon cannot be started.
    bool start(QString* error)
    {
        if (!configDir.isValid()) {
            *error = QStringLiteral("no temporary directory");
            return false;
        }
        const QString config = configDir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = file.errorString();
            return false;
        }
        // The daemon creates its socket under a name of its own choosing inside the temporary
        // directory, which is why the address has to be read back later. The policy lets any
        // client own any name, so the fake portal can claim the real portal's. No service
        // directory is listed, so nothing can be launched on demand.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC "
                                  "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                  "busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/>"
                                  "</policy></busconfig>\n")
                       .arg(configDir.path())
                       .toUtf8());
        // Closing flushes the buffered text; the daemon started next could otherwise read an empty
        // or partial file.
        file.close();

        // With --nofork the daemon stays the direct child of this process, so stop() can terminate
        // it and wait for it through QProcess. The address goes to standard output.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!daemon.waitForStarted()) {
            *error = daemon.errorString();
            return false;
        }
        // One read may deliver only part of the line, so the loop goes on until a newline has
        // arrived. The limit of 10 seconds applies to each wait, and a daemon that exits early
        // also ends the loop with the error.
        while (!daemon.canReadLine()) {
            if (!daemon.waitForReadyRead(10000)) {
                *error = QStringLiteral("dbus-daemon printed no address");
                return false;
            }
        }
        address = QString::fromUtf8(daemon.readLine().trimmed());

        // A connection under its own name, which answer() and stop() look up again by that name.
        QDBusConnection bus = QDBusConnection::connectToBus(address, PortalConnection);
        if (!bus.isConnected()) {
            *error = bus.lastError().message();
            return false;
        }
        // QtDBus delivers a call in the thread the object lives in. If the portal stayed in the
        // main thread, the detector's blocking call would wait for a reply that this same thread
        // could not give. The move must be made from the object's current thread, so it comes
        // first.
        portal.moveToThread(&portalThread);
        portalThread.start();
        // Exports the public slots under the interface name given by Q_CLASSINFO. The well-known
        // service name is not claimed here; answer() does that, so the portal starts out absent.
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                QDBusConnection::ExportAllSlots)) {
            *error = QStringLiteral("cannot register the portal object");
            return false;
        }
        return true;
    }

    // The connection is dropped before its thread ends, and the daemon goes last. A second call
    // does nothing, since by then the thread has finished and the process is no longer running;
    // the destructor can therefore call it unconditionally.
    void stop()
    {
        if (portalThread.isRunning()) {
            QDBusConnection::disconnectFromBus(PortalConnection);
            portalThread.quit();
            portalThread.wait();
        }
        if (daemon.state() != QProcess::NotRunning) {
            // Asks the daemon to exit and waits for it, so that it is gone before the QProcess and
            // the temporary directory holding its socket are destroyed.
            daemon.terminate();
            daemon.waitForFinished();
        }
    }

    // The portal's well-known name on the bus, or no portal at all.
    void answer(PortalAnswer answer)
    {
        // Stored before the name is claimed, so a client that finds the service on the bus already
        // gets the new answer.
        portal.answer = answer;
        QDBusConnection bus(PortalConnection);
        const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
        // The result of giving up the name is ignored because init() calls this before each test,
        // often when the name is not held. Claiming it must succeed even when this connection
        // holds it already, as when a test changes from one answer to another. A failing QVERIFY
        // marks the test as failed but returns only from this function.
        if (answer == PortalAnswer::Absent)
            bus.unregisterService(service);
        else
            QVERIFY(bus.registerService(service));
    }

    // Empty until start() has read the line the daemon prints; init() passes it on through the
    // environment.
    QString address;
    FakePortal portal;

private:
    const QString PortalConnection = QStringLiteral("fake-portal");
    // Declared before the daemon and thus destroyed after it, since members go in reverse order.
    // Its removal takes the configuration file along.
    QTemporaryDir configDir;
    QProcess daemon;
    QThread portalThread;
};

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. Moving another test ahead of noApplicationObjectCountsAsLight()
// would lose the decision carried over from main(), because cleanup() would already have reset it.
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
    void themeOptions();
    void portalPreference_data();
    void portalPreference();
    void decisionOrder_data();
    void decisionOrder();
    void choiceAppliesAtOnce();
    void systemChoiceAsksThePortalAgain();

private:
    // The desktop's look as the application starts with it, with the given Window colour.
    static void showDesktop(const QColor& window);
    // Takes the style sheet off to see the style.
    static void verifyDarkLook();
    // Expects an empty application style sheet, so a test that set its own must take it off first.
    static void verifyLightLook(const QColor& desktopWindow);

    // Skips the test when the private bus could not be started.
    bool needBus();

    const bool mDarkBeforeApplication;
    PrivateBus mBus;
    // Stays false unless start() succeeds. The portal tests then skip with mBusError as the
    // reason, while the others run against an address where nothing listens.
    bool mBusRunning = false;
    QString mBusError;
    // The value found at start-up, put back by init() because portalPreference() removes the
    // variable for some rows.
    QByteArray mRuntimeDir;
};

// Calls qSkip() directly because the QSKIP macro contains a plain return, which does not fit a
// function returning bool. Skipping here does not leave the test, so the caller has to return when
// it gets false.
bool TestThemeDetector::needBus()
{
    if (mBusRunning)
        return true;
    QTest::qSkip(qPrintable(QStringLiteral("no private session bus: ") + mBusError), __FILE__,
                 __LINE__);
    return false;
}

void TestThemeDetector::showDesktop(const QColor& window)
{
    // Starts from the palette in force and changes just three roles. Window and Shadow are set in
    // all three colour groups, Light in the active group alone, which leaves the disabled Light
    // free for darkPaletteColours() to check.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Active, QPalette::Light, UntouchedLight);
    palette.setColor(QPalette::Shadow, UntouchedShadow);
    QApplication::setPalette(palette);
}

// Changes what it checks: the style sheet is gone afterwards, so a second call without the dark
// look being applied again fails at the first comparison. A failed comparison returns from this
// helper, not from the calling test.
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

// The light look means the desktop is left as it was: the Windows style set by init(), no sheet
// and the desktop's own Window colour. A dark Window colour is therefore a valid argument when the
// decision was light for another reason.
void TestThemeDetector::verifyLightLook(const QColor& desktopWindow)
{
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("windows"));
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window), desktopWindow);
    QCOMPARE(ThemeDetector::iconColor(), QColor(58, 58, 58));
}

void TestThemeDetector::initTestCase()
{
    // A default-constructed QSettings finds its store through these two names, so they are set
    // before the first use and keep the tests out of the real application's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_themedetector"));
    // The dark look switches to Fusion; starting from another style shows that switch.
    QVERIFY(QStyleFactory::keys().contains(QStringLiteral("Windows")));
    // Never the developer's own session bus: a private one, or none at all.
    mRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // A machine without dbus-daemon is not a failure: the reason is kept for needBus() and the
    // remaining tests go on.
    mBusRunning = mBus.start(&mBusError);
    if (!mBusRunning)
        qWarning("portal tests skipped: %s", qPrintable(mBusError));
}

void TestThemeDetector::init()
{
    // Undoes what the previous test may have left behind. The style comes first, then the sheet,
    // then the palette the detector is to find as the desktop's.
    QApplication::setStyle(QStringLiteral("Windows"));
    qApp->setStyleSheet(QString());
    showDesktop(LightDesktop);
    QSettings().clear();
    // The D-Bus library reads the address once, at the first query after initTestCase().
    qputenv("DBUS_SESSION_BUS_ADDRESS", mBusRunning ? mBus.address.toUtf8() : NoBus);
    qputenv("XDG_RUNTIME_DIR", mRuntimeDir);
    if (mBusRunning) {
        // With no portal, cleared settings and no flags, the palette alone decides; tests that
        // want another source add it themselves.
        mBus.answer(PortalAnswer::Absent);
        // Reset for each row, so that portalPreference() can compare with an exact count.
        mBus.portal.reads = 0;
    }
}

// Resetting after each test rather than before leaves the first test the state of main().
void TestThemeDetector::cleanup()
{
    ThemeDetector::resetForTesting();
}

void TestThemeDetector::noApplicationObjectCountsAsLight()
{
    // Without an application there is no desktop palette to judge, and the answer is light.
    QCOMPARE(mDarkBeforeApplication, false);

    // The test counts as run, so a dark desktop found later no longer changes the decision.
    showDesktop(DarkDesktop);
    // No cleanup() has run yet, so the decision from main() still holds. Had init() decided
    // afresh, the palette just shown, with gray 53, would have made it dark.
    QVERIFY(ThemeDetector::init(nullptr, QString()));
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
    verifyLightLook(DarkDesktop);
}

void TestThemeDetector::grayLevelDecides_data()
{
    QTest::addColumn<QColor>("activeWindow");
    QTest::addColumn<QColor>("otherWindow");
    QTest::addColumn<bool>("dark");

    // Gray below 100 is dark and 100 itself is light; these two rows stand on either side of that
    // limit.
    QTest::newRow("gray 99") << QColor(99, 99, 99) << QColor(99, 99, 99) << true;
    QTest::newRow("gray 100") << QColor(100, 100, 100) << QColor(100, 100, 100) << false;
    // The weights decide for pure colours: red gives 11 * 255 = 2805 and blue 5 * 255 = 1275, both
    // under 3200, while green gives 16 * 255 = 4080 and counts as light.
    QTest::newRow("pure red") << QColor(255, 0, 0) << QColor(255, 0, 0) << true;
    QTest::newRow("pure green") << QColor(0, 255, 0) << QColor(0, 255, 0) << false;
    QTest::newRow("pure blue") << QColor(0, 0, 255) << QColor(0, 0, 255) << true;
    // 11R + 16G + 5B at 3199 and 3200.
    QTest::newRow("sum 3199") << QColor(1, 193, 20) << QColor(1, 193, 20) << true;
    QTest::newRow("sum 3200") << QColor(0, 200, 0) << QColor(0, 200, 0) << false;
    // Only the active group's Window colour counts, which this row and the next show from both
    // sides.
    QTest::newRow("only active group dark") << DarkDesktop << LightDesktop << true;
    QTest::newRow("only inactive groups dark") << LightDesktop << DarkDesktop << false;
}

void TestThemeDetector::grayLevelDecides()
{
    QFETCH(QColor, activeWindow);
    QFETCH(QColor, otherWindow);
    QFETCH(bool, dark);

    QPalette palette = QApplication::palette();
    // Sets all groups first and then overrides the active one; in the reverse order the first
    // value would be overwritten.
    palette.setColor(QPalette::Window, otherWindow);
    palette.setColor(QPalette::Active, QPalette::Window, activeWindow);
    QApplication::setPalette(palette);

    // Asked without a preceding ThemeDetector::init(), so the query has to take the decision by
    // itself.
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
}

void TestThemeDetector::initAppliesTheDecidedLook_data()
{
    // The key column is what init() receives, whereas a stored value is always written under
    // ThemeKey. That separation makes the last row possible, where a value exists but no key
    // points to it.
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
    // parse() treats the first entry as the program name and skips it, so a flag placed there
    // would go unnoticed. Unlike process(), it reports errors through its result instead of ending
    // the program.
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
    // Checks 11 roles in 3 groups. In the disabled group the three text roles WindowText, Text and
    // ButtonText turn gray, and the rest keep the shared colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& entry : shared) {
            const bool greyedOut =
                group == QPalette::Disabled &&
                (entry.role == QPalette::WindowText || entry.role == QPalette::Text ||
                 entry.role == QPalette::ButtonText);
            QCOMPARE(palette.color(group, entry.role), greyedOut ? gray : entry.colour);
            // A brush can carry the right colour and still paint nothing if its style is NoBrush,
            // so the colour alone would not be enough.
            QCOMPARE(palette.brush(group, entry.role).style(), Qt::SolidPattern);
        }
    }

    // Button and Light are kept out of the table because their colours differ between groups: the
    // active Button is lighter than the other two, and Light is replaced in the disabled group
    // only.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Button), QColor(64, 64, 64));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Button), darkGray);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Button), darkGray);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Light), darkGray);

    // These are the marker colours from showDesktop(), which survive where the dark palette sets
    // nothing.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Light), UntouchedLight);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Shadow), UntouchedShadow);
}

void TestThemeDetector::decisionIsTakenOnce()
{
    // The first query fixes the decision even though init() has not run yet; init() later acts on
    // that stored answer.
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
    // After a light decision reinit() has nothing to apply and must leave the desktop's look
    // untouched.
    ThemeDetector::init(nullptr, QString());
    ThemeDetector::reinit();
    verifyLightLook(LightDesktop);

    ThemeDetector::resetForTesting();
    showDesktop(DarkDesktop);
    ThemeDetector::init(nullptr, QString());
    // Style, sheet and palette are all replaced by hand, so that verifyDarkLook() passes only if
    // reinit() puts each of them back. The light palette must not bring a new decision either.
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
    // The description's column follows the longest option name, which "force-light" sets here.
    QVERIFY(parser.helpText().contains(QRegularExpression(
        QStringLiteral("--force-dark +Force the application to use the dark theme\\."))));
    // A flag: it takes no value.
    QVERIFY(!parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-dark=yes")}));

    const char* const duplicate =
        "QCommandLineParser: already having an option named \"force-dark\"";
    // Has to be announced before the call that triggers it. An announced message that never
    // arrives fails the test, so this also proves that the parser gave the warning.
    QTest::ignoreMessage(QtWarningMsg, duplicate);
    QVERIFY(!ThemeDetector::addOptions(parser));

    // Here the name was taken by someone else's option rather than by an earlier addOptions(); the
    // result is the same.
    QCommandLineParser taken;
    QVERIFY(taken.addOption(QCommandLineOption(QStringLiteral("force-dark"))));
    QTest::ignoreMessage(QtWarningMsg, duplicate);
    QVERIFY(!ThemeDetector::addOptions(taken));
}

void TestThemeDetector::themeOptions()
{
    QCommandLineParser parser;
    QVERIFY(ThemeDetector::addOptions(parser));
    const QString help = parser.helpText();
    // The pattern runs across the line break, so it also fixes the order in which the two options
    // are added.
    QVERIFY(help.contains(
        QRegularExpression(QStringLiteral("--force-dark +Force the application to use the dark "
                                          "theme\\.\n +--force-light +Force the application to "
                                          "use the light theme\\."))));
    QVERIFY(!parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-light=yes")}));

    // The same parser is used again and again because each parse() discards the flags found by the
    // one before.
    QVERIFY(parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-light")}));
    QCOMPARE(ThemeDetector::optionError(parser), QString());
    QVERIFY(parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-dark")}));
    QCOMPARE(ThemeDetector::optionError(parser), QString());
    QVERIFY(parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-light"),
                          QStringLiteral("--force-dark")}));
    QCOMPARE(ThemeDetector::optionError(parser),
             QStringLiteral("--force-dark and --force-light cannot be used together"));

    // Light on a dark desktop, and nothing of the dark look applied.
    showDesktop(DarkDesktop);
    // Parsed anew because the last run held both flags, a combination that init() resolves as
    // dark.
    QVERIFY(parser.parse({QStringLiteral("zoduvaziru"), QStringLiteral("--force-light")}));
    QVERIFY(ThemeDetector::init(&parser, ThemeKey));
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
    verifyLightLook(DarkDesktop);

    // A name taken already: the parser refuses it, and the detector reports that.
    QCommandLineParser taken;
    QVERIFY(taken.addOption(QCommandLineOption(QStringLiteral("force-light"))));
    QTest::ignoreMessage(QtWarningMsg,
                         "QCommandLineParser: already having an option named \"force-light\"");
    QVERIFY(!ThemeDetector::addOptions(taken));
}

void TestThemeDetector::portalPreference_data()
{
    QTest::addColumn<bool>("busReachable");
    QTest::addColumn<PortalAnswer>("answer");
    QTest::addColumn<QColor>("desktop");
    QTest::addColumn<bool>("dark");

    using A = PortalAnswer;
    // Values 1 and 2 overrule the palette, so these rows pair them with the opposite desktop. For
    // 0, an unknown number, an error or no portal, the palette decides.
    QTest::newRow("prefers dark, light desktop") << true << A::Dark << LightDesktop << true;
    QTest::newRow("prefers light, dark desktop") << true << A::Light << DarkDesktop << false;
    QTest::newRow("no preference, dark desktop") << true << A::NoPreference << DarkDesktop << true;
    QTest::newRow("no preference, light desktop")
        << true << A::NoPreference << LightDesktop << false;
    QTest::newRow("no portal, dark desktop") << true << A::Absent << DarkDesktop << true;
    QTest::newRow("no portal, light desktop") << true << A::Absent << LightDesktop << false;
    QTest::newRow("unknown value, dark desktop") << true << A::OutOfRange << DarkDesktop << true;
    QTest::newRow("setting not found, dark desktop") << true << A::NotFound << DarkDesktop << true;
    // The string "1" must not be converted to the number 1, which would turn this light desktop
    // dark; the next row shows that a number in a single variant is accepted.
    QTest::newRow("value as text, light desktop") << true << A::Text << LightDesktop << false;
    QTest::newRow("single variant, light desktop") << true << A::Unwrapped << LightDesktop << true;
    // The portal is set to the opposite of the expected result, so an answer that got through
    // despite the missing address would show up.
    QTest::newRow("no bus address, light desktop") << false << A::Dark << LightDesktop << false;
    QTest::newRow("no bus address, dark desktop") << false << A::Light << DarkDesktop << true;
}

void TestThemeDetector::portalPreference()
{
    QFETCH(bool, busReachable);
    QFETCH(PortalAnswer, answer);
    QFETCH(QColor, desktop);
    QFETCH(bool, dark);
    if (!needBus())
        return;

    // Claims or gives up the name while the bus is still reachable; the connection was made in
    // start() and does not depend on the variables removed below.
    mBus.answer(answer);
    // Neither an address nor the per-user bus socket: no bus is looked for, none started.
    if (!busReachable) {
        // init() sets both variables again before the next row.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    showDesktop(desktop);

    QVERIFY(ThemeDetector::init(nullptr, QString()));

    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
    // The portal was asked whenever it could be: its silence is not a reply it never got.
    QCOMPARE(mBus.portal.reads.load(), busReachable && answer != PortalAnswer::Absent ? 1 : 0);
    if (dark)
        verifyDarkLook();
    else
        verifyLightLook(desktop);
}

void TestThemeDetector::decisionOrder_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<StoredChoice>("stored");
    QTest::addColumn<PortalAnswer>("portal");
    QTest::addColumn<QColor>("desktop");
    QTest::addColumn<bool>("dark");

    // The order under test is flags, remembered choice, value under the application's key, portal,
    // palette. In most rows the sources below the deciding one point the other way, so a wrong
    // order changes the result.
    const QString none;
    const QStringList noFlag;
    const QStringList forceDark{QStringLiteral("--force-dark")};
    const QStringList forceLight{QStringLiteral("--force-light")};
    using A = PortalAnswer;
    using S = StoredChoice;
    QTest::newRow("force-light over everything dark")
        << forceLight << "dark" << S::Dark << A::Dark << DarkDesktop << false;
    QTest::newRow("force-dark over everything light")
        << forceDark << "light" << S::Light << A::Light << LightDesktop << true;
    QTest::newRow("both flags: dark")
        << forceDark + forceLight << none << S::Absent << A::Absent << LightDesktop << true;
    QTest::newRow("remembered light over stored dark and portal")
        << noFlag << "light" << S::Dark << A::Dark << DarkDesktop << false;
    QTest::newRow("remembered dark over stored light and portal")
        << noFlag << "dark" << S::Light << A::Light << LightDesktop << true;
    QTest::newRow("remembered system: stored light over portal")
        << noFlag << "system" << S::Light << A::Dark << DarkDesktop << false;
    QTest::newRow("stored dark over portal")
        << noFlag << none << S::Dark << A::Light << LightDesktop << true;
    // The capital letter makes the value unknown, since the comparison is case-sensitive. It is
    // passed over, and the portal's light answer wins over the dark desktop.
    QTest::newRow("unknown remembered value: portal")
        << noFlag << "Dark" << S::Absent << A::Light << DarkDesktop << false;
}

void TestThemeDetector::decisionOrder()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, remembered);
    QFETCH(StoredChoice, stored);
    QFETCH(PortalAnswer, portal);
    QFETCH(QColor, desktop);
    QFETCH(bool, dark);
    if (!needBus())
        return;

    mBus.answer(portal);
    showDesktop(desktop);
    // The remembered choice is a string under the detector's own key and differs from the boolean
    // the application stores under ThemeKey. An empty string in the table means that nothing is
    // written.
    if (!remembered.isEmpty())
        QSettings().setValue(QString::fromLatin1(ThemeDetector::ChoiceKey), remembered);
    if (stored != StoredChoice::Absent)
        QSettings().setValue(ThemeKey, stored == StoredChoice::Dark);

    QCommandLineParser parser;
    QVERIFY(ThemeDetector::addOptions(parser));
    QVERIFY(parser.parse(QStringList{QStringLiteral("zoduvaziru")} + flags));
    QVERIFY(ThemeDetector::init(&parser, ThemeKey));

    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), dark);
    if (dark)
        verifyDarkLook();
    else
        verifyLightLook(desktop);
    // Deciding writes nothing: the remembered value stays as it was.
    QCOMPARE(QSettings().value(QString::fromLatin1(ThemeDetector::ChoiceKey)).toString(),
             remembered);
}

void TestThemeDetector::choiceAppliesAtOnce()
{
    // A style sheet of the application's own comes back with the light look.
    const QString ownSheet = QStringLiteral("QLabel { color: red; }");
    // Set before init(), because the detector has to know the sheet it replaces in order to bring
    // it back.
    qApp->setStyleSheet(ownSheet);
    showDesktop(DarkDesktop);
    ThemeDetector::init(nullptr, QString());
    QVERIFY(ThemeDetector::isDarkThemeEnabled());
    // With nothing remembered, the choice reads as System.
    QCOMPARE(ThemeDetector::storedChoice(), ThemeDetector::Choice::System);
    const auto remembered = [] {
        return QSettings().value(QString::fromLatin1(ThemeDetector::ChoiceKey)).toString();
    };

    ThemeDetector::setChoice(ThemeDetector::Choice::Light);
    QCOMPARE(remembered(), QStringLiteral("light"));
    QCOMPARE(ThemeDetector::storedChoice(), ThemeDetector::Choice::Light);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
    QCOMPARE(qApp->styleSheet(), ownSheet);
    // Taken off because verifyLightLook() expects no sheet at all.
    qApp->setStyleSheet(QString());
    verifyLightLook(DarkDesktop);
    // The desktop's palette in full, not only the colour the test looks at.
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Light), UntouchedLight);

    // A second Light keeps what is there.
    qApp->setStyleSheet(ownSheet);
    ThemeDetector::setChoice(ThemeDetector::Choice::Light);
    QCOMPARE(qApp->styleSheet(), ownSheet);

    // The choice returns to the system's, so the decision is taken afresh from the dark desktop
    // and the dark look is applied again.
    ThemeDetector::setChoice(ThemeDetector::Choice::System);
    QCOMPARE(remembered(), QStringLiteral("system"));
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), true);
    verifyDarkLook();

    // Going through Light first gives the Dark choice a real change to make, as the dark look was
    // in force just before.
    ThemeDetector::setChoice(ThemeDetector::Choice::Light);
    ThemeDetector::setChoice(ThemeDetector::Choice::Dark);
    QCOMPARE(remembered(), QStringLiteral("dark"));
    QCOMPARE(ThemeDetector::storedChoice(), ThemeDetector::Choice::Dark);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), true);
    verifyDarkLook();
}

void TestThemeDetector::systemChoiceAsksThePortalAgain()
{
    if (!needBus())
        return;
    // The light desktop from init() and the absent portal give a light start.
    ThemeDetector::init(nullptr, QString());
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);

    // The desktop turned dark after start-up.
    mBus.answer(PortalAnswer::Dark);
    // Picking System again takes a new decision even though System was already in effect, and this
    // time the portal answers.
    ThemeDetector::setChoice(ThemeDetector::Choice::System);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), true);
    verifyDarkLook();

    // Without an answer, the palette as found at start-up decides.
    mBus.answer(PortalAnswer::NoPreference);
    // The palette in force is now the dark one, whose Window colour of gray 53 would count as
    // dark. The light result shows that the palette kept from start-up is judged instead.
    ThemeDetector::setChoice(ThemeDetector::Choice::System);
    QCOMPARE(ThemeDetector::isDarkThemeEnabled(), false);
    verifyLightLook(LightDesktop);
}

int main(int argc, char** argv)
{
    // Set before the very first query so that it cannot reach the user's session bus. The order
    // here is the reason for a hand-written main(): QTEST_MAIN would create the application before
    // the detector could be asked without one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", NoBus);
    const bool darkBeforeApplication = ThemeDetector::isDarkThemeEnabled();
    QApplication app(argc, argv);
    TestThemeDetector test(darkBeforeApplication);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_themedetector.moc"
