/*
 * Turns the bytes of a reader's reply into a ReaderSettings. A reply goes through decodeReply,
 * then replyLines, then parseReply, which hands each line to applyLine to fill one shared result.
 * An "ERROR" line matches no rule there and is skipped, so a caller has to ask replyHasError
 * itself before using the settings.
 */
#include "config/readersettings.h"

#include <QStringList>

namespace {

std::optional<uint> unsignedNumber(const QString& text)
{
    bool ok = false;
    // "-1", "abc" and 4294967296 all clear ok, so the field stays unset instead of becoming 0.
    const uint value = text.toUInt(&ok, 10);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

// Unreadable text becomes 0 here, so after "+G=x" the gain is set and looks the same as after
// "+G=0".
int numberOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

ConnectivityRecord connectivityRecord(const QString& rest)
{
    // Empty parts are dropped before counting: "1,,0,8,9600,100" leaves five fields and is
    // refused, while a trailing comma after six fields does no harm.
    const QStringList fields = rest.split(QLatin1Char(','), Qt::SkipEmptyParts);
    ConnectivityRecord record;
    // Only the count decides; a well-formed record can still hold unset fields, so each one needs
    // its own check.
    record.wellFormed = fields.size() == 6;
    if (!record.wellFormed)
        return record;
    record.address = unsignedNumber(fields.at(0));
    record.stopCode = unsignedNumber(fields.at(1));
    record.parityCode = unsignedNumber(fields.at(2));
    record.baud = unsignedNumber(fields.at(4));
    record.timeoutMs = unsignedNumber(fields.at(5));
    return record;
}

bool isClassicKeyLine(const QString& line)
{
    // Two prefix characters and 12 digits make 14. The size is tested first, so at(2) exists;
    // whether the digits are hex is not checked.
    return line.size() == 14 && line.at(2) != QLatin1Char('=');
}

// The first rule whose prefix and condition match the line applies; the order matters
// ("+SCAN=" must not be taken for anything shorter, "+A"/"+B" need their length).
void applyLine(const QString& line, ReaderSettings& s)
{
    auto rest = [&line](int prefixLength) {
        return line.mid(prefixLength);
    };
    if (line.startsWith(QLatin1String("+[="))) {
        // Connectivity lines add up, whereas for the other settings a later line replaces an
        // earlier one.
        s.connectivity.append(connectivityRecord(rest(3)));
    } else if (line.startsWith(QLatin1String("+L"))) {
        s.led = rest(2) == QLatin1String("1");
    } else if (line.startsWith(QLatin1String("+Z"))) {
        s.buzzer = rest(2) == QLatin1String("1");
    } else if (line.startsWith(QLatin1String("+G="))) {
        s.gain = numberOrZero(rest(3));
    } else if (line.startsWith(QLatin1String("+T"))) {
        s.intervalMs = numberOrZero(rest(2));
    } else if (line.startsWith(QLatin1String("+A")) && isClassicKeyLine(line)) {
        s.classicKeyType = ClassicKeyType::A;
        s.classicKey = rest(2);
    } else if (line.startsWith(QLatin1String("+B")) && isClassicKeyLine(line)) {
        s.classicKeyType = ClassicKeyType::B;
        s.classicKey = rest(2);
    } else if (line.startsWith(QLatin1String("+U")) && line.size() == 10) {
        s.ultralightKey = rest(2);
    } else if (line.startsWith(QLatin1String("+X")) && line.size() == 34) {
        s.plusKey = rest(2);
    } else if (line.startsWith(QLatin1String("+SCAN="))) {
        // Any text but "0" counts as on, even an empty one; the LED and buzzer rules are the
        // reverse, on only for "1".
        s.scanAfterPowerOn = rest(6) != QLatin1String("0");
    } else if (line.startsWith(QLatin1String("+F="))) {
        s.format = rest(3);
    }
}

} // namespace

int stopCodeForIndex(int index)
{
    switch (index) {
    case 1:
        return 15;
    case 2:
        return 20;
    default:
        return 10;
    }
}

int stopIndexForCode(std::optional<uint> code)
{
    // An unset code equals neither number, so it ends at index 0, as does an unknown code such as
    // 12.
    if (code == 15u)
        return 1;
    if (code == 20u)
        return 2;
    return 0;
}

QList<QByteArray> configurationQueries()
{
    return {"AT+[?", "AT+L?", "AT+Z?", "AT+G?", "AT+T?", "AT+SCAN?", "AT+K?", "AT+F?"};
}

QString decodeReply(const QByteArray& reply)
{
    const int nul = reply.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? reply : reply.left(nul));
}

QStringList replyLines(const QString& reply)
{
    // A last piece without its "\r\n" is returned as a line too, so a reply cut short can yield a
    // shortened value.
    return reply.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

bool replyHasError(const QStringList& lines)
{
    // The whole line must be "ERROR", in capitals; a line that merely contains the word does not
    // count.
    return lines.contains(QStringLiteral("ERROR"));
}

ReaderSettings parseReply(const QStringList& lines)
{
    ReaderSettings settings;
    for (const QString& line : lines)
        applyLine(line, settings);
    return settings;
}
