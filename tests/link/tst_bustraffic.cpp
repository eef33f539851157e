// What the frames another master and its readers exchange are: requests, replies paired with
// their requests, exceptions, broadcasts, damaged frames and garbage; requests that never got
// an answer; the readings with key digits masked; the counts per address.

#include "link/bustraffic.h"
#include "link/rtuframe.h"

#include <QtTest>

namespace {

// Low byte of the CRC first, the order on the wire.
QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// "F 07 03 0010 0002": a frame with its CRC; "C ...": the same with a spoilt CRC; "G ...":
// garbage bytes as they are.
CutPiece pieceOf(const QString& text)
{
    CutPiece piece;
    // Skips the kind letter and the blank after it; the rest is hex whose blanks only group the
    // fields.
    const QByteArray bytes = QByteArray::fromHex(text.mid(2).toLatin1().replace(' ', ""));
    switch (text.at(0).toLatin1()) {
    case 'F':
        piece.kind = CutPiece::Kind::Frame;
        piece.bytes = withCrc(bytes);
        break;
    case 'C':
        piece.kind = CutPiece::Kind::BadCrc;
        piece.bytes = withCrc(bytes);
        // Flipping one bit of the last CRC byte is enough to spoil the check. Address and function
        // stay readable, which the tests need to see a damaged reply set against its request and
        // counted for its address.
        piece.bytes[piece.bytes.size() - 1] = char(piece.bytes.at(piece.bytes.size() - 1) ^ 1);
        break;
    default:
        piece.kind = CutPiece::Kind::Garbage;
        piece.bytes = bytes;
    }
    return piece;
}

// A command text written to reader 7's command buffer, as a piece text.
QString command(QByteArray text)
{
    // A register holds two bytes, so an odd text gets a zero byte: "ATI" becomes 41 54 49 00,
    // which is 2 registers and 4 bytes.
    if (text.size() % 2)
        text += '\0';
    // The register count takes four hex digits and the byte count two, as in the frame; without
    // the leading zeros the fields behind them would shift.
    return QStringLiteral("F 07 10 0000 %1 %2 %3")
        .arg(text.size() / 2, 4, 16, QLatin1Char('0'))
        .arg(text.size(), 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(text.toHex()));
}

// Records what BusTraffic reports, in the order of the calls. The tests create it before the
// BusTraffic that is given its address, so it is destroyed after it.
struct Frames : BusTraffic::Sink
{
    QList<BusFrame> frames;
    QList<qint64> unansweredIds;

    void frame(const BusFrame& frame) override { frames << frame; }
    void unanswered(qint64 request) override { unansweredIds << request; }

    // "request", "reply<0" (the id of its request), ...
    QStringList kinds() const
    {
        QStringList out;
        // A request id below 0 means that the frame belongs to no request; then the kind stands
        // alone, as in "reply".
        for (const BusFrame& f : frames) {
            QString kind = BusTraffic::kindKey(f.kind);
            if (f.request >= 0)
                kind += QLatin1Char('<') + QString::number(f.request);
            out << kind;
        }
        return out;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<qint64>)

class tst_BusTraffic : public QObject
{
    Q_OBJECT

private slots:
    void framesAreTold_data();
    void framesAreTold();
    void framesAreRead_data();
    void framesAreRead();
    void framesAreCounted();
};

// Ids count the pieces from 0, garbage and damaged frames included, so the number after "<" is the
// position of the request in the row's list. The last column holds the ids of requests without an
// answer, in the order they are reported.
void tst_BusTraffic::framesAreTold_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QList<qint64>>("unanswered"); // after the listening ended

    QTest::newRow("request and reply") << QStringList{"F 07 03 0010 0002", "F 07 03 04 00010002"}
                                       << QStringList{"request", "reply<0"} << QList<qint64>{};
    QTest::newRow("exception") << QStringList{"F 07 03 0010 0002", "F 07 83 02"}
                               << QStringList{"request", "exception<0"} << QList<qint64>{};
    // One request can be open at a time: the second gives up the first, and the reply goes to id
    // 1.
    QTest::newRow("a reply that never came")
        << QStringList{"F 07 03 0010 0002", "F 07 03 0010 0002", "F 07 03 04 00010002"}
        << QStringList{"request", "request", "reply<1"} << QList<qint64>{0};
    QTest::newRow("the last request is left unanswered")
        << QStringList{"F 07 03 0010 0002"} << QStringList{"request"} << QList<qint64>{0};
    // The broadcast closes request 0 although it expects no reply itself. With nothing open, the
    // first 07 06 frame is a request, and the same bytes after it are its confirmation.
    QTest::newRow("broadcast gives up the open request")
        << QStringList{"F 07 04 0000 0001", "F 00 06 007E 0000", "F 07 06 007E 0000",
                       "F 07 06 007E 0000"}
        << QStringList{"request", "broadcast", "request", "reply<2"} << QList<qint64>{0};
    // A single write and its confirmation are the same bytes: what came before tells.
    QTest::newRow("single writes one after another")
        << QStringList{"F 07 06 007E 0000", "F 07 06 007E 0000", "F 07 06 007E 0000"}
        << QStringList{"request", "reply<0", "request"} << QList<qint64>{2};
    // The byte count 4 fits the length of the frame, which marks it as a reply even without a
    // request before it.
    QTest::newRow("a reply nobody asked for")
        << QStringList{"F 07 03 04 00010002"} << QStringList{"reply"} << QList<qint64>{};
    // The open request is for address 7, so the frame from 8 stays unpaired and the later reply
    // still finds request 0.
    QTest::newRow("a reply from another address leaves the request open")
        << QStringList{"F 07 03 0010 0002", "F 08 03 04 00010002", "F 07 03 04 00010002"}
        << QStringList{"request", "reply", "reply<0"} << QList<qint64>{};
    // The damaged frame is set against request 0 but does not answer it. Request 0 is reported
    // unanswered and the good reply belongs to request 2.
    QTest::newRow("a damaged reply, then the master asks again")
        << QStringList{"F 07 03 0010 0002", "C 07 03 04 00010002", "F 07 03 0010 0002",
                       "F 07 03 04 00010002"}
        << QStringList{"request", "crc-error<0", "request", "reply<2"} << QList<qint64>{0};
    QTest::newRow("garbage between request and reply")
        << QStringList{"F 07 03 0010 0002", "G FF 00", "F 07 03 04 00010002"}
        << QStringList{"request", "garbage", "reply<0"} << QList<qint64>{};
    // The confirmation repeats only first register and count: "ATI" with its fill byte takes 2
    // registers from 0.
    QTest::newRow("write of registers and its confirmation")
        << QStringList{command("ATI"), "F 07 10 0000 0002"} << QStringList{"request", "reply<0"}
        << QList<qint64>{};
}

void tst_BusTraffic::framesAreTold()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, kinds);
    QFETCH(QList<qint64>, unanswered);
    Frames sink;
    BusTraffic traffic(&sink);
    for (const QString& piece : pieces)
        traffic.take(pieceOf(piece));
    // Must come before the comparisons: a request still open at the end is reported only here.
    traffic.finish();
    QCOMPARE(sink.kinds(), kinds);
    QCOMPARE(sink.unansweredIds, unanswered);
    // Ids have to run without gaps, because the expected "<" numbers are list positions.
    for (int i = 0; i < sink.frames.size(); ++i)
        QCOMPARE(sink.frames.at(i).id, qint64(i));
}

// Only the last piece's text is compared; the pieces before it supply the request that a reply is
// read against.
void tst_BusTraffic::framesAreRead_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("text"); // of the last frame

    QTest::newRow("another master's read")
        << QStringList{"F 07 03 0010 0002"} << "Address 7 · Read holding registers 16–17";
    // A reply carries no register numbers. 16–17 comes from the request: 0x0010 is 16, and the
    // count is 2.
    QTest::newRow("its reply, read against the request")
        << QStringList{"F 07 03 0010 0002", "F 07 03 04 00010002"}
        << "Address 7 · Read holding registers 16–17: 4 bytes \"\\x00\\x01\\x00\\x02\"";
    // Five characters and the fill byte make 3 registers, 0–2. The fill byte is not part of the
    // text shown.
    QTest::newRow("a command through the tunnel")
        << QStringList{command("AT+G?")} << "Address 7 · Write registers 0–2: \"AT+G?\"";
    // The 12 characters after "AT+KA" become 12 asterisks, one for one. The range still follows
    // the real length: 17 characters and a fill byte are 9 registers, 0–8.
    QTest::newRow("a key command is masked")
        << QStringList{command("AT+KA1A2B3C4D5E6F")}
        << "Address 7 · Write registers 0–8: \"AT+KA************\"";
    // "=123" turns into four asterisks while the line ends and the OK stay readable. The 12 bytes
    // (0C) are counted before masking.
    QTest::newRow("a key in the reply text is masked")
        << QStringList{"F 07 03 0000 0006",
                       "F 07 03 0C " + QString::fromLatin1(QByteArray("+A=123\r\nOK\r\n").toHex())}
        << "Address 7 · Read holding registers 0–5: 12 bytes \"+A****\\r\\nOK\\r\\n\"";
    // 0x83 is function 3 with the top bit set, and the byte after it is the exception code.
    QTest::newRow("exception")
        << QStringList{"F 07 03 0010 0002", "F 07 83 02"}
        << "Address 7 · Read holding registers: exception 2 (illegal data address)";
    QTest::newRow("function 23") << QStringList{"F 07 17 0000 0002 0010 0001 02 1234"}
                                 << "Address 7 · Read/write registers: read 0–1, write 16";
    // The reply returns only what was read, so the text names the request's read range 0–1 and
    // leaves out the written register 16.
    QTest::newRow("function 23 reply")
        << QStringList{"F 07 17 0000 0002 0010 0001 02 1234", "F 07 17 04 41424344"}
        << "Address 7 · Read/write registers 0–1: 4 bytes \"ABCD\"";
    // 0x0013 is 19 and 0x000A is 10 coils, so the last one is 19 + 10 - 1 = 28.
    QTest::newRow("coils") << QStringList{"F 07 0F 0013 000A 02 CD01"}
                           << "Address 7 · Write coils 19–28";
    QTest::newRow("damaged") << QStringList{"C 07 03 0010 0002"}
                             << "CRC error: Address 7 · Read holding registers 16–17";
    QTest::newRow("garbage") << QStringList{"G FF 00 41"} << "No frame: \"\\xff\\x00A\"";
}

void tst_BusTraffic::framesAreRead()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, text);
    Frames sink;
    BusTraffic traffic(&sink);
    for (const QString& piece : pieces)
        traffic.take(pieceOf(piece));
    // The text is made from the frame alone, so whatever it needs from the request must already be
    // stored in the frame when the sink gets it.
    QCOMPARE(BusTraffic::text(sink.frames.last()), text);
}

// Eight pieces give 7 frames: the damaged one counts, the garbage does not and adds its 3 bytes
// instead. The exception answers address 7's second request but is no reply there. The damaged
// reply leaves address 8's request unanswered.
void tst_BusTraffic::framesAreCounted()
{
    Frames sink;
    BusTraffic traffic(&sink);
    for (const char* piece :
         {"F 07 03 0010 0002", "F 07 03 04 00010002", "F 07 03 0010 0002", "F 07 83 02",
          "F 08 04 0000 0001", "C 08 04 02 0001", "G FF FF 00", "F 00 06 007E 0000"})
        traffic.take(pieceOf(QString::fromLatin1(piece)));
    traffic.finish();
    const BusCounts& counts = traffic.counts();
    QCOMPARE(counts.frames, 7);
    QCOMPARE(counts.crcErrors, 1);
    QCOMPARE(counts.garbageBytes, 3);
    QCOMPARE(counts.broadcasts, 1);
    const AddressCounts seven = counts.addresses.value(7);
    QCOMPARE(seven.requests, 2);
    QCOMPARE(seven.replies, 1);
    QCOMPARE(seven.exceptions, 1);
    QCOMPARE(seven.unanswered, 0);
    const AddressCounts eight = counts.addresses.value(8);
    QCOMPARE(eight.requests, 1);
    QCOMPARE(eight.crcErrors, 1);
    QCOMPARE(eight.unanswered, 1);
}

QTEST_GUILESS_MAIN(tst_BusTraffic)
#include "tst_bustraffic.moc"
