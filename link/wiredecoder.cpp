/*
 * Works out how long a Modbus frame is, puts its fields into words and marks the bytes that spell
 * card-key digits. A mask is made first, by KeyMasker for frames or by the text functions for bare
 * text, and is then handed to spacedHex(), describe() or readableText(), which hide nothing on
 * their own. RTU frames and TCP ADUs share one reading: describe() and describeAdu() strip their
 * own envelope and pass the rest to describePdu(). KeyMasker carries the state of a reply line
 * from frame to frame, so request() has to see a request before reply() sees its answer.
 */
#include "link/wiredecoder.h"

#include "link/rtuframe.h"

#include <QCoreApplication>
#include <QStringList>

namespace WireDecoder {

namespace {

// The texts' translation context.
struct WireText
{
    // Gives these free functions a static tr() without a QObject. The name in parentheses is the
    // context translations are looked up under, so changing it would lose them.
    Q_DECLARE_TR_FUNCTIONS(WireDecoder)
};

// The cast matters where char is signed: 0xFF would otherwise become -1 and spoil shifts,
// comparisons and length sums. The index must lie inside `bytes`; callers check the size first.
quint8 byteAt(const QByteArray& bytes, int i)
{
    return static_cast<quint8>(bytes.at(i));
}

// High byte first, as Modbus sends its registers: 01 2C gives 300. Both i and i + 1 must exist.
int wordAt(const QByteArray& bytes, int i)
{
    return (byteAt(bytes, i) << 8) | byteAt(bytes, i + 1);
}

// An index past the end of the mask counts as not secret, so an empty mask works for a frame of
// any length.
bool isSecret(const KeyMask& mask, int i)
{
    return i < mask.size() && mask.at(i);
}

// NUL ends a line too, so a zero fill byte after the text stops a key instead of being marked as
// one of its digits.
bool isLineBreak(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// Takes both cases, to match the caseless comparison in startsCommandKey(). The reply scanners use
// it as well, so "+a" opens a key line just as "+A" does.
bool isKeyType(char c)
{
    switch (c) {
    case 'A':
    case 'B':
    case 'U':
    case 'X':
    case 'a':
    case 'b':
    case 'u':
    case 'x':
        return true;
    default:
        return false;
    }
}

// The size is tested first, so the comparison stays inside the bytes even when `at` is close to
// the end.
bool startsCommandKey(const QByteArray& bytes, int at)
{
    return at + 4 <= bytes.size() && qstrnicmp(bytes.constData() + at, "AT+K", 4) == 0;
}

// Marks the digits of a key command that starts at `at` (with "AT+K"): everything after the key
// type up to the end of the line. "AT+K?" asks for the keys and carries none.
void markCommandKey(const QByteArray& bytes, int at, int end, KeyMask& mask)
{
    int i = at + 4;
    if (i < end && bytes.at(i) == '?')
        return;
    // The key type stays readable and only what follows is marked: "AT+KA12" marks the 1 and the
    // 2. Without a known type nothing is skipped, so "AT+K12" marks the same two digits.
    if (i < end && isKeyType(bytes.at(i)))
        ++i;
    for (; i < end && !isLineBreak(bytes.at(i)); ++i)
        mask[i] = 1;
}

// A frame that carries key digits hides its CRC as well.
KeyMask finished(KeyMask mask, bool endsInCrc = true)
{
    // A mask without a single mark becomes an empty one, which is what callers test with
    // isEmpty().
    if (!mask.contains('\1'))
        return KeyMask();
    // Bare text passes false for `endsInCrc`, since its last two bytes are text like the rest.
    if (endsInCrc && mask.size() >= 4) {
        mask[mask.size() - 1] = 1;
        mask[mask.size() - 2] = 1;
    }
    return mask;
}

// Codes without a name are shown in hex, padded to two digits: 7 gives "Function 0x07".
QString functionName(int function)
{
    switch (function) {
    case 0x01:
        return WireText::tr("Read coils");
    case 0x02:
        return WireText::tr("Read discrete inputs");
    case 0x03:
        return WireText::tr("Read holding registers");
    case 0x04:
        return WireText::tr("Read input registers");
    case 0x05:
        return WireText::tr("Write coil");
    case 0x06:
        return WireText::tr("Write register");
    case 0x0F:
        return WireText::tr("Write coils");
    case 0x10:
        return WireText::tr("Write registers");
    case 0x17:
        return WireText::tr("Read/write registers");
    default:
        return WireText::tr("Function 0x%1")
            .arg(QString::number(function, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
}

QString exceptionName(int code)
{
    switch (code) {
    case 0x01:
        return WireText::tr("illegal function");
    case 0x02:
        return WireText::tr("illegal data address");
    case 0x03:
        return WireText::tr("illegal data value");
    case 0x04:
        return WireText::tr("server device failure");
    case 0x05:
        return WireText::tr("acknowledge");
    case 0x06:
        return WireText::tr("server device busy");
    case 0x08:
        return WireText::tr("memory parity error");
    case 0x0A:
        return WireText::tr("gateway path unavailable");
    case 0x0B:
        return WireText::tr("gateway target device failed to respond");
    default:
        return WireText::tr("unknown exception");
    }
}

// "1 byte", "2 bytes": spelled out, since the program ships no English plural forms.
QString byteCount(int n)
{
    return n == 1 ? WireText::tr("1 byte") : WireText::tr("%1 bytes").arg(n);
}

// Both ends are inclusive: 3 registers from 10 read "10–12". A count of 0 has its own wording,
// since the sum would give "10–9".
QString registerRange(const QString& name, int first, int count)
{
    if (count <= 0)
        return WireText::tr("%1 from %2, none").arg(name).arg(first);
    if (count == 1)
        return WireText::tr("%1 %2").arg(name).arg(first);
    return WireText::tr("%1 %2–%3").arg(name).arg(first).arg(first + count - 1);
}

// For data whose size does not fit the layout of its function. The callers return this before they
// read fields that may not be there.
QString malformed(int function, int dataSize)
{
    return WireText::tr("%1 with %2 of data, malformed")
        .arg(functionName(function), byteCount(dataSize));
}

QString otherFunction(int function, int dataSize)
{
    return WireText::tr("%1 with %2 of data").arg(functionName(function), byteCount(dataSize));
}

// `data` starts after the function byte; `mask` is aligned with it.
QString describeRequest(int function, const QByteArray& data, const KeyMask& mask)
{
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        // Two words, the first register and the quantity: 00 0A 00 03 reads as 10–12.
        if (data.size() != 4)
            return malformed(function, data.size());
        return registerRange(functionName(function), wordAt(data, 0), wordAt(data, 2));
    case 0x05: {
        if (data.size() != 4)
            return malformed(function, data.size());
        const int value = wordAt(data, 2);
        // A coil write has two regular values, 0xFF00 and 0x0000. Anything else is shown as raw
        // hex, so 1 appears as 0x0001 and not as a state.
        const QString state = value == 0xFF00 ? WireText::tr("on")
                              : value == 0x0000
                                  ? WireText::tr("off")
                                  : QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
        return WireText::tr("%1 %2 = %3")
            .arg(functionName(function))
            .arg(wordAt(data, 0))
            .arg(state);
    }
    case 0x06:
        if (data.size() != 4)
            return malformed(function, data.size());
        return WireText::tr("%1 %2 = %3")
            .arg(functionName(function))
            .arg(wordAt(data, 0))
            .arg(wordAt(data, 2));
    case 0x0F:
    case 0x10: {
        // Five bytes come before the values: first register, quantity and byte count. The first
        // test keeps byteAt(data, 4) inside the data; with 4 value bytes the size must be exactly
        // 9.
        if (data.size() < 5 || data.size() != 5 + byteAt(data, 4))
            return malformed(function, data.size());
        const int first = wordAt(data, 0);
        const QString range = registerRange(functionName(function), first, wordAt(data, 2));
        if (function != 0x10 || first != 0)
            return range;
        // The command buffer: the command as text, without the fill byte of an odd length.
        QByteArray text = data.mid(5);
        if (text.endsWith('\0'))
            text.chop(1);
        // The mask is cut at the same offset as the text to stay aligned. It may be one entry
        // longer after the chop, which does no harm because it is read by text index.
        return WireText::tr("%1: %2").arg(range, readableText(text, mask.mid(5)));
    }
    case 0x17: {
        // Read range, write range, then the byte count and the values written.
        if (data.size() < 9 || data.size() != 9 + byteAt(data, 8))
            return malformed(function, data.size());
        // The two ranges are four words in a row, at offsets 0, 2, 4 and 6. The written values
        // count in the size check but are not shown.
        return WireText::tr("%1: %2, %3")
            .arg(functionName(function),
                 registerRange(WireText::tr("read"), wordAt(data, 0), wordAt(data, 2)),
                 registerRange(WireText::tr("write"), wordAt(data, 4), wordAt(data, 6)));
    }
    default:
        return otherFunction(function, data.size());
    }
}

// The registers a read request asks for, or none when `request` is no such read.
bool requestedRange(const QByteArray& request, int function, int* first, int* count)
{
    // `request` is a whole RTU frame, so the function is its second byte. An empty request,
    // meaning an unknown one, fails here.
    if (request.size() < 8 || byteAt(request, 1) != function)
        return false;
    // A plain read is exactly 8 bytes with its CRC. Function 0x17 has at least 13: address,
    // function, two ranges of 4, byte count and CRC. Its read range comes first, so offsets 2 and
    // 4 serve both forms.
    if (function == 0x17 ? request.size() < 13 : request.size() != 8)
        return false;
    *first = wordAt(request, 2);
    *count = wordAt(request, 4);
    return true;
}

QString describeReply(int function, const QByteArray& data, const QByteArray& request,
                      const KeyMask& mask)
{
    // The high bit marks an exception and the low seven bits keep the function asked for: 0x83
    // with the byte 02 reads "Read holding registers: exception 2 (illegal data address)".
    if (function & 0x80) {
        const int base = function & 0x7F;
        if (data.size() != 1)
            return malformed(function, data.size());
        const int code = byteAt(data, 0);
        return WireText::tr("%1: exception %2 (%3)")
            .arg(functionName(base))
            .arg(code)
            .arg(exceptionName(code));
    }
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x17: {
        // The first byte counts the rest, so a count of 4 needs 5 bytes of data. isEmpty() comes
        // first because there may be no count to read.
        if (data.isEmpty() || data.size() != 1 + byteAt(data, 0))
            return malformed(function, data.size());
        int first = 0;
        int count = 0;
        // A read reply does not say which registers it holds; they come from the request. Without
        // a matching one only the function name is given.
        const QString name = requestedRange(request, function, &first, &count)
                                 ? registerRange(functionName(function), first, count)
                                 : functionName(function);
        const QByteArray values = data.mid(1);
        // These registers are shown as text. mask.mid(1) skips the entry of the count byte, as
        // data.mid(1) skips the byte itself.
        if (function == 0x03 || function == 0x17) {
            return WireText::tr("%1: %2 %3")
                .arg(name, byteCount(values.size()), readableText(values, mask.mid(1)));
        }
        // Input registers are shown as decimal words, at most 16 of them. The test on i + 1 leaves
        // out a last odd byte.
        if (function == 0x04) {
            QStringList numbers;
            for (int i = 0; i + 1 < values.size() && numbers.size() < 16; i += 2)
                numbers << QString::number(wordAt(values, i));
            // 16 words take 32 bytes, so a longer reply has values that were left out.
            if (values.size() > 32)
                numbers << QStringLiteral("…");
            return WireText::tr("%1: %2").arg(name, numbers.join(QStringLiteral(", ")));
        }
        return WireText::tr("%1: %2 of bits").arg(name, byteCount(values.size()));
    }
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10: {
        if (data.size() != 4)
            return malformed(function, data.size());
        // The second word is the value for a single write but the quantity for a multiple one,
        // hence the two wordings.
        const QString what =
            function == 0x05 || function == 0x06
                ? WireText::tr("%1 %2 = %3")
                      .arg(functionName(function))
                      .arg(wordAt(data, 0))
                      .arg(wordAt(data, 2))
                : registerRange(functionName(function), wordAt(data, 0), wordAt(data, 2));
        return WireText::tr("%1, confirmed").arg(what);
    }
    default:
        return otherFunction(function, data.size());
    }
}

// `data` and `dataMask` both start after the function byte. `request` matters for replies only and
// must be in RTU form, even when the reply came over TCP.
QString describePdu(int function, const QByteArray& data, bool sent, const QByteArray& request,
                    const KeyMask& dataMask)
{
    return sent ? describeRequest(function, data, dataMask)
                : describeReply(function, data, request, dataMask);
}

QString tooShort(int size)
{
    return WireText::tr("%1, too short for a frame").arg(byteCount(size));
}

} // namespace

int replyFrameLength(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return 0;
    const int function = byteAt(bytes, 1);
    // Address, function, exception code and two CRC bytes. This has to come before the switch,
    // which would answer -1 for a function with its high bit set.
    if (function & 0x80)
        return 5;
    // Functions whose replies give the number of bytes that follow in their third byte.
    const auto counted = [&bytes](int header) {
        // `header` counts the bytes up to and including the count, and the 2 is the CRC: a reply
        // with 4 value bytes is 3 + 4 + 2 = 9 long. Until the third byte is there the answer is 0.
        return bytes.size() < 3 ? 0 : header + byteAt(bytes, 2) + 2;
    };
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17:
        return counted(3);
    case 0x07:
        return 5;
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0B:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x16:
        return 10;
    case 0x18:
        // This function's count is a whole word, so four bytes are needed before the length is
        // known.
        return bytes.size() < 4 ? 0 : 4 + wordAt(bytes, 2) + 2;
    default:
        return -1;
    }
}

int requestFrameLength(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return 0;
    switch (byteAt(bytes, 1)) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
        return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    // The 9 covers everything but the values: address, function, first, quantity, byte count and
    // CRC. The count is at offset 6, and 4 value bytes make a frame of 13.
    case 0x0F:
    case 0x10:
        // Address, first, quantity, then the byte count of the values.
        return bytes.size() < 7 ? 0 : 9 + byteAt(bytes, 6);
    case 0x14:
    case 0x15:
        return bytes.size() < 3 ? 0 : 5 + byteAt(bytes, 2);
    case 0x16:
        return 10;
    // The 13 is address, function, two ranges of 4 bytes, byte count and CRC; the count is at
    // offset 10.
    case 0x17:
        // Read range, write range, then the byte count of the values written.
        return bytes.size() < 11 ? 0 : 13 + byteAt(bytes, 10);
    case 0x18:
        return 6;
    default:
        return -1;
    }
}

// The answers 0 and -1 cannot equal the size of a non-empty frame, so an undecided length counts
// as no match. Other frames than single writes can fit both: an 8-byte read from register 0x0300
// has 3 as its third byte, and as a reply that gives 3 + 3 + 2 = 8.
Shape shapeOf(const QByteArray& frame)
{
    const bool request = requestFrameLength(frame) == frame.size();
    const bool reply = replyFrameLength(frame) == frame.size();
    if (request && reply)
        return Shape::Either;
    if (request)
        return Shape::Request;
    return reply ? Shape::Reply : Shape::Neither;
}

bool hasValidCrc(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    // The CRC goes over the line low byte first, unlike the words wordAt() reads, so it is
    // compared byte by byte.
    const quint16 crc = modbusCrc16(frame.constData(), frame.size() - 2);
    return byteAt(frame, frame.size() - 2) == (crc & 0xFF) &&
           byteAt(frame, frame.size() - 1) == (crc >> 8);
}

QString spacedHex(const QByteArray& frame, const KeyMask& mask)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(frame.size() * 3);
    for (int i = 0; i < frame.size(); ++i) {
        if (i)
            text += QLatin1Char(' ');
        // Two stars take the place of two digits, so masked and plain frames line up.
        if (isSecret(mask, i)) {
            text += QLatin1String("**");
        } else {
            const quint8 b = byteAt(frame, i);
            text += QLatin1Char(digits[b >> 4]);
            text += QLatin1Char(digits[b & 0xF]);
        }
    }
    return text;
}

QString readableText(const QByteArray& bytes, const KeyMask& mask)
{
    QString text(QLatin1Char('"'));
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Tested before the character itself, so that a secret byte does not show through its
        // escape either.
        if (isSecret(mask, i)) {
            text += QLatin1Char('*');
            continue;
        }
        switch (c) {
        case '\r':
            text += QLatin1String("\\r");
            break;
        case '\n':
            text += QLatin1String("\\n");
            break;
        case '\t':
            text += QLatin1String("\\t");
            break;
        case '\\':
            text += QLatin1String("\\\\");
            break;
        case '"':
            text += QLatin1String("\\\"");
            break;
        default:
            // Bytes from 0x80 up fail this test whether char is signed or not. byteAt() then gives
            // the unsigned value, so 0xFF becomes \xff.
            if (c >= 0x20 && c < 0x7F)
                text += QLatin1Char(c);
            else
                text += QStringLiteral("\\x%1").arg(byteAt(bytes, i), 2, 16, QLatin1Char('0'));
        }
    }
    text += QLatin1Char('"');
    return text;
}

QString describe(const QByteArray& frame, bool sent, const QByteArray& request, const KeyMask& mask)
{
    // Four bytes are address, function and CRC. With three, the length given to mid() below would
    // be -1, which means "to the end".
    if (frame.size() < 4)
        return tooShort(frame.size());
    const int address = byteAt(frame, 0);
    const QString who =
        address == 0 ? WireText::tr("Broadcast") : WireText::tr("Address %1").arg(address);
    return who + QStringLiteral(" · ") +
           describePdu(byteAt(frame, 1), frame.mid(2, frame.size() - 4), sent, request,
                       mask.mid(2));
}

QString describeAdu(const QByteArray& adu, bool sent, const QByteArray& request,
                    const KeyMask& mask)
{
    // One byte more than the header is needed, because the function byte at offset 7 is read
    // below.
    if (adu.size() <= MbapHeaderSize)
        return tooShort(adu.size());
    const QString tid = QStringLiteral("%1").arg(transactionOf(adu), 4, 16, QLatin1Char('0'));
    // The request is turned into an RTU frame because requestedRange() counts its offsets from the
    // address byte and expects the room of a CRC.
    return WireText::tr("tid %1").arg(tid.toUpper()) + QStringLiteral(" · ") +
           WireText::tr("unit %1").arg(byteAt(adu, 6)) + QStringLiteral(" · ") +
           describePdu(byteAt(adu, 7), adu.mid(8), sent,
                       request.isEmpty() ? QByteArray() : rtuFrameOf(request), mask.mid(8));
}

int aduLength(const QByteArray& bytes)
{
    if (bytes.size() < MbapHeaderSize)
        return 0;
    // The length counts the unit id and the PDU, which has a function byte at least.
    const int length = wordAt(bytes, 4);
    // The length field starts counting at the unit id, the last byte of the header, so the total
    // is 6 + length: a field of 6 means 12 bytes. The largest accepted field is 254, which makes
    // 260.
    return length < 2 || MbapHeaderSize - 1 + length > MaxAduSize ? -1
                                                                  : MbapHeaderSize - 1 + length;
}

bool isAdu(const QByteArray& bytes)
{
    return aduLength(bytes) == bytes.size() && wordAt(bytes, 2) == 0;
}

quint16 transactionOf(const QByteArray& adu)
{
    return adu.size() < 2 ? 0 : quint16(wordAt(adu, 0));
}

// Dropping 6 header bytes and not 7 keeps the unit id, which stands where RTU has the address. A
// 12-byte read ADU becomes 6 + 2 = 8 bytes, the size KeyMasker::request() looks for.
QByteArray rtuFrameOf(const QByteArray& adu)
{
    return adu.mid(MbapHeaderSize - 1) + QByteArray(2, '\0');
}

KeyMask aduMask(const KeyMask& frameMask, int aduSize)
{
    if (frameMask.isEmpty())
        return KeyMask();
    // Six clear entries stand for the dropped header bytes, and left() cuts the two CRC entries,
    // which an ADU has no bytes for. For an ADU of 20 the frame mask has 16 entries; 14 are kept
    // and the total is 20 again.
    return KeyMask(MbapHeaderSize - 1, '\0') + frameMask.left(aduSize - (MbapHeaderSize - 1));
}

KeyMask commandTextMask(const QByteArray& command)
{
    KeyMask mask(command.size(), '\0');
    bool lineStart = true;
    for (int i = 0; i < command.size(); ++i) {
        const char c = command.at(i);
        if (isLineBreak(c)) {
            lineStart = true;
            continue;
        }
        // Blanks before the command do not hide it from the reader.
        if (!lineStart || c == ' ' || c == '\t')
            continue;
        lineStart = false;
        // The loop does not jump over the marked bytes. It passes them with lineStart false up to
        // the same line break that ended the marking.
        if (startsCommandKey(command, i))
            markCommandKey(command, i, command.size(), mask);
    }
    return finished(mask, false);
}

// Follows the same line rules as KeyMasker::reply(), but with local state, because the text is
// whole. A change to one belongs in the other too.
KeyMask replyTextMask(const QByteArray& text)
{
    KeyMask mask(text.size(), '\0');
    int column = 0;
    bool plus = false;
    bool masking = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (isLineBreak(c)) {
            column = 0;
            plus = masking = false;
            continue;
        }
        // Tested before the columns, so marking starts after the type: in "+A12" the A switches it
        // on and the 1 and 2 are marked.
        if (masking)
            mask[i] = 1;
        else if (column == 0)
            plus = c == '+';
        else if (column == 1 && plus && isKeyType(c))
            masking = true;
        ++column;
    }
    return finished(mask, false);
}

QByteArray maskedText(const QByteArray& text, const KeyMask& mask)
{
    QByteArray out = text;
    for (int i = 0; i < out.size(); ++i) {
        if (isSecret(mask, i))
            out[i] = '*';
    }
    return out;
}

KeyMask KeyMasker::commandMask(const QByteArray& frame)
{
    // Function 16 into register 0: the command buffer, the text after the byte count.
    if (frame.size() < 9 || byteAt(frame, 1) != 0x10 || wordAt(frame, 2) != 0)
        return KeyMask();
    // The byte count is held to what really comes before the CRC: a count of 200 in a frame of 20
    // ends the text at 18, not 207.
    const int end = qMax(7, qMin(7 + byteAt(frame, 6), frame.size() - 2));
    const KeyMask text = commandTextMask(frame.mid(7, end - 7));
    if (text.isEmpty())
        return KeyMask();
    KeyMask mask(frame.size(), '\0');
    // Replaces as many entries as it puts in, so the mask keeps the length of the frame.
    mask.replace(7, text.size(), text);
    return finished(mask);
}

KeyMask KeyMasker::request(const QByteArray& frame)
{
    if (frame.size() == 8 && byteAt(frame, 1) == 0x03) {
        // A read that goes on where the last one stopped fetches the rest of the same reply.
        const int first = wordAt(frame, 2);
        // After a read of 125 registers from 0 the next register is 125. A read from there keeps
        // the line state; one from any other register starts on a fresh line.
        if (first != m_nextTextRegister)
            m_text = TextState();
        m_nextTextRegister = first + wordAt(frame, 4);
    } else if (frame.size() >= 2 && byteAt(frame, 1) == 0x10) {
        // A multiple write ends the reply being fetched. No register is -1, so the next read
        // starts afresh too.
        m_text = TextState();
        m_nextTextRegister = -1;
    }
    return commandMask(frame);
}

KeyMask KeyMasker::reply(const QByteArray& frame, const QByteArray& request)
{
    // What counts of the request is already held in m_text, set up by request().
    Q_UNUSED(request)
    if (frame.size() < 2)
        return unexplained(frame);
    const int function = byteAt(frame, 1);
    if (function != 0x03) {
        // Exceptions, numbers and write confirmations carry no text; anything else may.
        const bool textless = (function & 0x80) || function == 0x01 || function == 0x02 ||
                              function == 0x04 || function == 0x05 || function == 0x06 ||
                              function == 0x0F || function == 0x10;
        return textless ? KeyMask() : unexplained(frame);
    }
    // Address, function, count and CRC make 5 bytes around the values. When the count does not
    // fit, the place of the text is unknown and the whole frame is searched instead.
    if (frame.size() < 5 || frame.size() != 5 + byteAt(frame, 2))
        return unexplained(frame);
    // Reply text: a key line is "+A", "+B", "+U" or "+X" at the start of a line, then the digits.
    KeyMask mask(frame.size(), '\0');
    for (int i = 3; i < frame.size() - 2; ++i) {
        const char c = frame.at(i);
        if (isLineBreak(c)) {
            m_text = TextState();
            continue;
        }
        // m_text outlives the loop: when one frame ends in "+A12" and the read that continues it
        // brings "34", those two bytes are marked as well.
        if (m_text.masking) {
            mask[i] = 1;
            continue;
        }
        if (m_text.column == 0)
            m_text.plus = c == '+';
        else if (m_text.column == 1 && m_text.plus && isKeyType(c))
            m_text.masking = true;
        ++m_text.column;
    }
    return finished(mask);
}

// Looks for both key patterns at every offset, not just at line starts, since nothing is known
// about where text begins. It may hide too much, and it neither uses nor changes the line state.
KeyMask KeyMasker::unexplained(const QByteArray& bytes)
{
    KeyMask mask(bytes.size(), '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        if (startsCommandKey(bytes, i)) {
            markCommandKey(bytes, i, bytes.size(), mask);
        } else if (bytes.at(i) == '+' && i + 1 < bytes.size() && isKeyType(bytes.at(i + 1))) {
            for (int j = i + 2; j < bytes.size() && !isLineBreak(bytes.at(j)); ++j)
                mask[j] = 1;
        }
    }
    // The last two bytes are hidden as a CRC only if they are one. Otherwise they are marked only
    // when a key pattern reaches them.
    return finished(mask, hasValidCrc(bytes));
}

// For a break in the conversation: the next reply is read from the start of a line.
void KeyMasker::reset()
{
    m_text = TextState();
    m_nextTextRegister = -1;
}

} // namespace WireDecoder
