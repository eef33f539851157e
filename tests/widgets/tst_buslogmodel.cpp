// The bus monitor's rows: what a row shows for each kind of piece, the quiet before a frame,
// requests that never got a reply, and Clear between a request and its reply.

#include "link/bustraffic.h"
#include "link/rtuframe.h"
#include "widgets/buslogmodel.h"

#include <QtTest>

namespace {

QByteArray withCrc(const QByteArray& hex)
{
    // Modbus RTU sends the CRC low byte first, so a CRC of 0x1234 would be appended as 34 12.
    const QByteArray bytes = QByteArray::fromHex(hex);
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// `traffic` is given the address of `model`, so it is declared after it: members are built top
// down and destroyed bottom up, which keeps the model alive for as long as something points to it.
struct Listener
{
    BusLogModel model;
    BusTraffic traffic{&model};
    qint64 us = 0;

    // A piece heard `gapUs` after the last one, taking 1 ms.
    void hear(CutPiece::Kind kind, const QByteArray& bytes, qint64 gapUs = 5000)
    {
        CutPiece piece;
        piece.kind = kind;
        piece.bytes = bytes;
        // The gap runs from the end of the last piece to the start of this one. Gaps of 12'300 and
        // then 2'500 put the first piece at 12'300 to 13'300 and the second at 15'800 to 16'800.
        piece.firstUs = us + gapUs;
        piece.lastUs = piece.firstUs + 1000;
        us = piece.lastUs;
        traffic.take(piece);
    }
    void frame(const QByteArray& hex, qint64 gapUs = 5000)
    {
        hear(CutPiece::Kind::Frame, withCrc(hex), gapUs);
    }

    QString text(int row, int column) const { return model.index(row, column).data().toString(); }
};

} // namespace

class tst_BusLogModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsTellWhatWasHeard();
    void clearBetweenRequestAndReply();
};

void tst_BusLogModel::rowsTellWhatWasHeard()
{
    Listener l;
    // Maps the microsecond clock to milliseconds by integer division: the first frame starts at
    // 12'300 µs, so msecs(0) must be the base plus 12.
    l.model.listeningStarted([](qint64 us) { return 1'700'000'000'000 + us / 1000; });
    l.frame("070300100002", 12'300);
    l.frame("0703040001002A", 2'500);
    l.hear(CutPiece::Kind::Garbage, QByteArray::fromHex("FF00"));
    QByteArray damaged = withCrc("070400000001");
    // Index 7 is the second CRC byte, after six bytes of frame and the first CRC byte. Flipping
    // one bit there spoils the checksum and leaves the request itself intact.
    damaged[7] = char(damaged.at(7) ^ 1);
    l.hear(CutPiece::Kind::BadCrc, damaged);
    l.frame("000600050001");
    // A gap of 40 µs is 0.04 ms and shows as "0.0". The request for address 7 that follows is what
    // proves this one unanswered.
    l.frame("090400000001", 40);
    l.frame("070400000001");
    // No later piece follows the last request, so finish() has to settle it as "request, no
    // reply"; an open request reads just "request", as the next test shows.
    l.traffic.finish();

    QCOMPARE(l.model.rowCount(), 7);
    const QStringList kinds = {"request",          "reply",     "garbage",
                               "CRC error",        "broadcast", "request, no reply",
                               "request, no reply"};
    const QStringList gaps = {"12.3", "2.5", "5.0", "5.0", "5.0", "0.0", "5.0"};
    for (int row = 0; row < 7; ++row) {
        QCOMPARE(l.text(row, BusLogModel::KindColumn), kinds.at(row));
        QCOMPARE(l.text(row, BusLogModel::GapColumn), gaps.at(row));
    }
    QCOMPARE(l.text(0, BusLogModel::DecodedColumn),
             QStringLiteral("Address 7 · Read holding registers 16–17"));
    QCOMPARE(
        l.text(1, BusLogModel::DecodedColumn),
        QStringLiteral("Address 7 · Read holding registers 16–17: 4 bytes \"\\x00\\x01\\x00*\""));
    QVERIFY(l.text(2, BusLogModel::DecodedColumn).startsWith("No frame: "));
    QVERIFY(l.text(3, BusLogModel::DecodedColumn).startsWith("CRC error: "));
    QCOMPARE(l.text(2, BusLogModel::BytesColumn), QStringLiteral("FF 00"));
    QCOMPARE(l.model.msecs(0), 1'700'000'000'000 + 12);
    // Trouble stands out; plain traffic does not.
    const auto red = [&l](int row) {
        // Only the presence of a foreground colour is tested, not which colour it is.
        return l.model.index(row, BusLogModel::KindColumn).data(Qt::ForegroundRole).isValid();
    };
    QVERIFY(!red(0) && !red(1) && red(2) && red(3) && !red(4) && red(5) && red(6));
}

void tst_BusLogModel::clearBetweenRequestAndReply()
{
    Listener l;
    l.frame("070300100002");
    l.model.clear();
    QCOMPARE(l.model.rowCount(), 0);
    // The reply's request is gone: it is read on its own.
    l.frame("0703040001002A");
    QCOMPARE(l.model.rowCount(), 1);
    QCOMPARE(l.text(0, BusLogModel::KindColumn), QStringLiteral("reply"));
    QVERIFY(l.text(0, BusLogModel::DecodedColumn).startsWith("Address 7 · Read holding registers"));
    // A request cleared before it was found unanswered leaves the rows alone.
    l.frame("090400000001");
    l.model.clear();
    l.hear(CutPiece::Kind::Garbage, QByteArray::fromHex("FF"));
    // This request is what shows that address 9 never answered, but that row was cleared. Row 0
    // now holds the garbage and must not be relabelled "request, no reply".
    l.frame("070400000001");
    QCOMPARE(l.model.rowCount(), 2);
    QCOMPARE(l.text(0, BusLogModel::KindColumn), QStringLiteral("garbage"));
    QCOMPARE(l.text(1, BusLogModel::KindColumn), QStringLiteral("request"));
    QCOMPARE(l.text(1, BusLogModel::DecodedColumn),
             QStringLiteral("Address 7 · Read input registers 0"));
}

QTEST_MAIN(tst_BusLogModel)
#include "tst_buslogmodel.moc"
