// The wire view's reading of the bytes: frame lengths, the text shown for a frame, which bytes
// are card-key digits, and how the assembler cuts what was read into frames and judges each
// exchange.

#include "link/rtuframe.h"
#include "link/tcpwireassembler.h"
#include "link/wireassembler.h"
#include "link/wiredecoder.h"

#include <QtTest>

using namespace WireDecoder;

namespace {

// Appends the CRC low byte first, the order in which Modbus RTU sends it, so a CRC of 0x1234 goes
// out as 34 12. The argument is a copy, so the caller's bytes stay as they were.
QByteArray withCrc(QByteArray bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// A frame from hex digits (blanks allowed), with its CRC.
QByteArray frame(const char* hex)
{
    return withCrc(QByteArray::fromHex(QByteArray(hex).replace(' ', "")));
}

// A command written into reader 95's command buffer.
QByteArray command(const QByteArray& text)
{
    // A register holds two bytes, so text of odd length gets a zero fill byte. "ATI" becomes 41 54
    // 49 00 and is announced as 2 registers and 4 bytes. The tests rely on the text starting at
    // offset 7, after address, function, start, register count and byte count.
    QByteArray padded = text;
    if (padded.size() % 2)
        padded += '\0';
    // The hex covers address, function 0x10, start register 0 and the high byte of the register
    // count. The low byte and the byte count follow as one byte each, so the padded text must stay
    // within 255 bytes.
    return withCrc(QByteArray::fromHex("5F10000000") + char(padded.size() / 2) +
                   char(padded.size()) + padded);
}

// Reader 95's reply to a read of holding registers.
QByteArray replyText(const QByteArray& text)
{
    // The text is not padded here, so a reply may carry an odd number of bytes. It starts at
    // offset 3, which is why the expected patterns for replies open with three dots. Its length
    // has to fit the one count byte.
    return withCrc(QByteArray::fromHex("5F03") + char(text.size()) + text);
}

// Which bytes are secret, as a string of '.' and '*'.
QString pattern(const KeyMask& mask, int size)
{
    // The size comes from the caller because a mask may be empty when nothing is secret; such a
    // mask gives dots only. A mask must not be longer than the size, as its positions index the
    // string.
    QString out(size, QLatin1Char('.'));
    for (int i = 0; i < mask.size(); ++i) {
        if (mask.at(i))
            out[i] = QLatin1Char('*');
    }
    return out;
}

// Collects the assembler's frames, applying outcome changes to the rows already taken.
struct Rows : WireAssembler::Sink
{
    // A frame's position in this list is the id handed back to the assembler, so rows must not be
    // removed or reordered while a scenario runs. The `request` values that the tests compare are
    // these same positions.
    QList<WireFrame> frames;

    qint64 add(const WireFrame& frame) override
    {
        frames.append(frame);
        return frames.size() - 1;
    }
    void setOutcome(qint64 id, WireOutcome outcome, quint8 code) override
    {
        // The assembler judges a frame after adding it, so a row's outcome can change several
        // times. Tests that look at the list at the end see the last verdict only.
        frames[int(id)].outcome = outcome;
        frames[int(id)].exceptionCode = code;
    }

    // One line per frame: direction, outcome and bytes.
    QStringList lines() const
    {
        // Indexed by the numeric value of WireOutcome, so the names must stand in the order of the
        // enum; an outcome added there needs its name at the same place here.
        static const char* names[] = {"pending",  "answered",   "no reply", "bad crc",  "exception",
                                      "mismatch", "unexpected", "echo",     "broadcast"};
        QStringList out;
        for (const WireFrame& f : frames) {
            QString outcome = QLatin1String(names[int(f.outcome)]);
            // The code is joined to the name without a blank, giving "exception4" or
            // "exception11", and is left out for the other outcomes.
            if (f.outcome == WireOutcome::Exception)
                outcome += QString::number(f.exceptionCode);
            out << QStringLiteral("%1 %2 %3")
                       .arg(f.sent ? ">>" : "<<", outcome, QString::fromLatin1(f.bytes.toHex()));
        }
        return out;
    }
};

// The steps of a scenario: "> hex" sent, "< hex" read (no CRC added), "<c hex" read with a CRC
// added, "timeout" (or "timeout N", naming transaction N), "idle", "reset". Without `crc`, no
// step adds one.
void play(FrameAssembler& assembler, const QStringList& steps, bool crc = true)
{
    // A clock that moves on by one for each step, so that sends, reads and time-outs get rising
    // times.
    qint64 t = 0;
    for (const QString& step : steps) {
        ++t;
        if (step.startsWith(QLatin1String("timeout"))) {
            // Whatever follows the first blank is the transaction number: "timeout 3" passes 3,
            // while a plain "timeout" passes -1 for no particular transaction.
            assembler.timedOut(t,
                               step.section(' ', 1).isEmpty() ? -1 : step.section(' ', 1).toInt());
        } else if (step == QLatin1String("idle")) {
            assembler.idle();
        } else if (step == QLatin1String("reset")) {
            assembler.reset();
        } else {
            const QString kind = step.section(' ', 0, 0);
            QByteArray bytes = QByteArray::fromHex(step.section(' ', 1).remove(' ').toLatin1());
            // Only "<" takes its bytes as they stand, which lets a scenario feed pieces of frames,
            // noise or a wrong CRC. With `crc` false the TCP scenarios can use ">" too without two
            // stray bytes at the end of the ADU.
            if (crc && kind != QLatin1String("<"))
                bytes = withCrc(bytes);
            if (kind == QLatin1String(">"))
                assembler.sent(bytes, t);
            else
                assembler.received(bytes, t);
        }
    }
}

// Gives lower-case digits without blanks, the same form Rows::lines() produces, so that expected
// rows can be compared as plain strings.
QString hexWithCrc(const char* hex)
{
    return QString::fromLatin1(frame(hex).toHex());
}

// A Modbus TCP ADU: the header for transaction `tid`, then the unit id and the PDU.
QByteArray adu(int tid, const QByteArray& unitAndPdu)
{
    // Bytes 2 and 3, the protocol id, stay zero as Modbus requires. The length field counts the
    // unit id and the PDU but not the six bytes before them: adu(3, "5F 03 02 0007") is 00 03 00
    // 00 00 05 5F 03 02 00 07, 11 bytes with a length field of 5.
    QByteArray header(6, '\0');
    header[0] = char(tid >> 8);
    header[1] = char(tid);
    header[4] = char(unitAndPdu.size() >> 8);
    header[5] = char(unitAndPdu.size());
    return header + unitAndPdu;
}

// Takes the unit id and PDU as hex digits, blanks allowed, and leaves the header to the overload
// above.
QByteArray adu(int tid, const char* hex)
{
    return adu(tid, QByteArray::fromHex(QByteArray(hex).replace(' ', "")));
}

// The same ADU as hex digits.
QString aduHex(int tid, const char* hex)
{
    return QString::fromLatin1(adu(tid, hex).toHex());
}

// The ADU that carries what an RTU frame carries.
QByteArray aduOf(int tid, QByteArray rtuFrame)
{
    // Dropping the two CRC bytes leaves address and PDU, which is what follows the six header
    // bytes in an ADU. The frame passed in must therefore end in a CRC, as those from frame(),
    // command() and replyText() do.
    rtuFrame.chop(2);
    return adu(tid, rtuFrame);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot named
// `..._data` first to fill the table for its partner, which then runs once per row. The pure
// functions for lengths, shapes and descriptions are tested apart from KeyMasker and the
// assemblers, which carry state from one call to the next; those tests therefore build a fresh
// object per row or scenario.
class tst_WireDecoder : public QObject
{
    Q_OBJECT

private slots:
    void replyFrameLengths_data();
    void replyFrameLengths();
    void requestFrameLengths_data();
    void requestFrameLengths();
    void shapes_data();
    void shapes();
    void spacedHexHidesSecretBytes();
    void framesAreDescribed_data();
    void framesAreDescribed();
    void keyCommandsAreMasked_data();
    void keyCommandsAreMasked();
    void keyReplyLinesAreMasked();
    void unexplainedBytesAreMaskedAnywhere();
    void exchangesAreJudged_data();
    void exchangesAreJudged();
    void framesCarryTheirRequestAndMask();
    void longNoiseIsCutWithinTheFrameLimit();
    void aduLengths_data();
    void aduLengths();
    void adusAreDescribed_data();
    void adusAreDescribed();
    void tcpExchangesAreJudged_data();
    void tcpExchangesAreJudged();
    void tcpFramesCarryTheirRequestAndMask();
};

// A length of 0 means that more bytes are needed to tell, and -1 that the function gives no length
// at all. A read reply is address, function, count, data and CRC, so 5 bytes more than its count:
// 0x02 gives 7 and 0xFA gives 255. Write confirmations have a fixed 8 bytes and exceptions 5.
void tst_WireDecoder::replyFrameLengths_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("one byte") << QByteArray::fromHex("5F") << 0;
    QTest::newRow("read, count still to come") << QByteArray::fromHex("5F03") << 0;
    QTest::newRow("read of 2 bytes") << QByteArray::fromHex("5F0302") << 7;
    QTest::newRow("input read") << QByteArray::fromHex("5F04FA") << 255;
    QTest::newRow("write confirmation") << QByteArray::fromHex("5F10") << 8;
    QTest::newRow("single write") << QByteArray::fromHex("5F06") << 8;
    QTest::newRow("exception") << QByteArray::fromHex("5F83") << 5;
    QTest::newRow("function without a length") << QByteArray::fromHex("5F2B") << -1;
}

void tst_WireDecoder::replyFrameLengths()
{
    QFETCH(QByteArray, start);
    QFETCH(int, length);
    QCOMPARE(replyFrameLength(start), length);
}

// The results 0 and -1 mean the same as for replies, but the lengths differ, since a read request
// has a fixed size while a write carries its data.
void tst_WireDecoder::requestFrameLengths_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("one byte") << QByteArray::fromHex("07") << 0;
    QTest::newRow("read") << QByteArray::fromHex("0703") << 8;
    QTest::newRow("single write") << QByteArray::fromHex("0706") << 8;
    // The byte count of a multiple write is its seventh byte; with five bytes there, the length is
    // still open.
    QTest::newRow("write, count still to come") << QByteArray::fromHex("0710000000") << 0;
    // Seven bytes up to and including the byte count, 4 of data and 2 of CRC make 13.
    QTest::newRow("write of 4 bytes") << QByteArray::fromHex("071000000002"
                                                             "04")
                                      << 13;
    QTest::newRow("write coils") << QByteArray::fromHex("070F0013000A"
                                                        "02")
                                 << 11;
    // Function 0x17 names two register ranges before its byte count, so 11 bytes come before the
    // data; 2 data bytes and the CRC make 15.
    QTest::newRow("read/write") << QByteArray::fromHex("07170000000100100001"
                                                       "02")
                                << 15;
    QTest::newRow("exception status") << QByteArray::fromHex("0707") << 4;
    // Bit 7 in the function marks an exception, which only a reply can be. The same start has a
    // length of 5 when it is read as a reply.
    QTest::newRow("no request has bit 7") << QByteArray::fromHex("0783") << -1;
    QTest::newRow("device identification") << QByteArray::fromHex("072B") << -1;
}

void tst_WireDecoder::requestFrameLengths()
{
    QFETCH(QByteArray, start);
    QFETCH(int, length);
    QCOMPARE(requestFrameLength(start), length);
}

// The shape follows from which of the two length rules the whole frame fits. The table holds it as
// an int, which Qt Test can store and print without the enum being declared as a meta type.
void tst_WireDecoder::shapes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("shape");
    // Read as a reply, the third byte 00 would be a byte count of zero and call for 5 bytes. The
    // frame has 8, so only the request rule fits.
    QTest::newRow("read request") << frame("07 03 0010 0002") << int(Shape::Request);
    QTest::newRow("read reply") << frame("07 03 04 00010002") << int(Shape::Reply);
    // Function 6 is confirmed by repeating the request, so the bytes alone cannot tell the two
    // apart.
    QTest::newRow("single write or its confirmation")
        << frame("07 06 007E 0000") << int(Shape::Either);
    // A multiple write request has at least 9 bytes with its count and CRC, so 8 bytes can only be
    // the confirmation.
    QTest::newRow("write confirmation") << frame("07 10 0000 0002") << int(Shape::Reply);
    QTest::newRow("exception") << frame("07 83 02") << int(Shape::Reply);
    // Six bytes fit neither the 8 of a read request nor the 5 of a reply whose count is 00.
    QTest::newRow("cut short") << frame("07 03 0010") << int(Shape::Neither);
    QTest::newRow("function without a length") << frame("07 2B 0E 01 00") << int(Shape::Neither);
}

void tst_WireDecoder::shapes()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, shape);
    QCOMPARE(int(shapeOf(frame)), shape);
}

void tst_WireDecoder::spacedHexHidesSecretBytes()
{
    QCOMPARE(spacedHex(QByteArray::fromHex("5f0a00ff")), QStringLiteral("5F 0A 00 FF"));
    // The size is given because the mask itself contains zero bytes, at which a plain C string
    // would end. A non-zero entry hides the byte at its position, and a hidden byte still takes
    // two characters, so the columns stay aligned.
    QCOMPARE(spacedHex(QByteArray::fromHex("5f0a00ff"), QByteArray("\0\1\0\1", 4)),
             QStringLiteral("5F ** 00 **"));
    QCOMPARE(spacedHex(QByteArray()), QString());
    QVERIFY(hasValidCrc(frame("5F0300000001")));
    QVERIFY(!hasValidCrc(QByteArray::fromHex("5F03000000010000")));
    // Two bytes cannot hold an address, a function and a CRC, so the check has to refuse them.
    QVERIFY(!hasValidCrc(QByteArray::fromHex("5F03")));
}

void tst_WireDecoder::framesAreDescribed_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("text");

    // 0x7D is 125 registers from 0 on, and the description names the last one included: 0 + 125 -
    // 1 = 124.
    const QByteArray read = frame("5F 03 0000 007D");
    QTest::newRow("read request") << read << true << QByteArray()
                                  << "Address 95 · Read holding registers 0–124";
    // The reply itself names no registers; the range comes from the request passed along. Line
    // ends, quotes, backslashes and control bytes are escaped, yet the count is of the raw bytes:
    // \x01 takes four characters in the text but is one of the 14.
    QTest::newRow("reply text") << replyText("+G=30\r\nOK\r\n\"\\\x01") << false << read
                                << "Address 95 · Read holding registers 0–124: 14 bytes "
                                   "\"+G=30\\r\\nOK\\r\\n\\\"\\\\\\x01\"";
    QTest::newRow("reply without its request")
        << replyText("OK") << false << QByteArray()
        << "Address 95 · Read holding registers: 2 bytes \"OK\"";
    // A single register is named without a range, and the input register's value 00 07 appears as
    // the number 7 instead of as text.
    QTest::newRow("pending size") << frame("5F 04 02 0007") << false << frame("5F 04 0000 0001")
                                  << "Address 95 · Read input registers 0: 7";
    // The fill byte behind "ATI" is left out of the text shown, though it counts towards registers
    // 0–1.
    QTest::newRow("command") << command("ATI") << true << QByteArray()
                             << "Address 95 · Write registers 0–1: \"ATI\"";
    QTest::newRow("buffers dropped") << frame("5F 06 007E 0000") << true << QByteArray()
                                     << "Address 95 · Write register 126 = 0";
    // These bytes are shown as a confirmation because the frame was received and carries no data.
    QTest::newRow("write confirmed") << frame("5F 10 0000 0002") << false << QByteArray()
                                     << "Address 95 · Write registers 0–1, confirmed";
    QTest::newRow("exception") << frame("5F 83 02") << false << read
                               << "Address 95 · Read holding registers: exception 2 (illegal "
                                  "data address)";
    QTest::newRow("broadcast") << command("AT+P") << true << QByteArray()
                               << "Address 95 · Write registers 0–1: \"AT+P\"";
    // Address 0 speaks to all devices on a serial line, so it is shown as a word instead of a
    // number.
    QTest::newRow("to everyone") << frame("00 06 007E 0000") << true << QByteArray()
                                 << "Broadcast · Write register 126 = 0";
    // The size counts what stands between the function and the CRC. A read request needs 4 such
    // bytes, and with 2 it is reported as malformed instead of being read past its end.
    QTest::newRow("malformed read") << frame("5F 03 0000") << true << QByteArray()
                                    << "Address 95 · Read holding registers with 2 bytes of data, "
                                       "malformed";
    QTest::newRow("other function") << frame("5F 2B 0E01") << false << QByteArray()
                                    << "Address 95 · Function 0x2B with 2 bytes of data";
    // Without room for address, function and CRC nothing can be decoded, so the text counts the
    // raw bytes and names no address.
    QTest::newRow("too short") << QByteArray::fromHex("FF00") << false << QByteArray()
                               << "2 bytes, too short for a frame";
}

void tst_WireDecoder::framesAreDescribed()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, sent);
    QFETCH(QByteArray, request);
    QFETCH(QString, text);
    QCOMPARE(describe(frame, sent, request), text);
}

void tst_WireDecoder::keyCommandsAreMasked_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("secret"); // over the command text only
    // The five characters "AT+KA" stay readable so that the kind of command can be seen; only the
    // 12 digits after them are hidden.
    QTest::newRow("classic key A") << QByteArray("AT+KAA1B2C3D4E5F6") << ".....************";
    QTest::newRow("classic key B") << QByteArray("AT+KBFFFFFFFFFFFF") << ".....************";
    QTest::newRow("Ultralight key") << QByteArray("AT+KU12345678") << ".....********";
    QTest::newRow("Plus key") << QByteArray("AT+KX00112233445566778899AABBCCDDEEFF")
                              << "....." + QString(32, '*');
    QTest::newRow("lower case") << QByteArray("at+ka123456789012") << ".....************";
    // Without a key type letter, everything after "AT+K" is hidden, the "=" included: 4 dots, then
    // 5 stars.
    QTest::newRow("no key type") << QByteArray("AT+K=1234") << "....*****";
    // The query has no digits after it, so its mask is empty of secrets although it starts like a
    // key command.
    QTest::newRow("asking for the keys") << QByteArray("AT+K?") << ".....";
    QTest::newRow("other command") << QByteArray("AT+G=30") << ".......";
    // As the reader reads the command: blanks before it do not hide a key.
    QTest::newRow("leading blanks") << QByteArray(" \tAT+KA123456789012") << ".......************";
    // Each line is judged by itself: 5 characters for "ATI" and its line end, 5 for "AT+KU", then
    // the 8 digits.
    QTest::newRow("key on a second line")
        << QByteArray("ATI\r\nAT+KU12345678") << "..........********";
    // Only key commands: a "+B" or "+X" inside another command is no key.
    QTest::newRow("look-alike") << QByteArray("AT+BOGUS") << "........";
    QTest::newRow("firmware query") << QByteArray("AT+X?") << ".....";
}

void tst_WireDecoder::keyCommandsAreMasked()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, secret);
    // The fetched variable hides the helper of the same name, hence the leading `::`.
    const QByteArray sent = ::command(command);
    KeyMasker masker;
    const KeyMask mask = masker.request(sent);
    // Cuts out the command text alone: 7 bytes come before it, and the fill byte and CRC after it
    // are left to the next check.
    QCOMPARE(pattern(mask, sent.size()).mid(7, command.size()), secret);
    // Key digits take the CRC along; the fill byte says nothing.
    const bool hidden = secret.contains('*');
    // The CRC is worked out over the digits as well, so showing it would give something away about
    // them. When nothing is hidden, it stays visible.
    QCOMPARE(pattern(mask, sent.size()).right(2), QString(hidden ? "**" : ".."));
    // The static function must agree with the masker's own reading of a request, although it has
    // no earlier traffic to go by.
    QCOMPARE(KeyMasker::commandMask(sent), mask);
    // The console's echo and the command-line tool read the command text the same way.
    QCOMPARE(pattern(commandTextMask(command), command.size()), secret);
    // The description needs the mask handed to it. For a command that begins with "AT+K" and a
    // type, mid(5) is exactly the key digits, and they must not turn up in the text.
    const QString shown = describe(sent, true, QByteArray(), mask);
    QVERIFY2(!hidden || !shown.contains(QString::fromLatin1(command.mid(5))), qPrintable(shown));
}

void tst_WireDecoder::keyReplyLinesAreMasked()
{
    // One masker serves the whole test on purpose: it remembers from read to read whether the
    // reply text broke off inside a key line, so the order of these calls matters.
    KeyMasker masker;
    // The reply to "AT+K?" fetched by two reads; its "+X" line runs over into the second.
    masker.request(command("AT+K?"));
    const QByteArray firstRead = frame("5F 03 0000 0010");
    masker.request(firstRead);
    const QByteArray part1 = replyText("+AFFFFFFFFFFFF\r\n+U1234\r\n+X00");
    const KeyMask mask1 = masker.reply(part1, firstRead);
    // Three header bytes, then for each line two visible characters, the digits hidden and the
    // line end visible. The last two stars are the CRC.
    QCOMPARE(pattern(mask1, part1.size()),
             QStringLiteral("...") + "..************.." + "..****.." + "..**" + "**");
    // This read starts at register 16 instead of 0, so its text goes on where the previous reply
    // stopped. That is why the bare "11" is hidden as the rest of the "+X" line, up to the line
    // end.
    masker.request(frame("5F 03 0010 0002"));
    const QByteArray part2 = replyText("11\r\n");
    QCOMPARE(pattern(masker.reply(part2, QByteArray()), part2.size()), QStringLiteral("...**..**"));

    // A new read from the start begins a new reply: its first line is no key line.
    masker.request(frame("5F 03 0000 0002"));
    // The same bytes as in the second part above, now unmasked: only the start register of the
    // read before them differs.
    const QByteArray other = replyText("11\r\n");
    QVERIFY(masker.reply(other, QByteArray()).isEmpty());
    // "+A" not at the start of a line is no key line; "+SCAN=" and the like neither.
    masker.request(frame("5F 03 0000 0008"));
    QVERIFY(masker.reply(replyText("x+A12\r\n+SCAN=2\r\n+L1"), QByteArray()).isEmpty());
    // Exceptions and confirmations carry no text.
    QVERIFY(masker.reply(frame("5F 83 04"), QByteArray()).isEmpty());

    // Reply text on its own (what the command-line tool prints) is read by the same rules.
    const QByteArray text("+bFFFF\r\n+G=30\r\nx+A12\r\n+X99");
    QCOMPARE(pattern(replyTextMask(text), text.size()),
             QStringLiteral("..****") + ".." + "......" + "......" + ".." + "..**");
    // Each hidden byte is replaced by one star, so the text keeps its length and its line ends.
    QCOMPARE(maskedText(text, replyTextMask(text)), QByteArray("+b****\r\n+G=30\r\nx+A12\r\n+X**"));
}

void tst_WireDecoder::unexplainedBytesAreMaskedAnywhere()
{
    // Here, unlike in a reply, "+B" counts even in the middle of a line, since bytes that belong
    // to no frame have no dependable line starts. The pattern is 5 visible bytes, 4 digits, the 6
    // bytes of the line end and "AT+KU", 2 digits and the line feed.
    const QByteArray noise = QByteArray::fromHex("FF00") + "x+B0011\rAT+KU99\n";
    QCOMPARE(pattern(KeyMasker::unexplained(noise), noise.size()),
             QStringLiteral(".....****......**."));
    QVERIFY(KeyMasker::unexplained(QByteArray::fromHex("FF00AA")).isEmpty());
    // A frame's CRC goes with its key digits.
    const QByteArray late = replyText("+A1234");
    // Three header bytes and "+A" stay visible; the six stars are 4 digits and the 2 bytes of the
    // CRC.
    QCOMPARE(pattern(KeyMasker::unexplained(late), late.size()), QStringLiteral(".....******"));
}

void tst_WireDecoder::exchangesAreJudged_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("rows");

    const QString read = QStringLiteral("5F 03 0000 0001");
    const QString readHex = hexWithCrc("5F0300000001");
    const QString answer = hexWithCrc("5F03020007");

    QTest::newRow("answered") << QStringList{"> " + read, "<c 5F03020007"}
                              << QStringList{">> answered " + readHex, "<< answered " + answer};
    // left(4) is four hex digits, so the first piece is just address and function. The reply must
    // be held until its count and the rest arrive, and then make a single row.
    QTest::newRow("reply in pieces")
        << QStringList{"> " + read, "< " + answer.left(4), "< " + answer.mid(4)}
        << QStringList{">> answered " + readHex, "<< answered " + answer};
    QTest::newRow("no reply") << QStringList{"> " + read, "timeout"}
                              << QStringList{">> no reply " + readHex};
    // Only one exchange can be open on the line, so a new request closes the one before it as
    // unanswered.
    QTest::newRow("next request ends the wait")
        << QStringList{"> " + read, "> " + read}
        << QStringList{">> no reply " + readHex, ">> pending " + readHex};
    // Once the wait has timed out, a reply no longer changes the request's verdict, even if it
    // would have fitted.
    QTest::newRow("late reply") << QStringList{"> " + read, "timeout", "<c 5F03020007"}
                                << QStringList{">> no reply " + readHex, "<< unexpected " + answer};
    // Overwrites the second CRC byte. This works only as long as the true CRC of the answer does
    // not end in 00.
    const QString badCrc = answer.left(answer.size() - 2) + QStringLiteral("00");
    // The time-out does not replace the verdict: "bad crc" says more than "no reply" and stays on
    // the request.
    QTest::newRow("bad CRC, then no reply")
        << QStringList{"> " + read, "< " + badCrc, "timeout"}
        << QStringList{">> bad crc " + readHex, "<< bad crc " + badCrc};
    // A damaged frame does not end the wait. The good answer after it changes the request to
    // answered, while the damaged row keeps its own verdict.
    QTest::newRow("bad CRC, then the answer")
        << QStringList{"> " + read, "< " + badCrc, "<c 5F03020007"}
        << QStringList{">> answered " + readHex, "<< bad crc " + badCrc, "<< answered " + answer};
    QTest::newRow("exception") << QStringList{"> " + read, "<c 5F8304"}
                               << QStringList{">> exception4 " + readHex,
                                              "<< exception4 " + hexWithCrc("5F8304")};
    // Two registers need 4 data bytes and the reply brings 2, so it is a mismatch although its CRC
    // is right.
    QTest::newRow("fewer registers than asked")
        << QStringList{"> 5F 03 0000 0002", "<c 5F03020007"}
        << QStringList{">> mismatch " + hexWithCrc("5F0300000002"), "<< mismatch " + answer};
    // The reply comes from address 0x60 instead of 0x5F. As with a bad CRC, the time-out
    // afterwards leaves the verdict in place.
    QTest::newRow("another address")
        << QStringList{"> " + read, "<c 6003020007", "timeout"}
        << QStringList{">> mismatch " + readHex, "<< mismatch " + hexWithCrc("6003020007")};
    // Received bytes equal to the request are taken as an echo and leave the exchange open for the
    // real answer.
    QTest::newRow("echo, then the answer")
        << QStringList{"> " + read, "< " + readHex, "<c 5F03020007"}
        << QStringList{">> answered " + readHex, "<< echo " + readHex, "<< answered " + answer};
    QTest::newRow("echo alone") << QStringList{"> " + read, "< " + readHex, "timeout"}
                                << QStringList{">> no reply " + readHex, "<< echo " + readHex};
    const QString single = hexWithCrc("5F06007E0000");
    // Echo and confirmation of a single write are the same bytes. A lone copy counts as the
    // answer, since nothing has to follow it.
    QTest::newRow("single write answered")
        << QStringList{"> 5F 06 007E 0000", "< " + single}
        << QStringList{">> answered " + single, "<< answered " + single};
    // The second copy shows that the first was the echo, so the row already added as answered is
    // changed afterwards and the new one takes its place.
    QTest::newRow("single write, echo and answer")
        << QStringList{"> 5F 06 007E 0000", "< " + single, "< " + single}
        << QStringList{">> answered " + single, "<< echo " + single, "<< answered " + single};
    // The valid frame is found inside the bytes read, and what stood before it becomes a row of
    // its own.
    QTest::newRow("noise before the answer")
        << QStringList{"> " + read, "< FF00" + answer}
        << QStringList{">> answered " + readHex, "<< unexpected ff00", "<< answered " + answer};
    QTest::newRow("noise alone") << QStringList{"> " + read, "< FF00", "idle", "timeout"}
                                 << QStringList{">> no reply " + readHex, "<< unexpected ff00"};
    // The bytes might still be the start of something longer, so until the line falls idle they
    // are held back: no row appears and the request stays pending.
    QTest::newRow("garbled answer")
        << QStringList{"> " + read, "< DF83828087"} << QStringList{">> pending " + readHex};
    // "idle" is what lets the held bytes go as unexpected. They are not taken for a reply, so the
    // request ends as "no reply".
    QTest::newRow("garbled answer, line quiet")
        << QStringList{"> " + read, "< DF83828087", "idle", "timeout"}
        << QStringList{">> no reply " + readHex, "<< unexpected df83828087"};
    QTest::newRow("bytes before any request")
        << QStringList{"< 0102", "idle"} << QStringList{"<< unexpected 0102"};
    QTest::newRow("extra bytes after the answer")
        << QStringList{"> " + read, "< " + answer + "00", "idle"}
        << QStringList{">> answered " + readHex, "<< answered " + answer, "<< unexpected 00"};
    // Nobody answers address 0, so the request gets its final verdict at once, without a time-out.
    QTest::newRow("broadcast") << QStringList{"> 00 10 0000 0001 02 4154"}
                               << QStringList{">> broadcast " + hexWithCrc("0010000000010241 54")};
}

void tst_WireDecoder::exchangesAreJudged()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    Rows sink;
    // The assembler is given a pointer to the sink and reports through it, so the sink is declared
    // first and outlives it.
    WireAssembler assembler(&sink);
    play(assembler, steps);
    QCOMPARE(sink.lines(), rows);
}

void tst_WireDecoder::framesCarryTheirRequestAndMask()
{
    Rows sink;
    WireAssembler assembler(&sink);
    // The text has 13 characters and is filled up to 14, which is why the confirmation below names
    // 7 registers.
    const QByteArray write = command("AT+KU12345678");
    assembler.sent(write, 10);
    assembler.received(write, 11); // an echo carries the request's key too
    assembler.received(frame("5F 10 0000 0007"), 12);
    assembler.sent(frame("5F 04 0000 0001"), 20);
    assembler.received(frame("5F 04 02 0000").left(3), 21);
    assembler.received(frame("5F 04 02 0000").mid(3), 25);

    // The rows are the write, its echo, its confirmation, the read and the reply; the reply came
    // in two pieces but makes one row. The numbers 0 and 3 compared below are the positions of the
    // two requests.
    QCOMPARE(sink.frames.size(), 5);
    QCOMPARE(sink.frames.at(1).outcome, WireOutcome::Echo);
    QCOMPARE(sink.frames.at(1).keyMask, sink.frames.at(0).keyMask);
    QVERIFY(!sink.frames.at(0).keyMask.isEmpty());
    QCOMPARE(sink.frames.at(1).request, 0);
    QCOMPARE(sink.frames.at(2).request, 0);
    // A confirmation repeats only the start and the number of registers, so there is nothing in it
    // to hide.
    QVERIFY(sink.frames.at(2).keyMask.isEmpty());
    QCOMPARE(sink.frames.at(4).request, 3);
    // A reply's time is that of its first byte.
    QCOMPARE(sink.frames.at(4).msecs, 21);
}

void tst_WireDecoder::longNoiseIsCutWithinTheFrameLimit()
{
    // Bytes that are no frame, longer than any frame may be, then a valid reply: what comes before
    // the reply is cut into pieces no longer than an RTU frame, and nothing is lost.
    Rows sink;
    WireAssembler assembler(&sink);
    const QByteArray noise(WireDecoder::MaxFrameSize + 150, char(0xAD));
    const QByteArray answer = frame("5F 03 02 0007");
    assembler.sent(frame("5F 03 0000 0001"), 1);
    assembler.received(noise.left(200), 2);
    // The noise is split over two reads and the reply sits directly behind it. The frame limit is
    // thus passed while bytes are still held from the first read, and the reply has to be found
    // without a pause before it.
    assembler.received(noise.mid(200) + answer, 3);
    assembler.idle();

    QByteArray heard;
    for (const WireFrame& f : sink.frames) {
        if (f.sent)
            continue;
        QVERIFY2(f.bytes.size() <= WireDecoder::MaxFrameSize, qPrintable(f.bytes.toHex()));
        // Joining the received rows in order shows at once that no byte was dropped, doubled or
        // moved, wherever the cuts fell.
        heard += f.bytes;
    }
    QCOMPARE(heard, noise + answer);
    // The reply must be a row of its own and not the tail of a piece of noise.
    QCOMPARE(sink.frames.last().bytes, answer);
}

void tst_WireDecoder::aduLengths_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("whole");
    // The six bytes already contain the length field, yet the answer is 0: the unit id, the
    // header's seventh byte, is awaited as well.
    QTest::newRow("header incomplete") << adu(3, "5F 03").left(6) << 0 << false;
    QTest::newRow("read reply") << adu(3, "5F 03 02 0007") << 11 << true;
    // The length is known from the header before the ADU is complete, so the length says 11 while
    // isAdu() still refuses the 9 bytes.
    QTest::newRow("more to come") << adu(3, "5F 03 02 0007").left(9) << 11 << false;
    // 254 bytes of unit id and PDU behind the six header bytes give 260, the most an ADU may have;
    // one byte more yields -1.
    QTest::newRow("longest") << adu(3, QByteArray(254, '\x5F')) << 260 << true;
    QTest::newRow("too long") << adu(3, QByteArray(255, '\x5F')) << -1 << false;
    // A length field of 1 covers the unit id alone. Without a function there is no PDU, so this is
    // -1 and not a short ADU.
    QTest::newRow("no function") << adu(3, "5F") << -1 << false;
    QByteArray otherProtocol = adu(3, "5F 03 02 0007");
    // Makes the protocol id 1. The length can still be read, so the bytes can be cut off the
    // stream as one piece, but they are not accepted as a Modbus ADU.
    otherProtocol[3] = 1;
    QTest::newRow("another protocol") << otherProtocol << 11 << false;
}

void tst_WireDecoder::aduLengths()
{
    QFETCH(QByteArray, start);
    QFETCH(int, length);
    QFETCH(bool, whole);
    QCOMPARE(aduLength(start), length);
    QCOMPARE(isAdu(start), whole);
}

void tst_WireDecoder::adusAreDescribed_data()
{
    QTest::addColumn<QByteArray>("adu");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("text");

    // The transaction id is shown as four hex digits and the unit id in decimal.
    const QByteArray read = adu(3, "5F 03 0000 007D");
    QTest::newRow("read request") << read << true << QByteArray()
                                  << "tid 0003 · unit 95 · Read holding registers 0–124";
    QTest::newRow("reply text") << aduOf(3, replyText("OK")) << false << read
                                << "tid 0003 · unit 95 · Read holding registers 0–124: 2 bytes "
                                   "\"OK\"";
    // An id above 0xFF checks that both of its bytes are read, and in the right order.
    QTest::newRow("command") << aduOf(0xABCD, command("ATI")) << true << QByteArray()
                             << "tid ABCD · unit 95 · Write registers 0–1: \"ATI\"";
    QTest::newRow("gateway exception")
        << adu(3, "5F 83 0B") << false << read
        << "tid 0003 · unit 95 · Read holding registers: exception 11 (gateway target device "
           "failed to respond)";
    // Over TCP, unit 0 is shown as a plain number, while the same request as an RTU frame reads
    // "Broadcast".
    QTest::newRow("unit 0") << adu(4, "00 06 007E 0000") << true << QByteArray()
                            << "tid 0004 · unit 0 · Write register 126 = 0";
    QTest::newRow("header alone") << adu(3, "5F").left(7) << false << QByteArray()
                                  << "7 bytes, too short for a frame";
}

void tst_WireDecoder::adusAreDescribed()
{
    QFETCH(QByteArray, adu);
    QFETCH(bool, sent);
    QFETCH(QByteArray, request);
    QFETCH(QString, text);
    QCOMPARE(describeAdu(adu, sent, request), text);
}

void tst_WireDecoder::tcpExchangesAreJudged_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("rows");

    const QString read = aduHex(3, "5F 03 0000 0001");
    const QString answer = aduHex(3, "5F 03 02 0007");
    const QString next = aduHex(4, "5F 03 0000 0001");
    const QString nextAnswer = aduHex(4, "5F 03 02 0008");

    QTest::newRow("answered") << QStringList{"> " + read, "< " + answer}
                              << QStringList{">> answered " + read, "<< answered " + answer};
    // Sixteen hex digits are 8 bytes: the header with its unit id, and the function. The other
    // split, after 6 digits, breaks off inside the header before the length is known.
    QTest::newRow("split in the PDU")
        << QStringList{"> " + read, "< " + answer.left(16), "< " + answer.mid(16)}
        << QStringList{">> answered " + read, "<< answered " + answer};
    QTest::newRow("split in the header")
        << QStringList{"> " + read, "< " + answer.left(6), "< " + answer.mid(6)}
        << QStringList{">> answered " + read, "<< answered " + answer};
    // Transaction 9 was never requested, so this ADU is unexpected although its content would fit
    // the read.
    const QString stray = aduHex(9, "5F 03 02 0007");
    QTest::newRow("two ADUs in one read")
        << QStringList{"> " + read, "< " + answer + stray}
        << QStringList{">> answered " + read, "<< answered " + answer, "<< unexpected " + stray};
    QTest::newRow("gateway target failed to respond")
        << QStringList{"> " + read, "< " + aduHex(3, "5F 83 0B")}
        << QStringList{">> exception11 " + read, "<< exception11 " + aduHex(3, "5F 83 0B")};
    QTest::newRow("no reply") << QStringList{"> " + read, "timeout 3"}
                              << QStringList{">> no reply " + read};
    // A time-out names its transaction. One for transaction 2 must not close the wait for
    // transaction 3.
    QTest::newRow("another request timed out")
        << QStringList{"> " + read, "timeout 2"} << QStringList{">> pending " + read};
    QTest::newRow("next request ends the wait")
        << QStringList{"> " + read, "> " + next}
        << QStringList{">> no reply " + read, ">> pending " + next};
    // Both replies arrive in one read. The transaction id keeps the late one from being taken for
    // the answer to the new request, which has the same form.
    QTest::newRow("late reply, then the answer")
        << QStringList{"> " + read, "timeout 3", "> " + next, "< " + answer + nextAnswer}
        << QStringList{">> no reply " + read, ">> answered " + next, "<< unexpected " + answer,
                       "<< answered " + nextAnswer};
    QTest::newRow("answered twice")
        << QStringList{"> " + read, "< " + answer, "< " + answer}
        << QStringList{">> answered " + read, "<< answered " + answer, "<< unexpected " + answer};
    // The transaction is right but the unit is 0x60. The mismatch stays on that row only; the
    // right answer still settles the request.
    const QString otherUnit = aduHex(3, "60 03 02 0007");
    QTest::newRow("another unit, then the answer")
        << QStringList{"> " + read, "< " + otherUnit, "< " + answer}
        << QStringList{">> answered " + read, "<< mismatch " + otherUnit, "<< answered " + answer};
    const QString two = aduHex(3, "5F 03 0000 0002");
    QTest::newRow("fewer registers than asked")
        << QStringList{"> " + two, "< " + answer, "timeout 3"}
        << QStringList{">> mismatch " + two, "<< mismatch " + answer};
    // mid(12) skips the 12 digits of the original six header bytes, which are replaced by the same
    // id and length with protocol id 1.
    const QString otherProtocol = QStringLiteral("000300010005") + answer.mid(12);
    QTest::newRow("another protocol")
        << QStringList{"> " + read, "< " + otherProtocol, "timeout 3"}
        << QStringList{">> no reply " + read, "<< unexpected " + otherProtocol};
    // A length field of 0 gives no place to cut, so all the bytes at hand are given up as one
    // unexpected row, without waiting for "idle". The next read then starts clean with its own
    // header.
    QTest::newRow("no length to cut by")
        << QStringList{"> " + read, "< 00030000000000ff", "< " + answer}
        << QStringList{">> answered " + read, "<< unexpected 00030000000000ff",
                       "<< answered " + answer};
    // "idle" hands over the half ADU and "reset" ends the open wait as "no reply", so nothing of
    // the old connection is joined to the new one.
    QTest::newRow("half an ADU when the connection is made again")
        << QStringList{"> " + read, "< " + answer.left(16), "idle", "reset"}
        << QStringList{">> no reply " + read, "<< unexpected " + answer.left(16)};
}

void tst_WireDecoder::tcpExchangesAreJudged()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    Rows sink;
    TcpWireAssembler assembler(&sink);
    // TCP frames carry no CRC, so play() must not add one.
    play(assembler, steps, false);
    QCOMPARE(sink.lines(), rows);
    // Rows that were unexpected or only noise must be marked as TCP too, not just the well-formed
    // ones.
    for (const WireFrame& f : qAsConst(sink.frames))
        QVERIFY(f.tcp);
}

void tst_WireDecoder::tcpFramesCarryTheirRequestAndMask()
{
    Rows sink;
    TcpWireAssembler assembler(&sink);
    const QByteArray write = aduOf(1, command("AT+KU12345678"));
    assembler.sent(write, 10);
    assembler.received(aduOf(1, frame("5F 10 0000 0007")), 11);
    // The keys asked for, with a late reply to the first read among them.
    assembler.sent(aduOf(2, command("AT+K?")), 20);
    // Leaves transaction 2 answered, so that the reply with the same id at the end comes after its
    // exchange is closed.
    assembler.received(aduOf(2, frame("5F 10 0000 0003")), 21);
    const QByteArray read = aduOf(3, frame("5F 03 0000 0005"));
    assembler.sent(read, 30);
    // Ten characters fill exactly the 5 registers asked for, so the reply counts as answered.
    const QByteArray keys = aduOf(3, replyText("+A12345678"));
    // The first piece ends inside the header, so not even the length is complete when the time of
    // the reply is taken.
    assembler.received(keys.left(5), 31);
    assembler.received(keys.mid(5), 35);
    // This time-out comes after the answer and must leave the verdict on transaction 3 alone.
    assembler.timedOut(36, 3);
    const QByteArray late = aduOf(2, replyText("+B1"));
    assembler.received(late, 40);

    QCOMPARE(sink.frames.size(), 7);
    // Key digits are secret where they stand in the ADU; there is no CRC to hide.
    QCOMPARE(pattern(sink.frames.at(0).keyMask, write.size()),
             QString(7 + 6 + 5, '.') + QString(8, '*') + '.');
    QVERIFY(spacedHex(write, sink.frames.at(0).keyMask).endsWith(QLatin1String("** ** 00")));
    QVERIFY(!describeAdu(write, true, QByteArray(), sink.frames.at(0).keyMask).contains("1234"));
    // Seven header bytes, function and byte count, then "+A"; the 8 digits run to the end of the
    // ADU.
    QCOMPARE(pattern(sink.frames.at(5).keyMask, keys.size()),
             QString(7 + 2 + 2, '.') + QString(8, '*'));
    QCOMPARE(sink.frames.at(1).request, 0);
    QCOMPARE(sink.frames.at(5).request, 4);
    QCOMPARE(sink.frames.at(5).outcome, WireOutcome::Answered);
    QCOMPARE(sink.frames.at(4).outcome, WireOutcome::Answered);
    // A reply's time is that of its first byte.
    QCOMPARE(sink.frames.at(5).msecs, 31);
    // The late reply belongs to its own request, and still hides what looks like a key.
    QCOMPARE(sink.frames.at(6).outcome, WireOutcome::Unexpected);
    QCOMPARE(sink.frames.at(6).request, 2);
    // "+B1" ends in its only digit, so the last byte of the ADU is the one to hide.
    QCOMPARE(pattern(sink.frames.at(6).keyMask, late.size()).right(1), QStringLiteral("*"));
    // The late reply is linked to this request, but the verdict from its confirmation stays.
    QCOMPARE(sink.frames.at(2).outcome, WireOutcome::Answered);
}

// Supplies main() and runs the test object. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(tst_WireDecoder)
#include "tst_wiredecoder.moc"
