/*
 * Checks how serial line parameters travel from a settings store or a hash into a QSerialPort. The
 * fromSettings and fromHash tables cover the reading alone, together with what the store holds
 * afterwards; parametersReachThePort covers the applying; the last two tests run the whole set-up,
 * on names that must be refused and on a pseudo-terminal that was listed first. The tests share
 * one QSettings store, chosen by the names set in initTestCase(), and init() empties it before
 * each data row, so no row sees what another one stored.
 */
#include "../support/ptymaster.h"
#include "../support/settingsstore.h"
#include "serial/qcomport.h"
#include "serial/serialportlist.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QtTest>

// Both types are columns of the data tables, and QTest needs a metatype for a type that goes
// through addColumn() and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(ComPortParameters)

char* toString(const ComPortParameters& p)
{
    // QCOMPARE picks this overload up to print both sets when they differ. The enums are cast
    // because they are shown as their numbers, the same ones the store holds.
    return QTest::toString(QStringLiteral("%1 baud, %2 bits, parity %3, flow %4, stop %5")
                               .arg(p.baudRate)
                               .arg(int(p.dataBits))
                               .arg(int(p.parity))
                               .arg(int(p.flowControl))
                               .arg(int(p.stopBits)));
}

namespace {

// The keys are written out in full instead of being joined from the prefix, so they also pin the
// exact spelling that the code under test has to use.
const QString prefix = QStringLiteral("RS485");
const QString baud = QStringLiteral("RS485/Baud");
const QString parity = QStringLiteral("RS485/Parity");
const QString bits = QStringLiteral("RS485/Bits");
const QString flow = QStringLiteral("RS485/FlowCtrl");
const QString stop = QStringLiteral("RS485/StopBits");
// Lives in the same group but is no line parameter: the default set leaves it alone, and reading a
// hash ignores it.
const QString address = QStringLiteral("RS485/Address");

// Inside this function parity is the argument and hides the key constant of the same name. The
// order is baud, data bits, parity, flow control, stop bits, which differs from the order of the
// keys above.
ComPortParameters params(quint32 baudRate, QSerialPort::DataBits dataBits,
                         QSerialPort::Parity parity, QSerialPort::FlowControl flowControl,
                         QSerialPort::StopBits stopBits)
{
    return ComPortParameters{baudRate, dataBits, parity, flowControl, stopBits};
}

// Relies on the default member values of the struct. They have to agree with defaultStore(),
// because the empty store row expects both from a single call.
const ComPortParameters defaults;

// The whole default set as the store holds it after defaultComSettings().
Store defaultStore(const QString& group = prefix)
{
    // The numbers are QSerialPort's own enum values: parity 0 is none, flow control 0 is none,
    // stop bits 1 is one stop bit.
    return Store{{group + "/Baud", 115200},
                 {group + "/Parity", 0},
                 {group + "/Bits", 8},
                 {group + "/FlowCtrl", 0},
                 {group + "/StopBits", 1}};
}

void fillStore(const QVariantMap& values)
{
    // The object ends with the function, and its destructor hands pending changes to the permanent
    // storage.
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

} // namespace

class TestQComPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsOverwriteAllButTheAddress();
    void fromSettings_data();
    void fromSettings();
    void fromHash_data();
    void fromHash();
    void parametersReachThePort_data();
    void parametersReachThePort();
    void unknownPortTouchesNothing_data();
    void unknownPortTouchesNothing();
    void listedDevicePathOpens_data();
    void listedDevicePathOpens();

private:
    // Kept open but not given to SerialPortList, so its slave path names a device that exists and
    // yet is not listed. It is a member because the data function hands out the path before the
    // test uses it, and the slave goes away when the master is closed.
    PtyMaster unlistedPty;
};

void TestQComPort::initTestCase()
{
    // A QSettings built without arguments finds its store through these two names. They must be
    // set before the first init(), which clears whatever store they lead to.
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_qcomport"));
}

void TestQComPort::init()
{
    QSettings().clear();
}

void TestQComPort::defaultsOverwriteAllButTheAddress()
{
    // Data bits and flow control are absent here on purpose: the default set has to add missing
    // keys as well as overwrite 9600, 3 and 2. Only the address 7 comes through unchanged.
    fillStore({{address, 7}, {baud, 9600}, {parity, 3}, {stop, 2}});
    {
        // The braces end the QSettings object before the store is looked at, so that nothing is
        // still pending in it.
        QSettings settings;
        QComPort::defaultComSettings(settings, prefix);
    }
    Store expected = defaultStore();
    expected.insert(address, 7);
    QCOMPARE(storeContents(), expected);
}

void TestQComPort::fromSettings_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<ComPortParameters>("expected");
    QTest::addColumn<Store>("storeAfter");

    Store withAddress = defaultStore();
    withAddress.insert(address, 9);
    // Parity 3, data bits 7 and stop bits 2 are valid, yet none of them survives: without a baud
    // rate the stored line values are not used at all. The address is kept.
    QTest::newRow("no baud: the whole default set replaces what was stored")
        << prefix << QVariantMap{{address, 9}, {parity, 3}, {bits, 7}, {stop, 2}} << defaults
        << withAddress;
    QTest::newRow("empty baud text counts as missing")
        << prefix << QVariantMap{{baud, QString()}, {parity, 2}, {flow, 1}} << defaults
        << defaultStore();
    QTest::newRow("empty store") << prefix << QVariantMap{} << defaults << defaultStore();

    // With a baud rate present the repair goes value by value. Data bits 9 lies above 8, parity 1
    // falls in the gap between none (0) and even (2), flow control 3 lies above software control
    // (2), and stop bits 0 below one (1).
    QTest::newRow("invalid values replaced and written back")
        << prefix << QVariantMap{{baud, 9600}, {bits, 9}, {parity, 1}, {flow, 3}, {stop, 0}}
        << params(9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 9600}, {bits, 8}, {parity, 0}, {flow, 0}, {stop, 1}};
    // 300 baud is kept as it is, while each other value lies one step outside its range: 5 to 8
    // data bits, parity up to 5, flow control from 0, stop bits up to 3.
    QTest::newRow("just outside the ranges")
        << prefix << QVariantMap{{baud, 300}, {bits, 4}, {parity, 6}, {flow, -1}, {stop, 4}}
        << params(300, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 300}, {bits, 8}, {parity, 0}, {flow, 0}, {stop, 1}};
    // Only the bad key is written back. Data bits, flow control and stop bits are missing, so they
    // read as defaults, but the store does not gain them.
    QTest::newRow("negative parity") << prefix << QVariantMap{{baud, 4800}, {parity, -2}}
                                     << params(4800, QSerialPort::Data8, QSerialPort::NoParity,
                                               QSerialPort::NoFlowControl, QSerialPort::OneStop)
                                     << Store{{baud, 4800}, {parity, 0}};
    QTest::newRow("data bits that are no number")
        << prefix << QVariantMap{{baud, 9600}, {bits, "seven"}}
        << params(9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 9600}, {bits, 8}};

    // Valid values, including missing keys that fall back, are never written.
    QTest::newRow("lower ends of the ranges")
        << prefix << QVariantMap{{baud, 1200}, {bits, 5}, {parity, 0}, {flow, 0}, {stop, 1}}
        << params(1200, QSerialPort::Data5, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 1200}, {bits, 5}, {parity, 0}, {flow, 0}, {stop, 1}};
    // 921600 is the highest rate these rows accept. Parity 5 is mark and stop bits 3 is one and a
    // half, the last valid value of each enum.
    QTest::newRow("upper ends of the ranges")
        << prefix << QVariantMap{{baud, 921600}, {bits, 8}, {parity, 5}, {flow, 2}, {stop, 3}}
        << params(921600, QSerialPort::Data8, QSerialPort::MarkParity, QSerialPort::SoftwareControl,
                  QSerialPort::OneAndHalfStop)
        << Store{{baud, 921600}, {bits, 8}, {parity, 5}, {flow, 2}, {stop, 3}};
    QTest::newRow("space parity kept, missing keys not written")
        << prefix << QVariantMap{{baud, 19200}, {parity, 4}}
        << params(19200, QSerialPort::Data8, QSerialPort::SpaceParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 19200}, {parity, 4}};
    // The stop bits value is a code, not a count: 1 is one, 2 is two and 3 is one and a half.
    QTest::newRow("stop bits 3 are one and a half")
        << prefix << QVariantMap{{baud, 115200u}, {stop, 3}}
        << params(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneAndHalfStop)
        << Store{{baud, 115200}, {stop, 3}};
    // A text-based settings file gives numbers back as strings, so "2" has to read as even parity
    // and "1" as hardware flow control, with no repair.
    QTest::newRow("values stored as text")
        << prefix
        << QVariantMap{{baud, "57600"}, {bits, "7"}, {parity, "2"}, {flow, "1"}, {stop, "2"}}
        << params(57600, QSerialPort::Data7, QSerialPort::EvenParity, QSerialPort::HardwareControl,
                  QSerialPort::TwoStop)
        << Store{{baud, 57600}, {bits, 7}, {parity, 2}, {flow, 1}, {stop, 2}};
    // The rate is checked against a range, not against a list of usual rates, so 250000 passes
    // unchanged.
    QTest::newRow("baud off the standard list")
        << prefix << QVariantMap{{baud, 250000u}}
        << params(250000, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 250000}};
    // A junk baud rate must not stop every start: it reads as the default, like a missing one.
    QTest::newRow("baud text that is no number reads as the default")
        << prefix << QVariantMap{{baud, "fast"}}
        << params(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 115200}};
    // The key is present, so this is not the case of a missing baud rate: only the rate is
    // replaced, and no other default is written.
    QTest::newRow("baud 0 reads as the default")
        << prefix << QVariantMap{{baud, 0}}
        << params(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 115200}};
    // A rate the line cannot keep would send nothing and look like a mute reader.
    QTest::newRow("baud 1 reads as the default")
        << prefix << QVariantMap{{baud, 1}, {parity, 2}}
        << params(115200, QSerialPort::Data8, QSerialPort::EvenParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 115200}, {parity, 2}};
    // Given as text, so the range has to be checked after the conversion; it is a proper number,
    // just far above 921600.
    QTest::newRow("baud 4000000 reads as the default")
        << prefix << QVariantMap{{baud, "4000000"}}
        << params(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop)
        << Store{{baud, 115200}};

    // The COM2 group holds no baud rate, so it gets its own full default set, although RS485 has
    // one. The two RS485 keys must come out as they went in, which makes seven keys in the
    // expected store.
    Store otherGroup = defaultStore(QStringLiteral("COM2"));
    otherGroup.insert(parity, 3);
    otherGroup.insert(baud, 9600);
    QTest::newRow("another prefix reads and writes only its own group")
        << QStringLiteral("COM2") << QVariantMap{{baud, 9600}, {parity, 3}} << defaults
        << otherGroup;
}

void TestQComPort::fromSettings()
{
    QFETCH(QString, group);
    QFETCH(QVariantMap, stored);
    QFETCH(ComPortParameters, expected);
    QFETCH(Store, storeAfter);

    fillStore(stored);
    {
        QSettings settings;
        // The returned set and the store are compared separately, since the values can be right
        // while the repair is missing or writes too much.
        QCOMPARE(QComPort::parametersFromSettings(settings, group), expected);
    }
    QCOMPARE(storeContents(), storeAfter);
}

void TestQComPort::fromHash_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QVariantHash>("set");
    QTest::addColumn<ComPortParameters>("expected");

    QTest::newRow("empty set") << prefix << QVariantHash{} << defaults;
    // Unlike the store, a set without a baud rate keeps its other values.
    QTest::newRow("odd parity without baud")
        << prefix << QVariantHash{{parity, 3}}
        << params(115200, QSerialPort::Data8, QSerialPort::OddParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop);
    // The same input as in the store table, with the same result: both sources obey the same
    // ranges.
    QTest::newRow("invalid values replaced")
        << prefix << QVariantHash{{baud, 9600}, {bits, 9}, {parity, 1}, {flow, 3}, {stop, 0}}
        << params(9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneStop);
    QTest::newRow("mark parity, one and a half stop bits")
        << prefix << QVariantHash{{baud, 38400u}, {parity, 5}, {stop, 3}}
        << params(38400, QSerialPort::Data8, QSerialPort::MarkParity, QSerialPort::NoFlowControl,
                  QSerialPort::OneAndHalfStop);
    QTest::newRow("space parity") << prefix << QVariantHash{{parity, 4}}
                                  << params(115200, QSerialPort::Data8, QSerialPort::SpaceParity,
                                            QSerialPort::NoFlowControl, QSerialPort::OneStop);
    // Missing data bits read as 8 here, and the address key in the set changes nothing.
    QTest::newRow("the dialog's set: address and no data bits")
        << prefix << QVariantHash{{address, 5}, {baud, 57600u}, {parity, 2}, {stop, 2}, {flow, 0}}
        << params(57600, QSerialPort::Data8, QSerialPort::EvenParity, QSerialPort::NoFlowControl,
                  QSerialPort::TwoStop);
    QTest::newRow("values as text")
        << prefix
        << QVariantHash{{baud, "4800"}, {bits, "6"}, {parity, "3"}, {flow, "2"}, {stop, "2"}}
        << params(4800, QSerialPort::Data6, QSerialPort::OddParity, QSerialPort::SoftwareControl,
                  QSerialPort::TwoStop);
    // The baud rate is there, but under RS485, so reading with COM2 finds an empty set.
    QTest::newRow("keys under another prefix are not seen")
        << QStringLiteral("COM2") << QVariantHash{{baud, 9600}, {parity, 2}} << defaults;
}

void TestQComPort::fromHash()
{
    QFETCH(QString, group);
    QFETCH(QVariantHash, set);
    QFETCH(ComPortParameters, expected);

    QCOMPARE(QComPort::parametersFromHash(set, group), expected);
    // Reading a hash must leave the store alone, even in the rows where values were replaced. It
    // is empty here because init() has just cleared it.
    QCOMPARE(storeContents(), Store{});
}

void TestQComPort::parametersReachThePort_data()
{
    QTest::addColumn<ComPortParameters>("parameters");

    QTest::newRow("defaults") << defaults;
    // Each value differs from its default, so a setter that was left out would show as an
    // unchanged default.
    QTest::newRow("everything changed")
        << params(57600, QSerialPort::Data7, QSerialPort::OddParity, QSerialPort::HardwareControl,
                  QSerialPort::TwoStop);
    // The port stays closed in this test, so no driver gets the chance to refuse an unusual
    // combination like this one.
    QTest::newRow("one and a half stop bits")
        << params(2400, QSerialPort::Data5, QSerialPort::MarkParity, QSerialPort::SoftwareControl,
                  QSerialPort::OneAndHalfStop);
}

// A closed port keeps what it is given and applies it when it opens.
void TestQComPort::parametersReachThePort()
{
    QFETCH(ComPortParameters, parameters);

    QSerialPort port;
    QComPort::applyParameters(parameters, port);
    // QSerialPort holds a rate for each direction; checking both catches a call that sets only one
    // of them.
    QCOMPARE(port.baudRate(QSerialPort::Input), qint32(parameters.baudRate));
    QCOMPARE(port.baudRate(QSerialPort::Output), qint32(parameters.baudRate));
    QCOMPARE(port.dataBits(), parameters.dataBits);
    QCOMPARE(port.parity(), parameters.parity);
    QCOMPARE(port.flowControl(), parameters.flowControl);
    QCOMPARE(port.stopBits(), parameters.stopBits);
}

void TestQComPort::unknownPortTouchesNothing_data()
{
    QTest::addColumn<QString>("portName");

    QTest::newRow("empty name") << QString();
    QTest::newRow("no such port") << QStringLiteral("ttyNoSuchPort");
    // This device exists on the system, but being there is not enough: a name has to be in the
    // port list.
    QTest::newRow("device path of an existing device") << QStringLiteral("/dev/ptmx");
    QTest::newRow("pseudo-terminal nobody listed") << unlistedPty.slavePath();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // These two rows need a port that the system enumerates. On a machine without one they are
    // left out, and the rows above still run.
    if (!ports.isEmpty()) {
        const QSerialPortInfo& listed = ports.first();
        // An enumerated port goes by its short name, such as ttyS0; its full path is not accepted
        // in place of that.
        QTest::newRow("device path of a listed port") << listed.systemLocation();
        // Lower case is the fallback for a name already in capitals: ttyS0 becomes TTYS0, while
        // COM1 becomes com1. Plain upper-casing would leave COM1 unchanged and the row would test
        // a listed name.
        const QString otherCase = listed.portName().toUpper() != listed.portName()
                                      ? listed.portName().toUpper()
                                      : listed.portName().toLower();
        QTest::newRow("listed name in another letter case") << otherCase;
    }
}

void TestQComPort::unknownPortTouchesNothing()
{
    QFETCH(QString, portName);

    // A store without a baud rate would get the default set if set-up went that far.
    fillStore({{parity, 1}});
    const Store before = storeContents();

    QSerialPort port;
    // These marks differ both from the defaults and from the 9600 baud and odd parity in the hash
    // below, so a write to the port from either source would show.
    port.setPortName(QStringLiteral("untouched"));
    port.setBaudRate(1200);
    port.setParity(QSerialPort::EvenParity);

    {
        QSettings settings;
        QVERIFY(!QComPort::setupComPortFromSettings(portName, settings, prefix, port));
    }
    // The values in this hash are valid, so the refusal can only come from the name.
    QVERIFY(!QComPort::setupComPortFromHash(portName, QVariantHash{{baud, 9600}, {parity, 3}},
                                            prefix, port));
    QCOMPARE(storeContents(), before);
    QVERIFY(!port.isOpen());
    QCOMPARE(port.portName(), QStringLiteral("untouched"));
    QCOMPARE(port.baudRate(), 1200);
    QCOMPARE(port.parity(), QSerialPort::EvenParity);
    // A failed open() would leave an error code, so this shows that opening was not even tried.
    QCOMPARE(port.error(), QSerialPort::NoError);
}

void TestQComPort::listedDevicePathOpens_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::addColumn<bool>("byEnvironment");

    QTest::newRow("settings, named on the command line") << true << false;
    QTest::newRow("settings, listed in the environment") << true << true;
    QTest::newRow("hash, named on the command line") << false << false;
}

// A pseudo-terminal stands in for a port the system does not enumerate: once listed, it is set
// up like any other, store repair included.
void TestQComPort::listedDevicePathOpens()
{
    QFETCH(bool, fromSettings);
    QFETCH(bool, byEnvironment);

    PtyMaster pty;
    QVERIFY(pty.isValid());
    // The named ports outlive a single test, so the row starts by dropping any that are left over.
    SerialPortList::clearNamedPorts();
    // The variable holds several paths joined by a colon. The pseudo-terminal comes second, so
    // that taking only the first entry would fail the row.
    if (byEnvironment)
        qputenv(SerialPortList::ExtraPortsVariable, ("/dev/null:" + pty.slavePath()).toLocal8Bit());
    else
        SerialPortList::addNamedPort(pty.slavePath());
    // Runs on every way out, including the early return of a failed QVERIFY, so that neither the
    // variable nor the named port reaches the next row.
    const auto unlist = qScopeGuard([] {
        qunsetenv(SerialPortList::ExtraPortsVariable);
        SerialPortList::clearNamedPorts();
    });

    // A mix of good and bad: 9600 and space parity (4) must be kept, while data bits 9, flow
    // control 3 and stop bits 0 must become 8, 0 and 1.
    const QVariantMap stored{{baud, 9600}, {bits, 9}, {parity, 4}, {flow, 3}, {stop, 0}};
    // Declared after pty, so it is destroyed and closed before the master side goes away.
    QSerialPort port;
    if (fromSettings) {
        fillStore(stored);
        QSettings settings;
        QVERIFY2(QComPort::setupComPortFromSettings(pty.slavePath(), settings, prefix, port),
                 qPrintable(port.errorString()));
    } else {
        QVERIFY2(QComPort::setupComPortFromHash(
                     pty.slavePath(), QVariantHash(stored.begin(), stored.end()), prefix, port),
                 qPrintable(port.errorString()));
    }
    QVERIFY(port.isOpen());
    QCOMPARE(port.baudRate(), 9600);
    QCOMPARE(port.dataBits(), QSerialPort::Data8);
    QCOMPARE(port.parity(), QSerialPort::SpaceParity);
    QCOMPARE(port.flowControl(), QSerialPort::NoFlowControl);
    QCOMPARE(port.stopBits(), QSerialPort::OneStop);
    if (fromSettings) {
        // Shows that the repaired values are written back during a full set-up too, not only when
        // the parameters are read alone.
        QCOMPARE(storeContents(),
                 (Store{{baud, 9600}, {bits, 8}, {parity, 4}, {flow, 0}, {stop, 1}}));
    } else {
        QCOMPARE(storeContents(), Store{});
    }
}

// No widget is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestQComPort)
#include "tst_qcomport.moc"
