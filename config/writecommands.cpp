/*
 * Checks the text a write would send, builds the commands, and names a command for messages. The
 * connectivity command is built apart from the others, whose list ends with "AT+P". The builders
 * check nothing: toLatin1() silently alters characters outside Latin-1, so the text checks have to
 * come before them.
 */
#include "config/readersettings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

namespace {

QByteArray number(int value)
{
    return QByteArray::number(value);
}

} // namespace

QString charactersOutsideLatin1(const QString& text)
{
    QVector<uint> seen;
    // Walks code points rather than QChars, so a character stored as a surrogate pair is reported
    // once and whole.
    for (const uint codePoint : text.toUcs4()) {
        if (codePoint > 0xFF && !seen.contains(codePoint))
            seen.append(codePoint);
    }
    QStringList characters;
    for (const uint codePoint : seen)
        characters << QString::fromUcs4(&codePoint, 1);
    return characters.join(QLatin1Char(' '));
}

QString escapedControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // A line feed becomes "\x0a". Backslashes are not escaped, so the same four characters typed
    // as text look identical in the result; this is for display, not for reading back.
    for (const QChar c : text) {
        const ushort code = c.unicode();
        // C0 and C1 controls and DEL: a terminal would act on them instead of showing them.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString controlCharactersIn(const QString& text)
{
    QStringList seen;
    for (const QChar c : text) {
        // C1 characters (0x80 to 0x9F) pass here, although escapedControlCharacters would escape
        // them.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            continue;
        const QString escape = escapedControlCharacters(c);
        if (!seen.contains(escape))
            seen << escape;
    }
    return seen.join(QLatin1Char(' '));
}

bool formatTooLong(const QString& format)
{
    // Counts the bytes that are sent: "é" is one in Latin-1, and exactly 32 still fit.
    return format.toLatin1().size() > MaxFormatLength;
}

QByteArray connectivityCommand(const WriteSettings& s)
{
    // The stop index is turned into a code, but the parity index goes out unchanged because it
    // must already equal the code. Address 5, stop index 1, parity index 2, 9600 baud and timeout
    // 100 give "AT+[=5,15,2,8,9600,100".
    return "AT+[=" + number(s.address) + ',' + number(stopCodeForIndex(s.stopIndex)) + ',' +
           number(s.parityIndex) + ",8," + number(s.baud) + ',' + number(s.timeoutMs);
}

QList<QByteArray> settingCommands(const WriteSettings& s)
{
    QList<QByteArray> commands;
    commands << "AT+L" + number(s.led ? 1 : 0);
    commands << "AT+Z" + number(s.buzzer ? 1 : 0);
    commands << "AT+G=" + number(s.gain);
    commands << "AT+T" + number(s.intervalMs);
    // On is sent as 2 here, not 1 as for the LED and the buzzer.
    commands << "AT+SCAN" + number(s.scanAfterPowerOn ? 2 : 0);
    // Values are appended, never substituted into a template, so a '%' in a key or in the
    // format line goes out as typed.
    commands << QByteArray("AT+K") + (s.classicKeyType == ClassicKeyType::B ? 'B' : 'A') +
                    s.classicKey.toLatin1();
    // Only presence is tested: a key that is set but empty would still send a bare "AT+KU".
    if (s.ultralightKey)
        commands << "AT+KU" + s.ultralightKey->toLatin1();
    if (s.plusKey)
        commands << "AT+KX" + s.plusKey->toLatin1();
    commands << "AT+F=" + s.format.toLatin1();
    commands << "AT+P";
    return commands;
}

QString settingNameOfCommand(const QByteArray& command)
{
    // Longer prefixes first: "AT+KU" before "AT+K".
    static const struct
    {
        const char* prefix;
        const char* name;
    } names[] = {
        {"AT+[", QT_TRANSLATE_NOOP("WriteCommands", "Connectivity (address and line settings)")},
        {"AT+SCAN", QT_TRANSLATE_NOOP("WriteCommands", "Scanning after power-on")},
        {"AT+KU", QT_TRANSLATE_NOOP("WriteCommands", "Ultralight/NTAG key")},
        {"AT+KX", QT_TRANSLATE_NOOP("WriteCommands", "Plus key")},
        {"AT+K", QT_TRANSLATE_NOOP("WriteCommands", "Classic key")},
        {"AT+L", QT_TRANSLATE_NOOP("WriteCommands", "LED")},
        {"AT+Z", QT_TRANSLATE_NOOP("WriteCommands", "Buzzer")},
        {"AT+G", QT_TRANSLATE_NOOP("WriteCommands", "Gain")},
        {"AT+T", QT_TRANSLATE_NOOP("WriteCommands", "Interval")},
        {"AT+F", QT_TRANSLATE_NOOP("WriteCommands", "Output format")},
        {"AT+P", QT_TRANSLATE_NOOP("WriteCommands", "Saving the settings in the reader")},
    };
    // The first matching prefix wins, so "AT+KA" and "AT+KB" commands fall through to "AT+K". The
    // table holds untranslated text; translating at each call follows the language in use then.
    for (const auto& entry : names) {
        if (command.startsWith(entry.prefix))
            return QCoreApplication::translate("WriteCommands", entry.name);
    }
    return QCoreApplication::translate("WriteCommands", "Other setting");
}
