#include "../support/modalanswerer.h"

#include "app/startup.h"
#include "config/devuvovivude.h"
#include "serial/portchooserdialog.h"
#include "serial/serialportlist.h"
#include "sim/virtualbus.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

// The machine's own serial ports are kept out of these tests: the enumeration finds none, and each
// test lists the ports it wants through the environment. So the port choice, and the start without
// any port, go the same way on every machine. (Defined here, it takes the place of the library's
// enumeration for this program.)
QList<QSerialPortInfo> QSerialPortInfo::availablePorts()
{
    return {};
}

namespace {

// Closes the main window once the first configuration read has finished (the controls are
// enabled again only then), or as soon as the given status shows.
struct CloseWhenRead
{
    QString earlyStatus;
    QTimer timer;
    bool sawConfigRead = false;
    explicit CloseWhenRead(const QString& status = QString()) : earlyStatus(status)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<DEVUVOVivude*>(w);
                if (!window || !window->isVisible() || QApplication::activeModalWidget())
                    continue;
                const QString status = window->statusBar()->currentMessage();
                const bool readDone =
                    status == QCoreApplication::translate("DEVUVOVivude", "Config read") &&
                    window->findChild<QWidget*>("controlWidget")->isEnabled();
                if (readDone || (!earlyStatus.isEmpty() && status == earlyStatus)) {
                    sawConfigRead = true;
                    window->close();
                }
            }
        });
        timer.start();
    }
};

// Device paths that are listed as ports (through the environment) but lead nowhere.
const QStringList absentPorts{"/dev/zoduvaziru-absent-1", "/dev/zoduvaziru-absent-2"};

void listExtraPorts(const QStringList& paths)
{
    qputenv(SerialPortList::ExtraPortsVariable, paths.join(QLatin1Char(':')).toLocal8Bit());
}

// Watches, while it lives, how many main windows are built and which windows are shown, in order:
// "main window", the class of a dialog, or for a message box its icon, its text and what it sits
// on, e.g. `warning "Invalid baudrate x" over main window`.
class WindowWatch : public QObject
{
public:
    WindowWatch() { qApp->installEventFilter(this); }

    int mainWindowsBuilt = 0;
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A main window gets events (its children being added, at the least) from its
        // constructor on; only once that has begun is it known as one.
        if (auto* window = qobject_cast<DEVUVOVivude*>(watched)) {
            if (!built.contains(window)) {
                built.insert(window);
                ++mainWindowsBuilt;
                connect(window, &QObject::destroyed, this,
                        [this, window] { built.remove(window); });
            }
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && event->type() == QEvent::Show && !event->spontaneous() &&
            (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog))
            shown.append(describe(widget));
        return false;
    }

private:
    static QString describe(QWidget* window)
    {
        if (qobject_cast<DEVUVOVivude*>(window))
            return QStringLiteral("main window");
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box)
            return QString::fromLatin1(window->metaObject()->className());
        const QMap<QMessageBox::Icon, QString> icons{{QMessageBox::Critical, "critical"},
                                                     {QMessageBox::Warning, "warning"},
                                                     {QMessageBox::Information, "information"},
                                                     {QMessageBox::Question, "question"}};
        QWidget* parent = box->parentWidget();
        const QString over = !qobject_cast<DEVUVOVivude*>(parent) ? QStringLiteral("no main window")
                             : parent->isVisible()                ? QStringLiteral("main window")
                                                   : QStringLiteral("hidden main window");
        return QStringLiteral("%1 \"%2\" over %3")
            .arg(icons.value(box->icon(), "no icon"), box->text(), over);
    }

    QSet<QObject*> built;
};

int run(const QStringList& arguments)
{
    return runStartup(*qobject_cast<QApplication*>(qApp), QStringList{"zoduvaziru"} + arguments);
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Start-up gives the application its own identity; clear what earlier runs stored.
        QCoreApplication::setOrganizationName("ravozod.example");
        QCoreApplication::setApplicationName("ZODUVAZirU");
        QSettings().clear();
        // Ports named by earlier runs would otherwise be offered to the next one.
        SerialPortList::clearNamedPorts();
        qunsetenv(SerialPortList::ExtraPortsVariable);
    }

    void cleanup() { qunsetenv(SerialPortList::ExtraPortsVariable); }

    void demoReachesTheEventLoop()
    {
        CloseWhenRead closer;
        ModalAnswerer answerer;
        QCOMPARE(run({"--demo", "-a", "95"}), 0);
        QVERIFY(closer.sawConfigRead);
        QVERIFY(answerer.seen.isEmpty());
        QSettings settings;
        QCOMPARE(settings.value("RS485/Address").toInt(), 95);
        QCOMPARE(settings.value("UI/Language").toString(), QLocale::system().name());
        QCOMPARE(QCoreApplication::applicationVersion(), QString("1.3.0"));
    }

    void serialOptionsSkipTheDialog()
    {
        sim::VirtualBus bus;
        sim::VirtualReader& reader = bus.addReader(95);
        QVERIFY(bus.start());
        CloseWhenRead closer;
        ModalAnswerer answerer;
        QCOMPARE(
            run({"--port", QString::fromStdString(bus.devicePath()), "-a", "95", "-b", "115200"}),
            0);
        QVERIFY(closer.sawConfigRead);
        QVERIFY(answerer.seen.isEmpty()); // no serial dialog, no message
        const std::vector<std::string> expected{"ATI",   "AT+[?",    "AT+L?", "AT+Z?", "AT+G?",
                                                "AT+T?", "AT+SCAN?", "AT+K?", "AT+F?"};
        QCOMPARE(reader.commands(), expected);
        QCOMPARE(QSettings().value("RS485/Baud").toUInt(), 115200u);
    }

    // The reader's adapter is plugged in only while the choice is up: Refresh offers it and
    // the program goes on with it.
    void chooserOffersAPortPluggedInLater()
    {
        sim::VirtualBus bus;
        sim::VirtualReader& reader = bus.addReader(95);
        QVERIFY(bus.start());
        const QString busPort = QString::fromStdString(bus.devicePath());
        const QStringList systemPorts = SerialPortList::names();
        listExtraPorts(absentPorts);

        CloseWhenRead closer;
        QStringList afterRefresh;
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* chooser = qobject_cast<PortChooserDialog*>(dialog);
            if (!chooser)
                return ModalAnswerer::acceptDefault(dialog);
            listExtraPorts(absentPorts + QStringList{busPort});
            chooser->findChild<QPushButton*>("refreshButton")->click();
            auto* combo = chooser->findChild<QComboBox*>("portCombo");
            for (int i = 0; i < combo->count(); ++i)
                afterRefresh.append(combo->itemText(i));
            combo->setCurrentIndex(combo->findText(busPort));
            chooser->accept();
            return true;
        });
        QCOMPARE(run({"-a", "95"}), 0);
        QVERIFY(closer.sawConfigRead);

        QCOMPARE(answerer.seen.size(), 1);
        const SeenDialog& asked = answerer.seen.first();
        QCOMPARE(asked.className, QString("PortChooserDialog"));
        QCOMPARE(asked.title, QString("RFID Config"));
        QCOMPARE(asked.text, QString("Select a serial device:"));
        QCOMPARE(asked.items, systemPorts + absentPorts);
        QCOMPARE(afterRefresh, systemPorts + absentPorts + QStringList{busPort});
        QVERIFY(!reader.commands().empty()); // the port chosen is the one read
    }

    void cancelledChoiceEndsTheProgram()
    {
        listExtraPorts(absentPorts);
        WindowWatch watch;
        ModalAnswerer answerer(ModalAnswerer::reject);
        QCOMPARE(run({"-a", "95"}), 1);
        // The choice over the main window that is not shown yet, and nothing after it.
        QCOMPARE(watch.mainWindowsBuilt, 1);
        QCOMPARE(watch.shown, QStringList{"PortChooserDialog"});
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().items, absentPorts);
    }

    // Without a choice to make nobody is asked: no port ends the program with a message, a
    // single one is used.
    void noChoiceWithoutTwoPorts()
    {
        WindowWatch watch;
        ModalAnswerer answerer;
        QCOMPARE(run({"-a", "95"}), 1);
        QCOMPARE(watch.shown,
                 QStringList{"critical \"No serial ports detected\" over hidden main window"});
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, QString("RFID Config"));
        QCOMPARE(answerer.seen.first().buttons, QStringList{"OK"});

        sim::VirtualBus bus;
        sim::VirtualReader& reader = bus.addReader(95);
        QVERIFY(bus.start());
        listExtraPorts({QString::fromStdString(bus.devicePath())});
        CloseWhenRead closer;
        ModalAnswerer quiet;
        QCOMPARE(run({"-a", "95"}), 0);
        QVERIFY(closer.sawConfigRead);
        QVERIFY(quiet.seen.isEmpty());
        QVERIFY(!reader.commands().empty());
    }

    // A baud rate of 0 or junk in the store is taken for the default, as a missing one is,
    // instead of failing every start.
    void junkStoredBaudRateReadsAsTheDefault_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("junk") << QVariant("fast");
    }

    void junkStoredBaudRateReadsAsTheDefault()
    {
        QFETCH(QVariant, stored);
        QSettings().setValue("RS485/Baud", stored);
        sim::VirtualBus bus;
        bus.addReader(95);
        QVERIFY(bus.start());
        CloseWhenRead closer;
        ModalAnswerer answerer;
        QCOMPARE(run({"--port", QString::fromStdString(bus.devicePath()), "-a", "95"}), 0);
        QVERIFY(closer.sawConfigRead);
        QVERIFY(answerer.seen.isEmpty());
    }

    void closingDuringTheConnectionEndsTheProgram()
    {
        CloseWhenRead closer("Reading config");
        ModalAnswerer answerer;
        QCOMPARE(run({"--demo", "-a", "95"}), 0);
        QVERIFY(closer.sawConfigRead);
    }

    void languageOptionIsStored_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("short") << QStringList{"-l", "ru"};
        QTest::newRow("long") << QStringList{"--lang=ru"};
    }

    void languageOptionIsStored()
    {
        QFETCH(QStringList, arguments);
        CloseWhenRead closer;
        ModalAnswerer answerer;
        QCOMPARE(run(arguments + QStringList{"--demo", "-a", "95"}), 0);
        QCOMPARE(QSettings().value("UI/Language").toString(), QString("ru"));
    }

    void storedLanguageIsKept()
    {
        QSettings().setValue("UI/Language", "de_DE");
        CloseWhenRead closer;
        QCOMPARE(run({"--demo", "-a", "95"}), 0);
        QCOMPARE(QSettings().value("UI/Language").toString(), QString("de_DE"));
    }

    void failuresEndWithCodeOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");

        QTest::newRow("invalid parity") << QStringList{"--demo", "-p", "E"} << "RFID Config"
                                        << "Invalid parity value e"
                                        << "";
        QTest::newRow("invalid address") << QStringList{"--demo", "-a", "256"} << "RFID Config"
                                         << "Invalid address 256"
                                         << "";
        QTest::newRow("port that does not exist")
            << QStringList{"--port", "/dev/zoduvaziru-missing", "-a", "95"} << "RFID Config"
            << "Connection failed"
            << "/dev/zoduvaziru-missing";
        QTest::newRow("no reader at the address")
            << QStringList{"--demo", "-a", "17"} << "RFID Config"
            << "Connection failed"
            << "No reader answered at address 17.";
    }

    void failuresEndWithCodeOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, detail);

        ModalAnswerer answerer;
        QCOMPARE(run(arguments), 1);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, title);
        QCOMPARE(answerer.seen[0].text, text);
        QVERIFY(answerer.seen[0].informativeText.contains(detail));
    }

    void commandLineErrorsNeedNoWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1;
        QTest::newRow("missing value") << QStringList{"--port"} << 1;
        QTest::newRow("demo and port") << QStringList{"--demo", "--port", "ttyS0"} << 1;
        QTest::newRow("both theme flags") << QStringList{"--force-dark", "--force-light"} << 1;
        // Known options: the version is answered.
        QTest::newRow("force-light") << QStringList{"--force-light", "--version"} << 0;
        QTest::newRow("empty port") << QStringList{"--port", ""} << 1;
        QTest::newRow("blank port") << QStringList{"--port", "  "} << 1;
        QTest::newRow("version") << QStringList{"--version"} << 0;
        QTest::newRow("help") << QStringList{"--help"} << 0;
    }

    void commandLineErrorsNeedNoWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        WindowWatch watch;
        ModalAnswerer answerer;
        QCOMPARE(run(arguments), code);
        QCOMPARE(watch.mainWindowsBuilt, 0);
        QVERIFY(watch.shown.isEmpty());
        QVERIFY(answerer.seen.isEmpty());
    }

    // A serial option with a value it does not take is reported only once the port is chosen
    // and the main window is up, and the program ends without connecting.
    void invalidOptionWarnsOverTheShownWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("parity") << QStringList{"-p", "EVN"} << "Invalid parity value evn";
        const QString rates = " (accepted rates: 300, 600, 1200 to 256000, 460800, 921600)";
        QTest::newRow("baud") << QStringList{"--baud", "9600x"} << "Invalid baudrate 9600x";
        QTest::newRow("baud no port keeps")
            << QStringList{"-b", "4000000"} << "Invalid baudrate 4000000" + rates;
        QTest::newRow("stop bits") << QStringList{"-s", "1.50"} << "Invalid stop bits value 1.50";
        QTest::newRow("address") << QStringList{"--address=-1"} << "Invalid address -1";
    }

    void invalidOptionWarnsOverTheShownWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        listExtraPorts(absentPorts);
        WindowWatch watch;
        ModalAnswerer answerer;
        QCOMPARE(run(arguments), 1);
        QCOMPARE(watch.shown,
                 (QStringList{"PortChooserDialog", "main window",
                              QString("warning \"%1\" over main window").arg(message)}));
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].title, QString("RFID Config"));
        QCOMPARE(answerer.seen[1].buttons, QStringList{"OK"});
    }
};

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
