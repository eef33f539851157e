// Any bytes a reader might send as the reply to a query or a setting command, through the reply
// parser that fills the main window's fields.

#include "config/readersettings.h"
#include "fuzzsupport.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

void checkLines(const QString& reply, const QStringList& lines)
{
    FUZZ_CHECK(!reply.contains(QChar(0)));
    int characters = 0;
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.isEmpty());
        FUZZ_CHECK(!line.contains(QStringLiteral("\r\n")));
        characters += line.size();
    }
    FUZZ_CHECK(characters <= reply.size());
}

// The last line with `prefix`, if any; none of the switch and number rules shares its prefix with
// an earlier rule, so the last such line is the one that counts.
std::optional<QString> lastRest(const QStringList& lines, QLatin1String prefix)
{
    std::optional<QString> rest;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            rest = line.mid(prefix.size());
    }
    return rest;
}

void checkSwitches(const QStringList& lines, const ReaderSettings& s)
{
    const auto led = lastRest(lines, QLatin1String("+L"));
    FUZZ_CHECK(s.led.has_value() == led.has_value());
    FUZZ_CHECK(!led || *s.led == (*led == QLatin1String("1")));
    const auto buzzer = lastRest(lines, QLatin1String("+Z"));
    FUZZ_CHECK(s.buzzer.has_value() == buzzer.has_value());
    FUZZ_CHECK(!buzzer || *s.buzzer == (*buzzer == QLatin1String("1")));
    const auto scan = lastRest(lines, QLatin1String("+SCAN="));
    FUZZ_CHECK(s.scanAfterPowerOn.has_value() == scan.has_value());
    FUZZ_CHECK(!scan || *s.scanAfterPowerOn == (*scan != QLatin1String("0")));
    FUZZ_CHECK(s.gain.has_value() == lastRest(lines, QLatin1String("+G=")).has_value());
    FUZZ_CHECK(s.intervalMs.has_value() == lastRest(lines, QLatin1String("+T")).has_value());
    FUZZ_CHECK(s.format == lastRest(lines, QLatin1String("+F=")));
}

// What a rule takes from a line is exactly the rest after its prefix, at the lengths the rules
// demand, so a field never receives more or less than the reader sent.
void checkSettings(const QStringList& lines, const ReaderSettings& s)
{
    if (s.classicKey) {
        FUZZ_CHECK(s.classicKey->size() == 12);
        FUZZ_CHECK(s.classicKeyType.has_value());
        const QChar type = *s.classicKeyType == ClassicKeyType::A ? 'A' : 'B';
        FUZZ_CHECK(lines.contains(QStringLiteral("+") + type + *s.classicKey));
    } else {
        FUZZ_CHECK(!s.classicKeyType.has_value());
    }
    if (s.ultralightKey) {
        FUZZ_CHECK(s.ultralightKey->size() == 8);
        FUZZ_CHECK(lines.contains(QStringLiteral("+U") + *s.ultralightKey));
    }
    if (s.plusKey) {
        FUZZ_CHECK(s.plusKey->size() == 32);
        FUZZ_CHECK(lines.contains(QStringLiteral("+X") + *s.plusKey));
    }
    checkSwitches(lines, s);

    int records = 0;
    for (const QString& line : lines)
        records += line.startsWith(QLatin1String("+[=")) ? 1 : 0;
    FUZZ_CHECK(s.connectivity.size() == records);
    for (const ConnectivityRecord& record : s.connectivity) {
        if (!record.wellFormed) {
            FUZZ_CHECK(!record.address && !record.stopCode && !record.parityCode && !record.baud &&
                       !record.timeoutMs);
        }
        const int stopIndex = stopIndexForCode(record.stopCode);
        FUZZ_CHECK(stopIndex >= 0 && stopIndex <= 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString reply = decodeReply(bytes);
    const QStringList lines = replyLines(reply);
    checkLines(reply, lines);

    replyHasError(lines);
    checkSettings(lines, parseReply(lines));
    return 0;
}
