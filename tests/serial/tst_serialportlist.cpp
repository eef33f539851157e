/*
 * Checks the list of serial port names, which joins the ports Qt enumerates with paths added by
 * the program and paths read from an environment variable. The last two sources are process-wide
 * state, so init() and cleanup() reset them around each test and each data row. The rows of
 * lookup_data() pair a name with the expected answer, and lookup() puts the same question to
 * contains(), systemLocation() and select().
 */
#include "serial/serialportlist.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QtTest>

class TestSerialPortList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void extrasFollowTheEnumeratedPorts();
    void lookup_data();
    void lookup();
};

void TestSerialPortList::init()
{
    qunsetenv(SerialPortList::ExtraPortsVariable);
    SerialPortList::clearNamedPorts();
}

void TestSerialPortList::cleanup()
{
    init();
}

void TestSerialPortList::extrasFollowTheEnumeratedPorts()
{
    QStringList enumerated;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        enumerated.append(info.portName());
    QCOMPARE(SerialPortList::names(), enumerated);

    SerialPortList::addNamedPort(QStringLiteral("/dev/pts/7"));
    SerialPortList::addNamedPort(QStringLiteral("/dev/pts/7"));
    // Empty and relative entries name no device; a path given twice is listed once.
    qputenv(SerialPortList::ExtraPortsVariable, "/dev/ttyV0::ttyRelative:/dev/pts/7:/dev/ttyV1");
    QCOMPARE(SerialPortList::names(),
             enumerated + QStringList({"/dev/pts/7", "/dev/ttyV0", "/dev/ttyV1"}));

    // With the named port gone, "/dev/pts/7" comes from the variable and moves behind
    // "/dev/ttyV0"; before, its earlier place in the list had won.
    SerialPortList::clearNamedPorts();
    QCOMPARE(SerialPortList::names(),
             enumerated + QStringList({"/dev/ttyV0", "/dev/pts/7", "/dev/ttyV1"}));
}

void TestSerialPortList::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("location");

    QTest::newRow("named path") << QStringLiteral("/dev/pts/7") << true
                                << QStringLiteral("/dev/pts/7");
    QTest::newRow("path from the environment")
        << QStringLiteral("/dev/ttyV0") << true << QStringLiteral("/dev/ttyV0");
    QTest::newRow("relative entry") << QStringLiteral("ttyRelative") << false << QString();
    QTest::newRow("unlisted path") << QStringLiteral("/dev/pts/8") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (!ports.isEmpty()) {
        QTest::newRow("enumerated name")
            << ports.first().portName() << true << ports.first().systemLocation();
        // An enumerated port is found by its short name, not by its path, whereas added ports are
        // found by the path itself.
        QTest::newRow("path of an enumerated port")
            << ports.first().systemLocation() << false << QString();
    }
}

void TestSerialPortList::lookup()
{
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QFETCH(QString, location);

    SerialPortList::addNamedPort(QStringLiteral("/dev/pts/7"));
    qputenv(SerialPortList::ExtraPortsVariable, "/dev/ttyV0:ttyRelative");

    QCOMPARE(SerialPortList::contains(name), listed);
    QCOMPARE(SerialPortList::systemLocation(name), location);

    QSerialPort port;
    // A name set beforehand shows that a refused select() leaves the port alone. A successful one
    // turns "/dev/pts/7" into "pts/7".
    port.setPortName(QStringLiteral("untouched"));
    QCOMPARE(SerialPortList::select(name, port), listed);
    // The port reports its device by the short name, the path without "/dev/".
    QCOMPARE(port.portName(), listed ? location.mid(5) : QStringLiteral("untouched"));
}

QTEST_GUILESS_MAIN(TestSerialPortList)
#include "tst_serialportlist.moc"
