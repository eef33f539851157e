/*
 * Checks the text that LogExport writes from the two log models, as tab-separated lines and as
 * CSV. Tests fill a TrafficLogModel through append, or a WireLogModel through a WireAssembler,
 * export into memory and compare the bytes with literal strings or with the model's own text
 * methods. The frame builders work out real CRCs, so that the rows can be read as Modbus RTU
 * frames. Several tests turn the key display on first, because the exported text must keep key
 * digits masked whatever the view shows.
 */
#include "widgets/logexport.h"

#include "link/rtuframe.h"
#include "widgets/logstorage.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include <QBuffer>
#include <QModbusPdu>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Accepts the first `room` bytes, then refuses every write, like a full disk.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room) : room(room) { open(QIODevice::WriteOnly); }

    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        // The write that runs out of space is taken in part: with room 10 and a 21-byte write, 10
        // bytes are kept and 10 is returned, and the next call finds 0 left and returns -1. A
        // writer that looks for -1 alone would miss that first short count.
        const qint64 taken = qMin(length, room - written.size());
        if (taken <= 0)
            return -1;
        written.append(data, int(taken));
        return taken;
    }

private:
    qint64 room;
};

template <class Log> QByteArray exported(const Log& log)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!LogExport::write(log, out))
        qFatal("export failed");
    return out.data();
}

// An RTU frame from the address and the PDU's hex, with its CRC.
QByteArray frame(int address, const QByteArray& pduHex)
{
    QByteArray bytes = QByteArray::fromHex(pduHex);
    bytes.prepend(char(address));
    // The CRC covers the address as well as the PDU and goes out low byte first, as Modbus RTU
    // lays it down.
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray commandFrame(const QByteArray& command)
{
    // A register holds two bytes, so an odd text gets a zero byte at its end. "AT+KXA1B2C3D4" has
    // 13 characters, goes out as 14 bytes and fills 7 registers, the count named in the
    // confirmation 1000000007. The byte count is a single byte, so the text has to stay under 256
    // bytes.
    QByteArray text = command;
    if (text.size() % 2)
        text += '\0';
    const QByteArray header =
        QByteArray::fromHex("100000") + char(0) + char(text.size() / 2) + char(text.size());
    QByteArray bytes = header + text;
    bytes.prepend(char(95));
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// Builds a function 3 reply from address 95 (5F). The text starts at byte 3, after address,
// function and byte count, and the offsets in the masking rows rely on that. Nothing is padded
// here, so callers pass texts of even length.
QByteArray replyFrame(const QByteArray& text)
{
    QByteArray bytes = QByteArray::fromHex("5F03") + char(text.size()) + text;
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

private slots:
    void emptyLogGivesHeaderOnly();
    void cellsPassUnchanged();
    void shortWriteIsReported_data();
    void shortWriteIsReported();
    void keysLeaveNoComputedExport_data();
    void keysLeaveNoComputedExport();
    void wireExportMasksKeysEvenWhenShown();
    void wireExportReadsEachRowAsTheViewDoes();
    void csvQuotesWhatNeedsIt();
    void csvOfTheWireLogMasksKeys();
};

void TestLogExport::emptyLogGivesHeaderOnly()
{
    QCOMPARE(exported(TrafficLogModel()), QByteArray("#Time\tDirection\tData\n"));
    QCOMPARE(exported(WireLogModel()), QByteArray("#Time\tDirection\tBytes\tOutcome\tDecoded\n"));
}

void TestLogExport::cellsPassUnchanged()
{
    // The tab and the line break inside cells go out as they are, so one cell can spread over
    // several fields or lines. The expected times come from timeText, which keeps the comparison
    // free of the local time zone; the last check pins their layout.
    TrafficLogModel log;
    log.append(1000, ">>", "a\tb");
    log.append(2000, "", ""); // empty cells stay empty fields
    log.append(3000, "<<", "x\ny");
    log.append(4000, ">>", "010300000001840A"); // kept as bytes, given back as the same text
    log.append(5000, "<<", "0a0B");             // not upper-case hex: kept as typed

    QCOMPARE(exported(log), "#Time\tDirection\tData\n" + log.timeText(0).toUtf8() + "\t>>\ta\tb\n" +
                                log.timeText(1).toUtf8() + "\t\t\n" + log.timeText(2).toUtf8() +
                                "\t<<\tx\ny\n" + log.timeText(3).toUtf8() +
                                "\t>>\t010300000001840A\n" + log.timeText(4).toUtf8() +
                                "\t<<\t0a0B\n");
    QCOMPARE(log.timeText(0), QDateTime::fromMSecsSinceEpoch(1000).toString("yyyy.MM.dd hh:mm:ss"));
}

void TestLogExport::shortWriteIsReported_data()
{
    QTest::addColumn<int>("room");

    // The header takes 21 bytes, so a room of 10 ends inside it, while 40 lets it through and
    // stops 19 bytes later.
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("inside the header") << 10;
    QTest::newRow("inside the last row") << 40;
}

void TestLogExport::shortWriteIsReported()
{
    QFETCH(int, room);

    TrafficLogModel log;
    log.append(0, ">>", "01 03");
    log.append(0, "<<", "01 83");
    FullDevice out(room);

    QVERIFY(!LogExport::write(log, out));
    QCOMPARE(out.written.size(), room);
}

void TestLogExport::keysLeaveNoComputedExport_data()
{
    QTest::addColumn<QStringList>("rows"); // direction, data, direction, data, ...
    QTest::addColumn<QStringList>("expected");

    const QByteArray write = commandFrame("AT+KAA1B2C3D4E5F6");
    QString masked = hex(write);
    // Bytes 0 to 6 are the address and the write header, the next 5 are "AT+KA", and the 12 key
    // digits follow at bytes 12 to 23. Each byte is two hex characters, hence 2 * i. The padding
    // byte stays readable, but the CRC is masked because it is worked out over the digits.
    for (int i = 7 + 5; i < 7 + 17; ++i)
        masked.replace(2 * i, 2, "**");
    masked.replace(masked.size() - 4, 4, "****");
    QTest::newRow("key command") << QStringList{">>", hex(write)} << QStringList{masked};

    const QByteArray query = commandFrame("AT+K?");
    QTest::newRow("key query") << QStringList{">>", hex(query)} << QStringList{hex(query)};

    // A reply fetched by two reads, its "+U" line split between them.
    const QByteArray first = frame(95, "030000007D");
    // This read starts at register 125 (7D), right where the first one, 125 registers from 0,
    // ends, so its reply carries on the text of the first.
    const QByteArray second = frame(95, "03007D0003");
    const QByteArray part1 = replyFrame("OK\r\n+U1234");
    const QByteArray part2 = replyFrame("5678\r\n");
    QString masked1 = hex(part1);
    // In the first part the digits begin 6 characters into the text, after "OK\r\n+U". In the
    // second they stand at its very start, where nothing but the earlier rows tells that they
    // belong to a key.
    masked1.replace(2 * (3 + 6), 8, "********").replace(masked1.size() - 4, 4, "****");
    QString masked2 = hex(part2);
    masked2.replace(2 * 3, 8, "********").replace(masked2.size() - 4, 4, "****");
    QTest::newRow("reply in two reads")
        << QStringList{">>", hex(first), "<<", hex(part1), ">>", hex(second), "<<", hex(part2)}
        << QStringList{hex(first), masked1, hex(second), masked2};

    QTest::newRow("text that is no frame")
        << QStringList{"<<", "+XDEADBEEF\rOK"} << QStringList{"+X********\rOK"};
}

void TestLogExport::keysLeaveNoComputedExport()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);

    TrafficLogModel log;
    for (int i = 0; i + 1 < rows.size(); i += 2)
        log.append(0, rows.at(i), rows.at(i + 1));
    // Whether or not the view shows the keys, the export never does.
    for (bool shown : {false, true}) {
        log.setShowKeys(shown);
        const QStringList lines = QString::fromUtf8(exported(log)).split('\n');
        QStringList data;
        for (int i = 1; i + 1 < lines.size(); ++i)
            data << lines.at(i).section('\t', 2);
        QCOMPARE(data, expected);
    }
    // The view shows what the export writes, and the rows as logged when asked to.
    QStringList view, revealed;
    for (int row = 0; row < log.rowCount(); ++row) {
        view << log.data(log.index(row, TrafficLogModel::DataColumn)).toString();
        revealed << log.dataText(row, true);
    }
    QCOMPARE(view, revealed);
    log.setShowKeys(false);
    view.clear();
    for (int row = 0; row < log.rowCount(); ++row)
        view << log.data(log.index(row, TrafficLogModel::DataColumn)).toString();
    QCOMPARE(view, expected);
    QCOMPARE(revealed.first(), rows.at(1));
}

void TestLogExport::wireExportMasksKeysEvenWhenShown()
{
    WireLogModel log;
    WireAssembler assembler(&log);
    assembler.sent(commandFrame("AT+KXA1B2C3D4"), 0);
    assembler.received(frame(95, "1000000007"), 5);
    log.setShowKeys(true);
    // Makes sure that the key really is in view, as the masking checks below would prove little
    // otherwise.
    QVERIFY(log.data(log.index(0, WireLogModel::DecodedColumn)).toString().contains("A1B2C3D4"));

    const QByteArray file = exported(log);
    QVERIFY2(!file.contains("A1B2C3D4") && !file.contains("41 31 42 32"), file.constData());
    QVERIFY2(file.contains("\"AT+KX********\""), file.constData());
    QVERIFY2(file.contains("4B 58 ** ** ** ** ** ** ** ** 00 ** **"), file.constData());
    QCOMPARE(file.count('\n'), 3);
}

// The export makes the texts of each kind of row once. Rows with the same bytes but another
// outcome, another request or another key mask are other kinds, and every line still reads
// as the row does on its own.
void TestLogExport::wireExportReadsEachRowAsTheViewDoes()
{
    WireLogModel log;
    WireAssembler assembler(&log);
    const QByteArray readInput = frame(95, "0400000001");
    const QByteArray readHolding = frame(95, "0300000001");
    const QByteArray answer = frame(95, "04020007");
    const QByteArray holdingAnswer = frame(95, "03020007");
    qint64 ms = 1700000000998; // the second changes between rows
    // Rows 0 and 1 fall on .998 and .999, and the third is already in the next second, so a time
    // text carried over from an earlier row would show up.
    assembler.sent(readInput, ms++);
    assembler.received(answer, ms++);
    assembler.sent(readHolding, ms++);
    assembler.received(holdingAnswer, ms++);
    assembler.sent(readInput, ms++);
    assembler.timedOut(ms++); // the same request, unanswered this time
    assembler.sent(commandFrame("AT+KXA1B2C3D4"), ms++);
    assembler.received(frame(95, "1000000007"), ms++);
    assembler.sent(commandFrame("AT+KXA1B2"), ms++); // the same length, other digits
    assembler.received(frame(95, "1000000007"), ms++);
    assembler.sent(readInput, ms++);
    assembler.received(answer, ms++);
    assembler.idle();
    QCOMPARE(log.totalRows(), 11); // a request that timed out is marked, not added to

    const QList<QByteArray> lines = exported(log).split('\n');
    QCOMPARE(lines.size(), log.totalRows() + 2); // the header, and nothing after the last end
    for (int row = 0; row < log.totalRows(); ++row) {
        const QString expected = log.timeText(row) + '\t' + log.directionText(row) + '\t' +
                                 log.bytesText(row) + '\t' + log.outcomeText(row) + '\t' +
                                 log.decodedText(row);
        QCOMPARE(QString::fromUtf8(lines.at(row + 1)), expected);
    }
}

void TestLogExport::csvQuotesWhatNeedsIt()
{
    TrafficLogModel log;
    const qint64 at = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 42)).toMSecsSinceEpoch();
    log.append(at, ">>", "010300000001840A");
    log.append(at + 1, "<<", "a,b");
    log.append(at + 2, "", "say \"hi\"");
    log.append(at + 3, "<<", "x\ny");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(LogExport::writeCsv(log, out));
    const QString stamp = LogTime::iso(at);
    QVERIFY2(
        QRegularExpression("^2024-05-06T07:08:09\\.042[+-]\\d\\d:\\d\\d$").match(stamp).hasMatch(),
        qPrintable(stamp));
    QCOMPARE(QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch(), at);
    // A comma, a quote or a line break each bring on quotes, and inner quotes are doubled; the
    // empty direction stays a bare empty field. Records end in CRLF, while the line break inside a
    // cell stays a lone LF.
    QCOMPARE(QString::fromUtf8(out.data()),
             "Time,Direction,Data\r\n" + stamp + ",>>,010300000001840A\r\n" + LogTime::iso(at + 1) +
                 ",<<,\"a,b\"\r\n" + LogTime::iso(at + 2) + ",,\"say \"\"hi\"\"\"\r\n" +
                 LogTime::iso(at + 3) + ",<<,\"x\ny\"\r\n");
    QVERIFY(LogExport::isCsvName("log.CSV"));
    QVERIFY(!LogExport::isCsvName("log.tsv"));
}

void TestLogExport::csvOfTheWireLogMasksKeys()
{
    WireLogModel log;
    WireAssembler assembler(&log);
    assembler.sent(commandFrame("AT+KXA1B2C3D4"), 0);
    assembler.received(frame(95, "1000000007"), 5);
    log.setShowKeys(true);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(LogExport::writeCsv(log, out));
    // Splitting at LF leaves the CR at the end of each line. The header and two rows give three
    // lines, and the fourth piece is the empty rest after the last line end.
    const QList<QByteArray> lines = out.data().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("Time,Direction,Bytes,Outcome,Decoded\r"));
    QVERIFY2(!out.data().contains("A1B2C3D4"), out.data().constData());
    // The reading holds quotes, so it is quoted with them doubled.
    QVERIFY2(lines.at(1).endsWith(",\"Address 95 · Write registers 0–6: \"\"AT+KX********\"\"\"\r"),
             lines.at(1).constData());
    QVERIFY(lines.at(2).contains(",<<,5F 10 00 00 00 07 "));
}

QTEST_MAIN(TestLogExport)
#include "tst_logexport.moc"
