// How a listen-only port's bytes are cut into frames: by the length rules and the CRC alone
// (as on a pseudo-terminal), helped by the line's silences where they can be seen, with noise
// and damaged frames kept as pieces of their own.

#include "link/busframecutter.h"
#include "link/rtuframe.h"

#include <QtTest>

namespace {

// The CRC goes out low byte first, as Modbus RTU sends it: a CRC of 0xB43C is appended as 3C B4.
// Swapping the two bytes would make each frame built here a damaged one.
QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

QByteArray frame(const char* digits)
{
    return withCrc(hex(digits));
}

// Only the last CRC byte is changed, and XOR with a value other than zero is sure to change it.
// Length, address and function stay right, so the result is a damaged frame and not garbage.
QByteArray badCrc(const char* digits)
{
    QByteArray f = frame(digits);
    f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x5A);
    return f;
}

QString kindLetter(CutPiece::Kind kind)
{
    switch (kind) {
    case CutPiece::Kind::Frame:
        return QStringLiteral("F");
    case CutPiece::Kind::BadCrc:
        return QStringLiteral("C");
    case CutPiece::Kind::Garbage:
        return QStringLiteral("G");
    }
    return QString();
}

// Joins kind and bytes of the pieces into one text such as "F:0703... G:ff00", so a single
// comparison covers number, order, kinds and contents. No pieces give an empty text, which the
// rows write as QString().
QString shown(const QVector<CutPiece>& pieces)
{
    QStringList out;
    for (const CutPiece& piece : pieces)
        out << kindLetter(piece.kind) + QLatin1Char(':') + QString::fromLatin1(piece.bytes.toHex());
    return out.join(QLatin1Char(' '));
}

// Must build the same form as shown(), lower-case hex included, since the two are compared as
// text.
QString piece(const char* kind, const QByteArray& bytes)
{
    return QString::fromLatin1(kind) + QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
}

// 8 bytes with the CRC; the reply below has 3 + 4 + 2 = 9. The left() and mid() positions in the
// tests count on these lengths.
const QByteArray request = frame("07 03 0010 0002");
const QByteArray reply = frame("07 03 04 0102 0304");

} // namespace

// A test data column is stored by its meta-type, so the list type has to be declared before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(QList<QByteArray>)

class tst_BusFrameCutter : public QObject
{
    Q_OBJECT

private slots:
    void cuts_data();
    void cuts();
    void piecesKeepTheirTimes();
    void theStartOfAFrameOutwaitsAShortQuiet();
    void silenceFollowsTheLineSpeed();
};

// A row gives the reads in order, the pieces expected once they are all fed, and the further
// pieces that only the flush brings out. An empty last column means that nothing was left waiting.
void tst_BusFrameCutter::cuts_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<bool>("silences"); // the line was quiet between the reads
    QTest::addColumn<QString>("beforeFlush");
    QTest::addColumn<QString>("afterFlush");

    const QString req = piece("F", request);
    const QString rep = piece("F", reply);
    QTest::newRow("two frames in one read")
        << QList<QByteArray>{request + reply} << false << req + ' ' + rep << QString();
    // The reads hold 3, 2, 4 and 8 bytes. The third ends the request and brings the reply's first
    // byte, so a read's end must not be taken for a frame's end.
    QTest::newRow("a frame split across reads")
        << QList<QByteArray>{request.left(3), request.mid(3, 2), request.mid(5) + reply.left(1),
                             reply.mid(1)}
        << false << req + ' ' + rep << QString();
    QTest::newRow("noise before a frame") << QList<QByteArray>{hex("FF 00") + request} << false
                                          << piece("G", hex("FF00")) + ' ' + req << QString();
    QTest::newRow("a damaged frame between two")
        << QList<QByteArray>{request + badCrc("07 03 04 0102 0304") + request} << false
        << req + ' ' + piece("C", badCrc("07 03 04 0102 0304")) + ' ' + req << QString();
    // The extra byte follows the first data byte. The byte count still says 4, so the reply's
    // length rule covers 9 of the 10 bytes; the whole run is expected as one garbage piece, unlike
    // the damaged frame above, whose length fits.
    const QByteArray noisy = reply.left(4) + char(0xFF) + reply.mid(4);
    QTest::newRow("a noise byte inside a reply")
        << QList<QByteArray>{request + noisy + request} << false
        << req + ' ' + piece("G", noisy) + ' ' + req << QString();
    QTest::newRow("exception") << QList<QByteArray>{request + frame("07 83 02")} << false
                               << req + ' ' + piece("F", frame("07 83 02")) << QString();
    QTest::newRow("broadcast") << QList<QByteArray>{frame("00 06 007E 0000")} << false
                               << piece("F", frame("00 06 007E 0000")) << QString();
    // The reply plus the broadcast's first byte passes the CRC check as a request would.
    QTest::newRow("a reply followed by a broadcast")
        << QList<QByteArray>{frame("07 03 02 0007") + frame("00 06 007E 0000")} << false
        << piece("F", frame("07 03 02 0007")) + ' ' + piece("F", frame("00 06 007E 0000"))
        << QString();
    // 7 + 6 + 2 = 15 bytes. The first read stops just before the byte count and the second holds
    // nothing else, so the length is unknown until the second read.
    const QByteArray command = frame("5F 10 0000 0003 06 41542B473F00");
    QTest::newRow("a write of registers in pieces")
        << QList<QByteArray>{command.left(6), command.mid(6, 1), command.mid(7)} << false
        << piece("F", command) << QString();
    // 0x17 is function 23. Its request has the byte count at the eleventh byte (11 + 2 + 2 = 15
    // bytes), its reply at the third (3 + 2 + 2 = 7 bytes).
    QTest::newRow("function 23 and its reply")
        << QList<QByteArray>{frame("07 17 0000 0001 0010 0001 02 1234") + frame("07 17 02 ABCD")}
        << false
        << piece("F", frame("07 17 0000 0001 0010 0001 02 1234")) + ' ' +
               piece("F", frame("07 17 02 ABCD"))
        << QString();
    QTest::newRow("the start of a frame waits until the line is quiet")
        << QList<QByteArray>{request.left(6)} << false << QString() << piece("G", request.left(6));
    QTest::newRow("a function without a length rule, ended by the next frame")
        << QList<QByteArray>{frame("07 2B 0E 01 00") + request} << false
        << piece("F", frame("07 2B 0E 01 00")) + ' ' + req << QString();
    // The second read comes 5000 µs after the first, more than the 1750 µs limit, so the frame is
    // cut before the flush. The lone FF has nothing after it and stays until then.
    QTest::newRow("a function without a length rule, ended by silence")
        << QList<QByteArray>{frame("07 2B 0E 01 00"), hex("FF")} << true
        << piece("F", frame("07 2B 0E 01 00")) << piece("G", hex("FF"));
    QTest::newRow("silence ends noise that announces a long frame")
        << QList<QByteArray>{hex("01 02"), request} << true << piece("G", hex("0102")) + ' ' + req
        << QString();
    // Taken as a reply, 01 02 followed by the request's 07 announces 3 + 7 + 2 = 12 bytes, but
    // only 10 arrive. Without a visible silence the good request therefore has to wait too.
    QTest::newRow("without silence such noise waits for the quiet line")
        << QList<QByteArray>{hex("01 02"), request} << false << QString()
        << piece("G", hex("0102")) + ' ' + req;
    // An adapter hands a long frame on in bursts: a pause between them is no frame's end.
    QTest::newRow("a pause inside a frame does not cut it")
        << QList<QByteArray>{command.left(8), command.mid(8)} << true << piece("F", command)
        << QString();
    QTest::newRow("a reply cut short, then the next request")
        << QList<QByteArray>{reply.left(6), request} << true
        << piece("G", reply.left(6)) + ' ' + req << QString();
    // 0xF8 is 248, above 247, the highest address a Modbus device can have. A matching CRC does
    // not make these bytes a frame.
    QTest::newRow("a reserved address is no frame")
        << QList<QByteArray>{frame("F8 03 0010 0002")} << false << QString()
        << piece("G", frame("F8 03 0010 0002"));
    // Feeding gives out 256 of the 600 bytes, the size of the longest RTU frame. The other 344
    // come with the flush as 256 + 88.
    QTest::newRow("an endless stream of noise is cut to frame-sized pieces")
        << QList<QByteArray>{QByteArray(600, char(0xFF))} << false
        << piece("G", QByteArray(256, char(0xFF)))
        << piece("G", QByteArray(256, char(0xFF))) + ' ' + piece("G", QByteArray(88, char(0xFF)));
}

void tst_BusFrameCutter::cuts()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(bool, silences);
    QFETCH(QString, beforeFlush);
    QFETCH(QString, afterFlush);

    // 1750 µs is the silence limit; 0 turns the use of silences off, so that only length rules and
    // CRC decide.
    BusFrameCutter cutter(silences ? 1750 : 0);
    QVector<CutPiece> pieces;
    qint64 us = 0;
    for (const QByteArray& bytes : reads) {
        cutter.feed(bytes, us, &pieces);
        // Longer than the limit above, so in rows with silences each boundary between reads counts
        // as quiet.
        us += 5000;
    }
    QCOMPARE(shown(pieces), beforeFlush);
    // Emptied so that the second comparison sees the flush's pieces alone.
    pieces.clear();
    cutter.flush(&pieces);
    QCOMPARE(shown(pieces), afterFlush);
    QVERIFY(!cutter.hasWaitingBytes());
}

// A byte has the time of the read that brought it. The read at 250 ends the request and starts the
// reply, so 250 is the last time of one piece and the first of the other.
void tst_BusFrameCutter::piecesKeepTheirTimes()
{
    BusFrameCutter cutter;
    QVector<CutPiece> pieces;
    cutter.feed(request.left(3), 100, &pieces);
    cutter.feed(request.mid(3) + reply.left(2), 250, &pieces);
    cutter.feed(reply.mid(2), 900, &pieces);
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces.at(0).firstUs, 100);
    QCOMPARE(pieces.at(0).lastUs, 250);
    QCOMPARE(pieces.at(1).firstUs, 250);
    QCOMPARE(pieces.at(1).lastUs, 900);
}

void tst_BusFrameCutter::theStartOfAFrameOutwaitsAShortQuiet()
{
    BusFrameCutter cutter;
    QVector<CutPiece> pieces;
    cutter.feed(request + hex("FF") + request.left(5), 0, &pieces);
    // With true, the flush keeps bytes that may still become a frame. The FF before them is held
    // back as well and comes out only when the request behind it is complete.
    cutter.flush(&pieces, true);
    // The whole frame is cut, the start of the next one waits for the rest.
    QCOMPARE(shown(pieces), piece("F", request));
    pieces.clear();
    cutter.feed(request.mid(5), 100000, &pieces);
    QCOMPARE(shown(pieces), piece("G", hex("FF")) + ' ' + piece("F", request));
    // Six bytes of a request again, but this time the flush is called without the flag and gives
    // the unfinished start up as garbage.
    cutter.feed(request.left(6), 200000, &pieces);
    cutter.flush(&pieces);
    QCOMPARE(pieces.last().kind, CutPiece::Kind::Garbage);
}

// The silence is 3.5 characters, rounded up to whole microseconds: 3.5 * 10 / 9600 s gives 3646,
// 3.5 * 11 / 19200 s gives 2006. At 115200 that would be about 304, and the fixed 1750 is used
// instead. An unknown speed of 0 gives 0, which means no silences.
void tst_BusFrameCutter::silenceFollowsTheLineSpeed()
{
    QCOMPARE(BusFrameCutter::silenceFor(9600, 10), 3646);
    QCOMPARE(BusFrameCutter::silenceFor(19200, 11), 2006);
    QCOMPARE(BusFrameCutter::silenceFor(115200, 10), 1750);
    QCOMPARE(BusFrameCutter::silenceFor(0, 10), 0);
}

QTEST_GUILESS_MAIN(tst_BusFrameCutter)
#include "tst_busframecutter.moc"
