/*
 * Tests a serial link from two sides: command-line options on their way into the settings store,
 * and framed messages crossing a pseudo-terminal whose master end plays the device. A frame is the
 * start byte 0x7E, the payload length, the address, the payload and a checksum, the low byte of
 * the sum of what precedes it. The link tests open through openLink(), then move raw bytes at the
 * master and compare them with the link's queue, signals and return values. init() empties the
 * store before each test, because several tests depend on its exact contents.
 */
#include "../support/ptymaster.h"
#include "../support/settingsstore.h"
#include "serial/serialportlist.h"
#include "serial/uartcommunicator.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Lets a Store travel in a QVariant, which the data table of process_data() needs for its last
// column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Store)

namespace {

// Gives the tests the link's port to check what reached it.
class PtyLink : public UARTCommunicator
{
public:
    // Relies on the port being a QObject child of the link. The pointer outlives close() and a new
    // open(), which openFromStore() makes use of.
    QSerialPort* port() const { return findChild<QSerialPort*>(); }
};

// Must stay non-empty: with an empty set, open() would take the line parameters from the store
// instead.
const QVariantHash lineSettings{{QStringLiteral("RS485/Baud"), 115200}};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    // Appending one char at a time keeps zero bytes, at which a C string would end. Values above
    // 127, such as 0x8C, keep their bit pattern through the cast.
    for (int value : values)
        result.append(char(value));
    return result;
}

QString describe(const UARTMessage& message)
{
    // The address is written in decimal and the payload in hex, so address 126 with the single
    // byte 0x7E reads "126:7e".
    return QStringLiteral("%1:%2")
        .arg(message.first)
        .arg(QString::fromLatin1(message.second.toHex()));
}

// A parser with the serial options declared, fed `args` as if given after the program name.
struct Parser
{
    QCommandLineParser parser;

    // parse() takes the first entry as the program name, hence the "prog" in front. Unlike
    // process(), it returns on an error instead of ending the program. qFail() then marks the test
    // as failed but does not leave the test function, so the lines after the constructor still
    // run.
    explicit Parser(const QStringList& args)
    {
        UARTCommunicator::app_addParserOptions(parser);
        if (!parser.parse(QStringList{QStringLiteral("prog")} + args))
            QTest::qFail(qPrintable(parser.errorText()), __FILE__, __LINE__);
    }
};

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

    void sendFrames_data();
    void sendFrames();
    void sendRefusals();
    void receive_data();
    void receive();
    void emptyQueueGivesAddress255();
    void portNameAndProperties();
    void openFromStore();
    void closeKeepsQueueAndDropsPartialFrame();
    void waitReturnsWithMessage();
    void waitWithoutTraffic();
    void lostDeviceDisconnects();
    void destructionIsSilent();

private:
    bool openLink(PtyLink& link, const PtyMaster& pty, const QVariantHash& cfg = lineSettings);
};

void TestUARTCommunicator::initTestCase()
{
    // These names decide where a default-constructed QSettings keeps its values. They have to be
    // set before init() first clears the store, so that the clearing hits a store belonging to the
    // tests.
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_uartcommunicator"));
}

void TestUARTCommunicator::init()
{
    // Runs before each data row too. process() compares the whole store, so a key left by the
    // previous row would make the next one fail.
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
    // Each search starts where the last match ended, so an option that is present but listed
    // earlier than expected counts as missing.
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
    // app_parserOptionsSet() asks whether an option was given, not whether its value is usable;
    // values are judged in app_processParserOptions().
    QTest::newRow("invalid value still counts") << QStringList{"-s", "7"} << true;
}

void TestUARTCommunicator::optionsSet()
{
    QFETCH(QStringList, args);
    QFETCH(bool, expected);

    Parser p(args);
    QCOMPARE(UARTCommunicator::app_parserOptionsSet(p.parser), expected);
}

// The store column is the complete expected content, not just the key under test. Store{} in a
// refused row therefore also says that nothing was written.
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

    // Hex is accepted with either case of the prefix and of the digits, and the number is stored
    // rather than the text: 0x1F is 1 * 16 + 15 = 31.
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
    // An address takes one byte in the frame, so 255 is the last one accepted; 256 and its hex
    // form 0x100 are both refused. The message repeats the text as the user typed it.
    QTest::newRow("address 256") << QStringList{"-a", "256"} << false << "Invalid address 256"
                                 << Store{};
    QTest::newRow("address -1") << QStringList{"--address=-1"} << false << "Invalid address -1"
                                << Store{};
    QTest::newRow("address 0x100")
        << QStringList{"-a", "0x100"} << false << "Invalid address 0x100" << Store{};
    QTest::newRow("address 0x alone")
        << QStringList{"-a", "0x"} << false << "Invalid address 0x" << Store{};
    // Without the prefix the text is read as decimal, where F is not a digit.
    QTest::newRow("address 1F without 0x")
        << QStringList{"-a", "1F"} << false << "Invalid address 1F" << Store{};
    QTest::newRow("address empty")
        << QStringList{"-a", ""} << false << "Invalid address " << Store{};

    // The word is matched without regard to case and stored as the number of the
    // QSerialPort::Parity value: 0 for none, 2 for even, 3 for odd. openFromStore() shows the way
    // back from 2 to EvenParity.
    QTest::newRow("parity EVEN") << QStringList{"-p", "EVEN"} << true << untouched
                                 << Store{{parity, 2}};
    QTest::newRow("parity Even") << QStringList{"--parity", "Even"} << true << untouched
                                 << Store{{parity, 2}};
    QTest::newRow("parity Odd") << QStringList{"-p", "Odd"} << true << untouched
                                << Store{{parity, 3}};
    QTest::newRow("parity none") << QStringList{"-p", "none"} << true << untouched
                                 << Store{{parity, 0}};
    // The whole word is required; a first letter is not enough.
    QTest::newRow("parity e") << QStringList{"-p", "e"} << false << "Invalid parity value e"
                              << Store{};
    QTest::newRow("parity reported in lower case")
        << QStringList{"-p", "MARK"} << false << "Invalid parity value mark" << Store{};

    // A rate is taken when the serial dialog lists it or the reader can be set to it; any other
    // would open a line that sends nothing.
    const auto badBaud = [](const QString& text) {
        return QStringLiteral("Invalid baudrate %1 (accepted rates: 300, 600, 1200 to 256000, "
                              "460800, 921600)")
            .arg(text);
    };
    // Zero is kept as it is, although it is neither a listed rate nor within 1200 to 256000.
    QTest::newRow("baud 0, the default")
        << QStringList{"-b", "0"} << true << untouched << Store{{baud, 0}};
    QTest::newRow("baud 9600") << QStringList{"-b", "9600"} << true << untouched
                               << Store{{baud, 9600}};
    QTest::newRow("baud 300, slowest in the list")
        << QStringList{"-b", "300"} << true << untouched << Store{{baud, 300}};
    QTest::newRow("baud 921600, fastest in the list")
        << QStringList{"-b", "921600"} << true << untouched << Store{{baud, 921600}};
    // 250000 is not among the rates named singly in the message, but it lies between 1200 and
    // 256000, which is enough.
    QTest::newRow("baud off the list, in the reader's range")
        << QStringList{"--baud", "250000"} << true << untouched << Store{{baud, 250000}};
    QTest::newRow("baud 1") << QStringList{"-b", "1"} << false << badBaud("1") << Store{};
    // This row and the next sit one step outside the range, so 1200 and 256000 themselves still
    // belong to it.
    QTest::newRow("baud 1199, below the reader's range")
        << QStringList{"-b", "1199"} << false << badBaud("1199") << Store{};
    QTest::newRow("baud 256001, above the reader's range")
        << QStringList{"-b", "256001"} << false << badBaud("256001") << Store{};
    QTest::newRow("baud 4000000") << QStringList{"--baud", "4000000"} << false << badBaud("4000000")
                                  << Store{};
    // Text that cannot be read as a decimal number gets the short message. The one listing the
    // rates is for numbers that were read but not accepted.
    QTest::newRow("baud with letters")
        << QStringList{"-b", "96OO"} << false << "Invalid baudrate 96OO" << Store{};
    QTest::newRow("baud hexadecimal")
        << QStringList{"-b", "0x2580"} << false << "Invalid baudrate 0x2580" << Store{};
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds, so it
    // counts as unreadable rather than as a rate out of range.
    QTest::newRow("baud too large")
        << QStringList{"-b", "4294967296"} << false << "Invalid baudrate 4294967296" << Store{};

    // The stored number is that of QSerialPort::StopBits, where one and a half has the value 3.
    // The user's text and the stored number therefore differ here, and a typed "3" is refused
    // further down.
    QTest::newRow("stop 1.5") << QStringList{"-s", "1.5"} << true << untouched << Store{{stop, 3}};
    QTest::newRow("stop 2") << QStringList{"--stop", "2"} << true << untouched << Store{{stop, 2}};
    QTest::newRow("stop 1") << QStringList{"-s", "1"} << true << untouched << Store{{stop, 1}};
    // The text is compared, not its numeric value, so "1.50" does not pass for "1.5".
    QTest::newRow("stop 1.50") << QStringList{"-s", "1.50"} << false
                               << "Invalid stop bits value 1.50" << Store{};
    QTest::newRow("stop 3") << QStringList{"-s", "3"} << false << "Invalid stop bits value 3"
                            << Store{};

    QTest::newRow("all four") << QStringList{"-s", "2", "-b", "57600", "-p", "even", "-a", "0x5f"}
                              << true << untouched
                              << Store{{address, 0x5f}, {parity, 2}, {baud, 57600}, {stop, 2}};
    // Each value is stored as soon as it is accepted, and a later failure does not take it back. A
    // caller that gets false may find the store partly changed.
    QTest::newRow("valid address, invalid parity: address already stored")
        << QStringList{"-a", "5", "-p", "x"} << false << "Invalid parity value x"
        << Store{{address, 5}};
    // Handled in the fixed order address, parity, baud, stop, whatever the order given.
    QTest::newRow("invalid stop bits given first")
        << QStringList{"-s", "9", "-b", "9600", "-p", "odd", "-a", "7"} << false
        << "Invalid stop bits value 9" << Store{{address, 7}, {parity, 3}, {baud, 9600}};
    // The address comes first in the processing order, so neither 9600 nor the odd parity reaches
    // the store, though both are valid.
    QTest::newRow("invalid address: later options not examined")
        << QStringList{"-b", "9600", "-p", "odd", "-a", "300"} << false << "Invalid address 300"
        << Store{};
    // Parity is handled before baud and its 0 is stored; the valid stop bits come after baud and
    // are never reached.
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
        // QSettings writes out pending changes when it is destroyed. The inner block makes that
        // happen before the options are processed.
        QSettings settings;
        settings.setValue(QStringLiteral("RS485/Baud"), 19200);
        settings.setValue(QStringLiteral("RS485/Parity"), 2);
        settings.setValue(QStringLiteral("RS485/Address"), 9);
    }

    // 0x10 replaces the stored 9 with 16. The baud rate stays 19200, so the default of 115200
    // named in the help is not written for an option that was left out.
    Parser p({"-a", "0x10"});
    QString errorText;
    QVERIFY(UARTCommunicator::app_processParserOptions(p.parser, errorText));
    QCOMPARE(storeContents(),
             (Store{{"RS485/Address", 16}, {"RS485/Baud", 19200}, {"RS485/Parity", 2}}));
}

// Reports failure through its result because QVERIFY can only be used in a function returning
// void, and would leave just that function. Callers wrap the call in QVERIFY so that the test
// itself stops. Calling it again for the same terminal is fine, as a path named twice is listed
// once.
bool TestUARTCommunicator::openLink(PtyLink& link, const PtyMaster& pty, const QVariantHash& cfg)
{
    if (!pty.isValid()) {
        qWarning("no pseudo-terminal: %s", strerror(errno));
        return false;
    }
    // The system never enumerates a pseudo-terminal; a user names it on the command line.
    SerialPortList::addNamedPort(pty.slavePath());
    if (!link.open(pty.slavePath(), cfg)) {
        qWarning() << "cannot open" << pty.slavePath() << link.port()->errorString();
        return false;
    }
    return true;
}

void TestUARTCommunicator::sendFrames_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // The checksum adds up everything before it, start byte included: 0x7E + 3 + 5 + 1 + 2 + 3 =
    // 140, which is 0x8C.
    QTest::newRow("three bytes to 5")
        << 5 << bytes({0x01, 0x02, 0x03}) << bytes({0x7E, 0x03, 0x05, 0x01, 0x02, 0x03, 0x8C});
    QTest::newRow("empty payload to 0") << 0 << QByteArray() << bytes({0x7E, 0x00, 0x00, 0x7E});
    // There is no escaping, so a receiver has to go by the length byte and not look for the next
    // 0x7E. The sum 126 + 1 + 126 + 126 = 379 is cut to one byte: 379 - 256 = 123, or 0x7B.
    QTest::newRow("start bytes inside are sent as they are")
        << 0x7E << bytes({0x7E}) << bytes({0x7E, 0x01, 0x7E, 0x7E, 0x7B});
    // 255 is the most the length byte can state. The sum is 65422, and its remainder after
    // division by 256 is 142, or 0x8E.
    QTest::newRow("largest payload")
        << 0x10 << QByteArray(255, char(0xFF))
        << bytes({0x7E, 0xFF, 0x10}) + QByteArray(255, char(0xFF)) + bytes({0x8E});
}

// The same frame whichever way the message is handed over.
void TestUARTCommunicator::sendFrames()
{
    QFETCH(int, address);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));
    // send() takes no address and uses the target; setting it to the row's address makes the third
    // frame equal to the first two.
    link.setTarget(uint8_t(address));

    QVERIFY(link.sendto(uint8_t(address), payload));
    QCOMPARE(pty.read(frame.size()), frame);
    QVERIFY(link.sendto(UARTMessage(uint8_t(address), payload)));
    QCOMPARE(pty.read(frame.size()), frame);
    QVERIFY(link.send(payload));
    QCOMPARE(pty.read(frame.size()), frame);
}

void TestUARTCommunicator::sendRefusals()
{
    PtyMaster pty;
    PtyLink link;
    const QByteArray payload = bytes({0x01});
    // Nothing has been opened yet, and each of the three ways to send has to refuse.
    QVERIFY(!link.sendto(1, payload));
    QVERIFY(!link.sendto(UARTMessage(1, payload)));
    QVERIFY(!link.send(payload));

    QVERIFY(openLink(link, pty));
    // The length byte cannot say 256: nothing at all goes out, the next frame comes first.
    QVERIFY(!link.sendto(1, QByteArray(256, 'x')));
    QVERIFY(!link.sendto(UARTMessage(1, QByteArray(1000, 'x'))));
    QVERIFY(link.sendto(2, payload));
    const QByteArray next = bytes({0x7E, 0x01, 0x02, 0x01, 0x82});
    // Asks for one byte more than the frame has, so that a stray byte after it would show up as
    // well as one before it.
    QCOMPARE(pty.read(next.size() + 1, 200), next);
}

// Each entry of arrivals is written separately, and the entry of queuedAfterEach at the same index
// is the queue length expected once it has been read. Both lists must therefore have the same
// length. The messages column holds what get() then returns, oldest first.
void TestUARTCommunicator::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QList<int>>("queuedAfterEach");
    QTest::addColumn<QStringList>("messages");

    const QByteArray frame = bytes({0x7E, 0x03, 0x05, 0x01, 0x02, 0x03, 0x8C});
    const QByteArray empty = bytes({0x7E, 0x00, 0x00, 0x7E});
    const QByteArray second = bytes({0x7E, 0x02, 0x09, 0xAA, 0xBB, 0xEE});
    // Ends in 0x8D where the sum gives 0x8C.
    const QByteArray offByOne = bytes({0x7E, 0x03, 0x05, 0x01, 0x02, 0x03, 0x8D});
    // A broken frame whose payload looks like a frame of its own.
    const QByteArray brokenWrapper = bytes({0x7E, 0x04, 0x01, 0x7E, 0x00, 0x00, 0x7E, 0x00});

    QTest::newRow("one frame") << QList<QByteArray>{frame} << QList<int>{1}
                               << QStringList{"5:010203"};
    QTest::newRow("empty payload")
        << QList<QByteArray>{empty} << QList<int>{1} << QStringList{"0:"};
    QTest::newRow("junk before a frame") << QList<QByteArray>{bytes({0x11, 0x22}) + frame}
                                         << QList<int>{1} << QStringList{"5:010203"};
    QTest::newRow("junk alone, then a frame") << QList<QByteArray>{bytes({0x11, 0x22, 0x33}), frame}
                                              << QList<int>{0, 1} << QStringList{"5:010203"};
    // The first part ends after 0x7E, the length, the address and one payload byte. The link has
    // to keep these four bytes until the other three arrive.
    QTest::newRow("frame split inside the payload")
        << QList<QByteArray>{frame.left(4), frame.mid(4)} << QList<int>{0, 1}
        << QStringList{"5:010203"};
    // With the start byte alone, even the length is still unknown.
    QTest::newRow("frame split after the start byte")
        << QList<QByteArray>{frame.left(1), frame.mid(1)} << QList<int>{0, 1}
        << QStringList{"5:010203"};
    QTest::newRow("junk, then a frame split before its checksum")
        << QList<QByteArray>{bytes({0x42}) + frame.left(6), frame.mid(6)} << QList<int>{0, 1}
        << QStringList{"5:010203"};
    QTest::newRow("two frames in one arrival")
        << QList<QByteArray>{frame + second} << QList<int>{2} << QStringList{"5:010203", "9:aabb"};
    // A wrong checksum costs just the frame it belongs to; the bytes right after it are taken as
    // the start of the next one.
    QTest::newRow("checksum off by one, then a good frame")
        << QList<QByteArray>{offByOne + second} << QList<int>{1} << QStringList{"9:aabb"};
    // The payload 7E 00 00 7E would pass as an empty message to address 0. If the search for a
    // start byte resumed inside the broken frame, "0:" would be queued ahead of "9:aabb".
    QTest::newRow("a broken frame is skipped whole")
        << QList<QByteArray>{brokenWrapper + second} << QList<int>{1} << QStringList{"9:aabb"};
    // After the first 0x7E the bytes are told apart by position: length 1, address 0x7E = 126, one
    // payload byte 0x7E, then the checksum.
    QTest::newRow("start byte as address and payload")
        << QList<QByteArray>{bytes({0x7E, 0x01, 0x7E, 0x7E, 0x7B})} << QList<int>{1}
        << QStringList{"126:7e"};
}

void TestUARTCommunicator::receive()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QList<int>, queuedAfterEach);
    QFETCH(QStringList, messages);

    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));
    // The queue length each readyRead() finds shows one signal per message, as it is queued.
    QList<int> queuedAtSignal;
    connect(&link, &UARTCommunicator::readyRead, this,
            [&] { queuedAtSignal.append(link.queue()); });
    QSignalSpy portRead(link.port(), &QIODevice::readyRead);

    for (int i = 0; i < arrivals.size(); ++i) {
        // Waiting after each write keeps the arrivals apart. Two writes in a row could reach the
        // port as a single read, and the split-frame rows would then test nothing.
        QVERIFY(pty.write(arrivals.at(i)));
        // The link's handler is connected first, so it has run when the spy hears of the data.
        QVERIFY(portRead.wait(2000));
        QCOMPARE(link.queue(), queuedAfterEach.at(i));
    }

    // For two messages the expected list is 1, 2. A single signal after both were queued would
    // have recorded just a 2.
    QList<int> oneSignalEach;
    for (int i = 1; i <= messages.size(); ++i)
        oneSignalEach.append(i);
    QCOMPARE(queuedAtSignal, oneSignalEach);
    QCOMPARE(link.pending(), !messages.isEmpty());
    QStringList received;
    while (link.pending())
        received.append(describe(link.get()));
    QCOMPARE(received, messages);
}

void TestUARTCommunicator::emptyQueueGivesAddress255()
{
    UARTCommunicator link;
    QVERIFY(!link.pending());
    QCOMPARE(link.queue(), 0);
    // 255 is also an address that the options accept, so an empty message from it looks the same
    // as this result. Check pending() or queue() before get() to tell them apart.
    QCOMPARE(link.get(), UARTMessage(255, QByteArray()));

    // The message type also travels through the meta-object system.
    UARTMessage viaMetaObject(0, "x");
    // The variable starts with address 0 and payload "x", so the comparison below proves that the
    // call really wrote its result. The call returns false if the method cannot be invoked by name
    // or the return type does not match.
    QVERIFY(QMetaObject::invokeMethod(&link, "get", Q_RETURN_ARG(UARTMessage, viaMetaObject)));
    QCOMPARE(viaMetaObject, UARTMessage(255, QByteArray()));
}

void TestUARTCommunicator::portNameAndProperties()
{
    PtyMaster pty;
    PtyLink link;
    QCOMPARE(link.baud(), 115200);
    QVERIFY(link.setProperty("target", QVariant::fromValue(uint8_t(5))));
    QCOMPARE(link.property("target").toInt(), 5);
    // A target is set by now, but a closed link has no port name, so not even the address part
    // appears.
    QCOMPARE(link.portName(), QString());

    QVERIFY(openLink(link, pty));
    QVERIFY(link.isOpen());
    // QSerialPort names a device under /dev by its path below /dev.
    const QString shortName = pty.slavePath().mid(int(qstrlen("/dev/")));
    // For a slave at "/dev/pts/3" the name is "pts/3:5". The number is the current target, so
    // setTarget() changes the name without reopening.
    QCOMPARE(link.property("portName").toString(), shortName + ":5");
    link.setTarget(200);
    QCOMPARE(link.portName(), shortName + ":200");

    // The baud rate is the link's own value; writing it reaches an open port at once.
    QCOMPARE(link.port()->baudRate(), 115200);
    QVERIFY(link.setProperty("baud", 9600));
    QCOMPARE(link.baud(), 9600);
    QCOMPARE(link.port()->baudRate(), 9600);

    link.close();
    QVERIFY(!link.isOpen());
    QCOMPARE(link.portName(), QString());
    // On a closed link the new rate is held by the link alone; the port object still has the 9600
    // it was given while open.
    link.setBaud(19200);
    QCOMPARE(link.baud(), 19200);
    QCOMPARE(link.port()->baudRate(), 9600);
}

// An empty set means: take the parameters from the store, repairing it as needed.
void TestUARTCommunicator::openFromStore()
{
    {
        QSettings settings;
        settings.setValue("RS485/Baud", 9600u);
        settings.setValue("RS485/Parity", 2);
        settings.setValue("RS485/Bits", 7);
        settings.setValue("RS485/StopBits", 2);
        // 7 is no valid flow control value. open() has to fall back to none and also write 0 back
        // to the store, which is checked below, while the valid entries are used as they are.
        settings.setValue("RS485/FlowCtrl", 7);
    }
    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty, QVariantHash()));
    QSerialPort* port = link.port();
    QCOMPARE(port->baudRate(), 9600);
    QCOMPARE(port->parity(), QSerialPort::EvenParity);
    QCOMPARE(port->dataBits(), QSerialPort::Data7);
    QCOMPARE(port->stopBits(), QSerialPort::TwoStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
    QCOMPARE(QSettings().value("RS485/FlowCtrl").toInt(), 0);

    // A set that is not empty wins over the store.
    link.close();
    // This set has no "RS485/Bits". The 7 is still in the store but is not mixed in, so the port
    // ends up with eight data bits.
    QVERIFY(openLink(link, pty, {{"RS485/Baud", 57600}, {"RS485/Parity", 3}}));
    QCOMPARE(port->baudRate(), 57600);
    QCOMPARE(port->parity(), QSerialPort::OddParity);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
}

void TestUARTCommunicator::closeKeepsQueueAndDropsPartialFrame()
{
    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));
    QSignalSpy portRead(link.port(), &QIODevice::readyRead);
    QSignalSpy disconnected(&link, &UARTCommunicator::disconnected);

    const QByteArray frame = bytes({0x7E, 0x03, 0x05, 0x01, 0x02, 0x03, 0x8C});
    // One complete frame and the first four bytes of another arrive together. Only the first can
    // be queued; the rest waits inside the link.
    QVERIFY(pty.write(frame + frame.left(4)));
    QVERIFY(portRead.wait(2000));
    QCOMPARE(link.queue(), 1);

    link.close();
    // An ordinary close() gives one signal, where a lost device gives two, as
    // lostDeviceDisconnects() shows.
    QCOMPARE(disconnected.count(), 1);
    QVERIFY(!link.isOpen());
    QCOMPARE(link.queue(), 1);
    QVERIFY(!link.send(frame));

    // The tail of the cut frame no longer completes it.
    QVERIFY(openLink(link, pty));
    // The tail is 02 03 8C and holds no start byte, so it is discarded as junk. Had the first four
    // bytes survived the close, it would have completed them and the queue would hold 2.
    QVERIFY(pty.write(frame.mid(4)));
    QVERIFY(portRead.wait(2000));
    QCOMPARE(link.queue(), 1);

    link.drop();
    QCOMPARE(link.queue(), 0);
    // A whole frame is still recognised after the junk and after drop(), which shows that neither
    // leaves the receiver stuck.
    QVERIFY(pty.write(frame));
    QVERIFY(portRead.wait(2000));
    QCOMPARE(link.queue(), 1);
    QCOMPARE(disconnected.count(), 1);
}

void TestUARTCommunicator::waitReturnsWithMessage()
{
    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));
    const QByteArray frame = bytes({0x7E, 0x00, 0x03, 0x81});

    // Without a wait the event loop does not run, so nothing can have been received yet.
    QVERIFY(pty.write(frame));
    QVERIFY(!link.waitMessageReady(0));
    QVERIFY(link.waitMessageReady(5000));
    QCOMPARE(link.queue(), 1);
    // With a message queued, a wait of 0 succeeds at once.
    QVERIFY(link.waitMessageReady(0));

    // No time limit: only the message ends the wait.
    QVERIFY(pty.write(frame));
    // One message is already queued, yet the count is 2 right afterwards: the wait took in the new
    // data and did not return merely because the queue was not empty.
    QVERIFY(link.waitMessageReady(-1));
    QCOMPARE(link.queue(), 2);
    QCOMPARE(link.get(), UARTMessage(3, QByteArray()));
}

void TestUARTCommunicator::waitWithoutTraffic()
{
    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));

    QElapsedTimer elapsed;
    elapsed.start();
    // The 570 checked below is 95 % of the 600 ms from limit and grace together.
    QVERIFY(!link.waitMessageReady(100));
    // The limit is 100 ms plus a grace of 500 ms; coarse timers may fire up to 5 % early.
    QVERIFY2(elapsed.elapsed() >= 570, qPrintable(QString::number(elapsed.elapsed())));
}

// Closing the master hangs the slave up: the port's next read fails, and the link closes it.
void TestUARTCommunicator::lostDeviceDisconnects()
{
    PtyMaster pty;
    PtyLink link;
    QVERIFY(openLink(link, pty));
    QSignalSpy portRead(link.port(), &QIODevice::readyRead);
    QSignalSpy disconnected(&link, &UARTCommunicator::disconnected);
    // Puts a message in the queue before the device goes, so that the end of the test can show
    // that it survives the loss.
    QVERIFY(pty.write(bytes({0x7E, 0x00, 0x03, 0x81})));
    QVERIFY(portRead.wait(2000));

    pty.closeMaster();
    // The loss is noticed through the event loop, so the check is repeated while events are
    // processed instead of being made once.
    QTRY_VERIFY_WITH_TIMEOUT(!link.isOpen(), 5000);
    // One from the port's about-to-close notice, one from the error handler.
    QCOMPARE(disconnected.count(), 2);
    // Either error is accepted, and it has to be still readable after the link has closed the
    // port.
    QVERIFY(
        QList<QSerialPort::SerialPortError>({QSerialPort::ReadError, QSerialPort::ResourceError})
            .contains(link.port()->error()));
    QCOMPARE(link.portName(), QString());
    QCOMPARE(link.queue(), 1);
    QVERIFY(!link.send(QByteArray("x")));
}

void TestUARTCommunicator::destructionIsSilent()
{
    PtyMaster pty;
    // Created on the heap so that it can be deleted while the spy is still there to be asked.
    auto* link = new PtyLink;
    QVERIFY(openLink(*link, pty));
    QSignalSpy disconnected(link, &UARTCommunicator::disconnected);
    // The port is open at this point, and closing it would normally emit disconnected(). During
    // destruction it must not, since a slot called then would meet a link already partly torn
    // down.
    delete link;
    QCOMPARE(disconnected.count(), 0);
}

// Runs the tests under a QCoreApplication, which supplies the event loop the waits need without
// requiring a display.
QTEST_GUILESS_MAIN(TestUARTCommunicator)
#include "tst_uartcommunicator.moc"
