#include "serial/uartcommunicator.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QtTest>

using Store = QMap<QString, qlonglong>;
Q_DECLARE_METATYPE(Store)

namespace {

// A parser with the serial options declared, fed `args` as if given after the program name.
struct Parser
{
    QCommandLineParser parser;

    explicit Parser(const QStringList& args)
    {
        UARTCommunicator::app_addParserOptions(parser);
        if (!parser.parse(QStringList{QStringLiteral("prog")} + args))
            QTest::qFail(qPrintable(parser.errorText()), __FILE__, __LINE__);
    }
};

// Every key of the store, with its value read the way the program reads it.
Store storeContents()
{
    QSettings settings;
    Store contents;
    for (const QString& key : settings.allKeys())
        contents.insert(key, settings.value(key).toLongLong());
    return contents;
}

} // namespace

class TestUARTCommunicator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void optionsAreDeclaredForTheHelp();
    void optionsSet_data();
    void optionsSet();
    void process_data();
    void process();
    void absentOptionsKeepStoredValues();
};

void TestUARTCommunicator::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_uartcommunicator"));
}

void TestUARTCommunicator::init()
{
    QSettings().clear();
}

void TestUARTCommunicator::optionsAreDeclaredForTheHelp()
{
    Parser p({});
    const QString help = p.parser.helpText();
    const QStringList expected = {
        "-b, --baud <baud>",       "Baud <rate> (default: 115200).",
        "-p, --parity <parity>",   "Parity (none,odd,even; default: none)",
        "-s, --stop <stops>",      "Stop bits (1,1.5,2; default: 1)",
        "-a, --address <address>", "Pre-select the device addrss (default: ask).",
    };
    int from = 0;
    for (const QString& text : expected) {
        const int at = help.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(text + " missing or out of order in:\n" + help));
        from = at + text.size();
    }
}

void TestUARTCommunicator::optionsSet_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("expected");

    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("only -a") << QStringList{"-a", "5"} << true;
    QTest::newRow("only --baud") << QStringList{"--baud", "9600"} << true;
    QTest::newRow("only -p") << QStringList{"-p", "odd"} << true;
    QTest::newRow("only --stop") << QStringList{"--stop", "2"} << true;
    QTest::newRow("invalid value still counts") << QStringList{"-s", "7"} << true;
}

void TestUARTCommunicator::optionsSet()
{
    QFETCH(QStringList, args);
    QFETCH(bool, expected);

    Parser p(args);
    QCOMPARE(UARTCommunicator::app_parserOptionsSet(p.parser), expected);
}

void TestUARTCommunicator::process_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error"); // on success the caller's text must survive unchanged
    QTest::addColumn<Store>("store");

    const QString untouched = QStringLiteral("untouched");
    const QString address = QStringLiteral("RS485/Address");
    const QString parity = QStringLiteral("RS485/Parity");
    const QString baud = QStringLiteral("RS485/Baud");
    const QString stop = QStringLiteral("RS485/StopBits");

    QTest::newRow("nothing given") << QStringList{} << true << untouched << Store{};

    QTest::newRow("address 0x1F") << QStringList{"-a", "0x1F"} << true << untouched
                                  << Store{{address, 31}};
    QTest::newRow("address 0X1f") << QStringList{"-a", "0X1f"} << true << untouched
                                  << Store{{address, 31}};
    QTest::newRow("address 31") << QStringList{"--address", "31"} << true << untouched
                                << Store{{address, 31}};
    QTest::newRow("address 0 (scan)")
        << QStringList{"-a", "0"} << true << untouched << Store{{address, 0}};
    QTest::newRow("address 255") << QStringList{"-a", "255"} << true << untouched
                                 << Store{{address, 255}};
    QTest::newRow("address 0xff") << QStringList{"-a", "0xff"} << true << untouched
                                  << Store{{address, 255}};
    QTest::newRow("address 256") << QStringList{"-a", "256"} << false << "Invalid address 256"
                                 << Store{};
    QTest::newRow("address -1") << QStringList{"--address=-1"} << false << "Invalid address -1"
                                << Store{};
    QTest::newRow("address 0x100")
        << QStringList{"-a", "0x100"} << false << "Invalid address 0x100" << Store{};
    QTest::newRow("address 0x alone")
        << QStringList{"-a", "0x"} << false << "Invalid address 0x" << Store{};
    QTest::newRow("address 1F without 0x")
        << QStringList{"-a", "1F"} << false << "Invalid address 1F" << Store{};
    QTest::newRow("address empty")
        << QStringList{"-a", ""} << false << "Invalid address " << Store{};

    QTest::newRow("parity EVEN") << QStringList{"-p", "EVEN"} << true << untouched
                                 << Store{{parity, 2}};
    QTest::newRow("parity Even") << QStringList{"--parity", "Even"} << true << untouched
                                 << Store{{parity, 2}};
    QTest::newRow("parity Odd") << QStringList{"-p", "Odd"} << true << untouched
                                << Store{{parity, 3}};
    QTest::newRow("parity none") << QStringList{"-p", "none"} << true << untouched
                                 << Store{{parity, 0}};
    QTest::newRow("parity e") << QStringList{"-p", "e"} << false << "Invalid parity value e"
                              << Store{};
    QTest::newRow("parity reported in lower case")
        << QStringList{"-p", "MARK"} << false << "Invalid parity value mark" << Store{};

    QTest::newRow("baud 0") << QStringList{"-b", "0"} << true << untouched << Store{{baud, 0}};
    QTest::newRow("baud 9600") << QStringList{"-b", "9600"} << true << untouched
                               << Store{{baud, 9600}};
    QTest::newRow("baud off the list")
        << QStringList{"--baud", "250000"} << true << untouched << Store{{baud, 250000}};
    QTest::newRow("baud with letters")
        << QStringList{"-b", "96OO"} << false << "Invalid baudrate 96OO" << Store{};
    QTest::newRow("baud hexadecimal")
        << QStringList{"-b", "0x2580"} << false << "Invalid baudrate 0x2580" << Store{};
    QTest::newRow("baud too large")
        << QStringList{"-b", "4294967296"} << false << "Invalid baudrate 4294967296" << Store{};

    QTest::newRow("stop 1.5") << QStringList{"-s", "1.5"} << true << untouched << Store{{stop, 3}};
    QTest::newRow("stop 2") << QStringList{"--stop", "2"} << true << untouched << Store{{stop, 2}};
    QTest::newRow("stop 1") << QStringList{"-s", "1"} << true << untouched << Store{{stop, 1}};
    QTest::newRow("stop 1.50") << QStringList{"-s", "1.50"} << false
                               << "Invalid stop bits value 1.50" << Store{};
    QTest::newRow("stop 3") << QStringList{"-s", "3"} << false << "Invalid stop bits value 3"
                            << Store{};

    QTest::newRow("all four") << QStringList{"-s", "2", "-b", "57600", "-p", "even", "-a", "0x5f"}
                              << true << untouched
                              << Store{{address, 0x5f}, {parity, 2}, {baud, 57600}, {stop, 2}};
    QTest::newRow("valid address, invalid parity: address already stored")
        << QStringList{"-a", "5", "-p", "x"} << false << "Invalid parity value x"
        << Store{{address, 5}};
    // Handled in the fixed order address, parity, baud, stop, whatever the order given.
    QTest::newRow("invalid stop bits given first")
        << QStringList{"-s", "9", "-b", "9600", "-p", "odd", "-a", "7"} << false
        << "Invalid stop bits value 9" << Store{{address, 7}, {parity, 3}, {baud, 9600}};
    QTest::newRow("invalid address: later options not examined")
        << QStringList{"-b", "9600", "-p", "odd", "-a", "300"} << false << "Invalid address 300"
        << Store{};
    QTest::newRow("invalid baud after valid parity")
        << QStringList{"-b", "fast", "-s", "1", "-p", "NONE"} << false << "Invalid baudrate fast"
        << Store{{parity, 0}};
}

void TestUARTCommunicator::process()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(Store, store);

    Parser p(args);
    QString errorText = QStringLiteral("untouched");
    QCOMPARE(UARTCommunicator::app_processParserOptions(p.parser, errorText), ok);
    QCOMPARE(errorText, error);
    QCOMPARE(storeContents(), store);
}

void TestUARTCommunicator::absentOptionsKeepStoredValues()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("RS485/Baud"), 19200);
        settings.setValue(QStringLiteral("RS485/Parity"), 2);
        settings.setValue(QStringLiteral("RS485/Address"), 9);
    }

    Parser p({"-a", "0x10"});
    QString errorText;
    QVERIFY(UARTCommunicator::app_processParserOptions(p.parser, errorText));
    QCOMPARE(storeContents(),
             (Store{{"RS485/Address", 16}, {"RS485/Baud", 19200}, {"RS485/Parity", 2}}));
}

QTEST_GUILESS_MAIN(TestUARTCommunicator)
#include "tst_uartcommunicator.moc"
