/*
 * Runs LineProbe::classify on canned byte strings and checks the list of settings that
 * ReaderFinder::sweep tries, all without a serial line. The classify rows take the one-register
 * read for address 95 as what was sent and vary only what came back. What is expected of a row is
 * a finding, whether the reader replied, and its exception code; these are separate because an
 * echo can come with or without a reply.
 */
#include "link/linediagnosis.h"
#include "link/lineprobe.h"
#include "link/readerfinder.h"
#include "link/rtuframe.h"
#include "serial/baudrates.h"

#include <QtTest>

namespace {

// Modbus RTU puts the low byte of the CRC first, unlike its register values, so the order of the
// two appends matters.
QByteArray withCrc(const QByteArray& bytes)
{
    QByteArray frame = bytes;
    const quint16 crc = modbusCrc16(bytes);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

// 5F is address 95. The answer holds function 04, a byte count of 2 and one register of zero; the
// refusal holds 84, which is 04 with the high bit set, and exception code 2.
const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
const QByteArray refusal = withCrc(QByteArray::fromHex("5F8402"));

} // namespace

// Lets a Finding be a data column, since QtTest stores and fetches column values by their
// metatype.
Q_DECLARE_METATYPE(LineProbe::Finding)

class tst_LineProbe : public QObject
{
    Q_OBJECT

private slots:
    void requestIsAReadOfTheReplySize()
    {
        QCOMPARE(LineProbe::request(95).toHex(), QByteArray("5f04000000013cb4"));
    }

    void classify_data()
    {
        const QByteArray sent = LineProbe::request(95);
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<LineProbe::Finding>("finding");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<int>("code");
        using F = LineProbe::Finding;
        QTest::newRow("nothing") << QByteArray() << F::Nothing << false << 0;
        QTest::newRow("answer") << answer << F::Answer << true << 0;
        QTest::newRow("noise, then the answer")
            << QByteArray::fromHex("FF00") + answer << F::Answer << true << 0;
        QTest::newRow("exception") << refusal << F::Exception << true << 2;
        QTest::newRow("bytes of no frame")
            << QByteArray::fromHex("F3E1807F00") << F::Garbage << false << 0;
        // Only the last CRC byte is replaced, so address, function and length still fit and the
        // checksum alone decides.
        QTest::newRow("answer with a bad CRC")
            << answer.left(answer.size() - 1) + '\x00' << F::Garbage << false << 0;
        QTest::newRow("answer from another address")
            << withCrc(QByteArray::fromHex("6004020000")) << F::Garbage << false << 0;
        QTest::newRow("echo alone") << sent << F::Echo << false << 0;
        // The finding stays Echo although a valid answer follows, and only replied tells this row
        // from the one before.
        QTest::newRow("echo, then the answer") << sent + answer << F::Echo << true << 0;
        QTest::newRow("part of the echo") << sent.left(5) << F::Garbage << false << 0;
    }

    void classify()
    {
        QFETCH(QByteArray, received);
        QFETCH(LineProbe::Finding, finding);
        QFETCH(bool, replied);
        QFETCH(int, code);
        const LineProbe::Result r = LineProbe::classify(LineProbe::request(95), 95, received);
        QCOMPARE(r.finding, finding);
        QCOMPARE(r.replied, replied);
        QCOMPARE(r.exceptionCode, code);
        // The result keeps all the bytes as they came, with leading noise and echo still in them.
        QCOMPARE(r.received, received);
        QVERIFY(!LineDiagnosis::explain(r).isEmpty());
    }

    // The common settings come first, every rate of the serial settings is tried with every
    // parity, and no setting twice.
    void sweepOrder()
    {
        const QList<ReaderFinder::LineSettings> sweep = ReaderFinder::sweep();
        QCOMPARE(sweep.size(), 17 * 3);
        QCOMPARE(ReaderFinder::describe(sweep.at(0)), QString("115200 8N1"));
        QCOMPARE(ReaderFinder::describe(sweep.at(1)), QString("115200 8E1"));
        QCOMPARE(ReaderFinder::describe(sweep.at(2)), QString("115200 8O1"));
        QCOMPARE(ReaderFinder::describe(sweep.at(3)), QString("9600 8N1"));
        // A rate takes three neighbouring entries, one for each parity, so a new rate starts at
        // every multiple of three: 6, 9 and 12 here, and 15 for the first of the remaining rates.
        QCOMPARE(sweep.at(6).baud, 19200);
        QCOMPARE(sweep.at(9).baud, 57600);
        QCOMPARE(sweep.at(12).baud, 38400);
        for (int i = 0; i < sweep.size(); ++i) {
            for (int j = i + 1; j < sweep.size(); ++j)
                QVERIFY(!(sweep.at(i) == sweep.at(j)));
        }
        // Every rate of the serial dialog's list, the rest from the fastest down.
        QSet<int> rates;
        for (const ReaderFinder::LineSettings& s : sweep)
            rates << s.baud;
        QSet<int> listed;
        for (unsigned rate : BaudRates::Standard)
            listed << int(rate);
        QCOMPARE(rates, listed);
        QCOMPARE(sweep.at(15).baud, 921600);
        QCOMPARE(sweep.last().baud, 300);
        // The slowest try still ends within a second.
        QVERIFY(ReaderFinder::waitMs(300) < 1000);
        QVERIFY(ReaderFinder::waitMs(115200) >= 30);
    }
};

QTEST_MAIN(tst_LineProbe)
#include "tst_lineprobe.moc"
