/*
 * Checks the serial frame format in both directions: building a frame from a number and a payload,
 * and cutting a byte stream back into messages. The expected bytes fix the layout as start byte
 * 0x7E, payload length, message number, payload and checksum. The rows of the data table go
 * through a splitter in pieces of varying size, and the messages taken out are compared as
 * "number:hex" strings.
 */
#include "serial/uartframe.h"

#include <QtTest>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Asks until takeMessage returns false, because one append can complete several frames.
QStringList drain(UARTFrameSplitter& splitter)
{
    QStringList messages;
    UARTMessage message;
    while (splitter.takeMessage(&message))
        messages << QStringLiteral("%1:%2")
                        .arg(message.first)
                        .arg(QString::fromLatin1(message.second.toHex()));
    return messages;
}

// What the splitter makes of `stream` when it arrives in pieces of `pieceSize` bytes.
QStringList splitInPieces(const QByteArray& stream, int pieceSize)
{
    UARTFrameSplitter splitter;
    QStringList messages;
    for (int i = 0; i < stream.size(); i += pieceSize) {
        splitter.append(stream.mid(i, pieceSize));
        messages << drain(splitter);
    }
    return messages;
}

} // namespace

class TestUARTFrame : public QObject
{
    Q_OBJECT

private slots:
    void buildsFrames();
    void split_data();
    void split();
    void clearDropsPartialFrame();
};

void TestUARTFrame::buildsFrames()
{
    // The checksum adds up the bytes before it, start byte included: 0x7E + 3 + 5 + 1 + 2 + 3 =
    // 0x8C.
    QCOMPARE(UARTFrame::build(5, bytes({1, 2, 3})), bytes({0x7E, 3, 5, 1, 2, 3, 0x8C}));
    QCOMPARE(UARTFrame::build(0, QByteArray()), bytes({0x7E, 0, 0, 0x7E}));
    const QByteArray longest = UARTFrame::build(0x7E, QByteArray(255, '\x7E'));
    // The length has one byte, so 255 is the longest payload; start, length, number and checksum
    // add 4.
    QCOMPARE(longest.size(), 259);
    QCOMPARE(uchar(longest.at(1)), uchar(255));
}

void TestUARTFrame::split_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("leftOver");

    const QByteArray frameA = UARTFrame::build(5, bytes({1, 2, 3}));
    const QByteArray frameB = UARTFrame::build(0x7E, bytes({0x7E}));
    QByteArray badA = frameA;
    badA[badA.size() - 1] = char(badA.at(badA.size() - 1) + 1);

    QTest::newRow("one frame") << frameA << QStringList{"5:010203"} << 0;
    QTest::newRow("junk before") << bytes({0x01, 0x02}) + frameA << QStringList{"5:010203"} << 0;
    QTest::newRow("two frames") << frameA + frameB << QStringList{"5:010203", "126:7e"} << 0;
    QTest::newRow("empty payload") << UARTFrame::build(0, {}) << QStringList{"0:"} << 0;
    // The start byte inside a bad frame is not taken for the start of the next one.
    QByteArray badWithStart = UARTFrame::build(1, bytes({0x7E, 0x00, 0x01, 0x7F}));
    // The payload 7E 00 01 7F is itself a complete frame, so a search resumed inside the bad frame
    // would wrongly report "1:".
    badWithStart[badWithStart.size() - 1] = char(badWithStart.at(badWithStart.size() - 1) ^ 1);
    QTest::newRow("bad checksum skipped whole")
        << badWithStart + frameA << QStringList{"5:010203"} << 0;
    QTest::newRow("bad then good") << badA + frameB << QStringList{"126:7e"} << 0;
    // This frame has 7 bytes; the 5 that arrived must stay buffered for the rest.
    QTest::newRow("incomplete frame waits") << frameA.left(5) << QStringList() << 5;
    QTest::newRow("lone start byte waits") << bytes({0x7E}) << QStringList() << 1;
    QTest::newRow("junk only") << bytes({0x00, 0x7D, 0xFF}) << QStringList() << 0;
}

// However the bytes arrive, the same messages come out.
void TestUARTFrame::split()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, messages);
    QFETCH(int, leftOver);

    // The largest piece is the whole stream, the smallest a single byte.
    for (int pieceSize = 1; pieceSize <= qMax(1, stream.size()); ++pieceSize)
        QCOMPARE(splitInPieces(stream, pieceSize), messages);

    UARTFrameSplitter splitter;
    splitter.append(stream);
    QCOMPARE(drain(splitter), messages);
    QCOMPARE(splitter.buffered(), leftOver);
}

void TestUARTFrame::clearDropsPartialFrame()
{
    const QByteArray frame = UARTFrame::build(9, bytes({0x41}));
    UARTFrameSplitter splitter;
    splitter.append(frame.left(3));
    splitter.clear();
    // The rest, 41 C9, holds no start byte, so it yields nothing unless the first three bytes
    // survived clear().
    splitter.append(frame.mid(3));
    QCOMPARE(drain(splitter), QStringList());
    splitter.append(frame);
    QCOMPARE(drain(splitter), QStringList{"9:41"});
}

QTEST_APPLESS_MAIN(TestUARTFrame)
#include "tst_uartframe.moc"
