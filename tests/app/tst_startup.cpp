#include "../support/modalanswerer.h"

#include "app/startup.h"
#include "config/devuvovivude.h"
#include "serial/portchooserdialog.h"
#include "serial/serialportlist.h"
#include "sim/virtualbus.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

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
        ModalAnswerer answerer(ModalAnswerer::reject);
        QCOMPARE(run({"-a", "95"}), 1);
        QCOMPARE(answerer.seen.size(), 1); // the choice, and no message after it
        QCOMPARE(answerer.seen.first().className, QString("PortChooserDialog"));
    }

    // Without a choice to make nobody is asked: no port ends the program with a message, a
    // single one is used.
    void noChoiceWithoutTwoPorts()
    {
        if (!SerialPortList::names().isEmpty())
            QSKIP("this system has serial ports of its own");
        ModalAnswerer answerer;
        QCOMPARE(run({"-a", "95"}), 1);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().className, QString("QMessageBox"));
        QCOMPARE(answerer.seen.first().text, QString("No serial ports detected"));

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
        QTest::newRow("empty port") << QStringList{"--port", ""} << 1;
        QTest::newRow("blank port") << QStringList{"--port", "  "} << 1;
        QTest::newRow("version") << QStringList{"--version"} << 0;
        QTest::newRow("help") << QStringList{"--help"} << 0;
    }

    void commandLineErrorsNeedNoWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        ModalAnswerer answerer;
        QCOMPARE(run(arguments), code);
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                !qobject_cast<DEVUVOVivude*>(QApplication::topLevelWidgets().value(0)));
    }
};

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
