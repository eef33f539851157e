/*
 * Turns profile text into a Profile and back, and sets a Profile against what a reader reported.
 * Reading goes from bytes through parseProfile, which cuts each line into name and value, to
 * setValue, which checks the value and fills the matching optional field. In the other direction
 * valueText gives a field's text, and writing, listing and comparing build on it. An unset
 * optional means "not part of the profile" throughout, so no function here puts a default in its
 * place. The functions share no changing state, only the constant name and text tables, and
 * ProfileFormat::settingNames() fixes the order in which settings are written and checked.
 */
#include "config/profile.h"

#include "files/safefile.h"
#include <QCoreApplication>

#include <QHash>
#include <QTextCodec>

#include <climits>

namespace {

// The messages' translation context.
struct ProfileText
{
    // Gives the struct a static tr(), so the free functions below can translate without a QObject.
    Q_DECLARE_TR_FUNCTIONS(Profile)
};

// These must stay lower case: parseProfile lowers the written name before it looks it up, so a
// capital letter here would make the setting impossible to read.
const QString Address = QStringLiteral("address");
const QString StopBits = QStringLiteral("stopbits");
const QString Parity = QStringLiteral("parity");
const QString Baud = QStringLiteral("baud");
const QString Timeout = QStringLiteral("timeout");
const QString Led = QStringLiteral("led");
const QString Buzzer = QStringLiteral("buzzer");
const QString Gain = QStringLiteral("gain");
const QString Interval = QStringLiteral("interval");
const QString Scanning = QStringLiteral("scanning");
const QString KeyType = QStringLiteral("keytype");
const QString Key = QStringLiteral("key");
const QString UltralightKey = QStringLiteral("ultralightkey");
const QString PlusKey = QStringLiteral("pluskey");
const QString Format = QStringLiteral("format");

// Counted in hex digits, two to a byte: 12 digits are 6 bytes, 8 are 4 and 32 are 16.
constexpr int ClassicKeyDigits = 12;
constexpr int UltralightKeyDigits = 8;
constexpr int PlusKeyDigits = 32;
// A value quoted back in a message is cut here: a line of junk should not flood the terminal.
constexpr int QuotedValueLimit = 40;

// A text's position is the value the profile stores, so the order is fixed: "1.5" is stored as
// stopIndex 1. Reordering would change the meaning of every index already held.
const QStringList stopTexts{QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
// The position is also the reader's parity code, which parityCodeText and
// profileFromReaderSettings use directly as an index.
const QStringList parityTexts{QStringLiteral("none"), QStringLiteral("odd"),
                              QStringLiteral("even")};

// The one spelling used for output. A file may say led=1, but it is stored as true, so it is
// written back and compared as "on".
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString keyTypeText(ClassicKeyType type)
{
    return type == ClassicKeyType::B ? QStringLiteral("B") : QStringLiteral("A");
}

// A value of 45 characters appears as its first 40 followed by "...", all in quotes. Keys must not
// be passed through here, since the text ends up in messages.
QString shown(const QString& value)
{
    const QString cut = value.size() > QuotedValueLimit
                            ? value.left(QuotedValueLimit) + QStringLiteral("...")
                            : value;
    return QLatin1Char('"') + cut + QLatin1Char('"');
}

// Plain decimal digits only: a sign, blanks or a fraction inside the value make it malformed
// rather than quietly cut short.
std::optional<int> decimal(const QString& text, int low, int high)
{
    // Nine digits reach 999999999 at most, which fits a 32-bit int, so the conversion below cannot
    // overflow. Leading zeros count towards the limit: "017" is 17, but "0000000017" is refused
    // for its ten characters.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The length must match exactly, with no blanks or separators, and the result is upper case, so
// that a key typed as "a0b1" and one typed as "A0B1" are stored alike.
std::optional<QString> hexDigits(const QString& text, int digits)
{
    if (text.size() != digits)
        return std::nullopt;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return std::nullopt;
    }
    return text.toUpper();
}

std::optional<bool> switchValue(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("on") || lower == QLatin1String("1"))
        return true;
    if (lower == QLatin1String("off") || lower == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Gives -1 for a character that is no hex digit, which lets unquote use the same value for "the
// line ended here".
int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// The value after the '=': in quotes exactly as written (escapes resolved), otherwise without
// the blanks around it.
bool unquote(const QString& raw, QString* value, QString* reason)
{
    // Trimming first also removes blanks after a closing quote, so the check at the end only meets
    // real text there. Blanks inside the quotes are untouched.
    const QString text = raw.trimmed();
    // Without an opening quote nothing is special: backslashes and later quotes are kept as they
    // stand.
    if (!text.startsWith(QLatin1Char('"'))) {
        *value = text;
        return true;
    }
    QString out;
    // Starts behind the opening quote. The loop leaves i on the closing quote, or at text.size()
    // when there is none, and the checks after it depend on that.
    int i = 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            *reason = ProfileText::tr("a backslash ends the line");
            return false;
        }
        // Stepping onto the escaped character here is what keeps \" from being taken as the
        // closing quote on the next turn.
        const QChar next = text.at(++i);
        if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
            out += next;
        } else if (next == QLatin1Char('x')) {
            // The position is checked before each digit is read, so "\x4" at the end of a line
            // gives -1 rather than a read past the end. For \x41 the digits are 4 and 1, and 4 *
            // 16 + 1 = 65 is the letter A.
            const int high = i + 1 < text.size() ? hexValue(text.at(i + 1)) : -1;
            const int low = i + 2 < text.size() ? hexValue(text.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                *reason = ProfileText::tr("\\x needs two hexadecimal digits");
                return false;
            }
            out += QChar(high * 16 + low);
            // Skips the two digits; the loop's own step then moves past the second one.
            i += 2;
        } else {
            *reason = ProfileText::tr("unknown escape \\%1 (known: \\\\, \\\", \\xHH)").arg(next);
            return false;
        }
    }
    if (i >= text.size()) {
        *reason = ProfileText::tr("the closing quote is missing");
        return false;
    }
    // The closing quote must be the last character. format="a" b stops with i on the second quote
    // and is refused because of the b.
    if (i + 1 != text.size()) {
        *reason = ProfileText::tr("text after the closing quote");
        return false;
    }
    *value = out;
    return true;
}

QString unknownSetting(const QString& name)
{
    return ProfileText::tr("unknown setting %1 (known: %2)")
        .arg(shown(name), ProfileFormat::settingNames().join(QStringLiteral(", ")));
}

// Sets one setting from its value; false with the reason (never quoting a key).
bool setValue(Profile& p, const QString& name, const QString& value, QString* reason)
{
    using namespace ProfileFormat;
    // These helpers set the reason and return false, so each branch below can return their result
    // directly. The two that quote the value are for settings that are no secret.
    const auto outOfRange = [&](int low, int high) {
        *reason = ProfileText::tr("%1: %2 is not a whole number from %3 to %4")
                      .arg(name, shown(value))
                      .arg(low)
                      .arg(high);
        return false;
    };
    const auto notOneOf = [&](const QString& choices) {
        *reason = ProfileText::tr("%1: %2 is not one of %3").arg(name, shown(value), choices);
        return false;
    };
    const auto number = [&](std::optional<int>& field, int low, int high) {
        // The field is assigned before the outcome is known, so a refused value leaves it unset.
        // That is harmless to parseProfile, which gives up the whole profile on a failure.
        field = decimal(value, low, high);
        return field ? true : outOfRange(low, high);
    };
    const auto onOffSwitch = [&](std::optional<bool>& field) {
        field = switchValue(value);
        return field ? true : notOneOf(QStringLiteral("on, off, 1, 0"));
    };
    // The message names the setting and the expected length only. Adding shown(value) here would
    // print a card key, even one with a single wrong digit.
    const auto hexKey = [&](std::optional<QString>& field, int digits) {
        field = hexDigits(value, digits);
        if (field)
            return true;
        *reason = ProfileText::tr("%1: not %2 hexadecimal digits").arg(name).arg(digits);
        return false;
    };

    if (name == Address)
        return number(p.address, MinAddress, MaxAddress);
    if (name == StopBits) {
        // Only the listed texts match, character for character: "1.5" gives index 1, while "1.50"
        // or "01" gives -1 and is refused.
        const int index = stopTexts.indexOf(value);
        if (index < 0)
            return notOneOf(stopTexts.join(QStringLiteral(", ")));
        p.stopIndex = index;
        return true;
    }
    if (name == Parity) {
        const int index = parityTexts.indexOf(value.toLower());
        if (index < 0)
            return notOneOf(parityTexts.join(QStringLiteral(", ")));
        p.parityIndex = index;
        return true;
    }
    if (name == Baud)
        return number(p.baud, MinBaud, MaxBaud);
    if (name == Timeout)
        return number(p.timeoutMs, MinTimeoutMs, MaxTimeoutMs);
    if (name == Led)
        return onOffSwitch(p.led);
    if (name == Buzzer)
        return onOffSwitch(p.buzzer);
    if (name == Gain)
        return number(p.gain, MinGain, MaxGain);
    if (name == Interval)
        return number(p.intervalMs, MinIntervalMs, MaxIntervalMs);
    if (name == Scanning)
        return onOffSwitch(p.scanning);
    if (name == KeyType) {
        const QString upper = value.toUpper();
        if (upper == QLatin1String("A"))
            p.keyType = ClassicKeyType::A;
        else if (upper == QLatin1String("B"))
            p.keyType = ClassicKeyType::B;
        else
            return notOneOf(QStringLiteral("A, B"));
        return true;
    }
    if (name == Key)
        return hexKey(p.key, ClassicKeyDigits);
    if (name == UltralightKey)
        return hexKey(p.ultralightKey, UltralightKeyDigits);
    if (name == PlusKey)
        return hexKey(p.plusKey, PlusKeyDigits);
    if (name == Format) {
        // The format is checked for characters first and for length last, so a line with several
        // problems is reported for its characters. Unlike the other settings it may arrive here
        // empty.
        const QString outside = charactersOutsideLatin1(value);
        if (!outside.isEmpty()) {
            *reason = ProfileText::tr("format: characters the reader cannot take: %1").arg(outside);
            return false;
        }
        const QString controls = controlCharactersIn(value);
        if (!controls.isEmpty()) {
            *reason = ProfileText::tr("format: control characters the reader cannot take: %1")
                          .arg(controls);
            return false;
        }
        if (formatTooLong(value)) {
            *reason = ProfileText::tr("format: longer than %1 characters").arg(MaxFormatLength);
            return false;
        }
        // Stored exactly as written, without trimming or change of case, because blanks and
        // letters are part of what the reader outputs.
        p.format = value;
        return true;
    }
    *reason = unknownSetting(name);
    return false;
}

// Only whole lines can be comments, indented or not. In gain=33 # hall the value is "33 # hall",
// which decimal() refuses.
bool isCommentOrBlank(const QString& line)
{
    const QString text = line.trimmed();
    return text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'));
}

// Nothing means that the setting is unset or the name unknown. Profile::settingNames() finds out
// through this function what a profile holds, so a new setting needs a branch here, or it would be
// left out of written files, comparisons and isEmpty() without any message.
std::optional<QString> valueText(const Profile& p, const QString& name)
{
    const auto number = [](const std::optional<int>& v) {
        return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
    };
    const auto flag = [](const std::optional<bool>& v) {
        return v ? std::optional<QString>(onOff(*v)) : std::nullopt;
    };
    if (name == Address)
        return number(p.address);
    // value() gives an empty string for an index outside the list, where at() would require a
    // valid one.
    if (name == StopBits)
        return p.stopIndex ? std::optional<QString>(stopTexts.value(*p.stopIndex)) : std::nullopt;
    if (name == Parity)
        return p.parityIndex ? std::optional<QString>(parityTexts.value(*p.parityIndex))
                             : std::nullopt;
    if (name == Baud)
        return number(p.baud);
    if (name == Timeout)
        return number(p.timeoutMs);
    if (name == Led)
        return flag(p.led);
    if (name == Buzzer)
        return flag(p.buzzer);
    if (name == Gain)
        return number(p.gain);
    if (name == Interval)
        return number(p.intervalMs);
    if (name == Scanning)
        return flag(p.scanning);
    if (name == KeyType)
        return p.keyType ? std::optional<QString>(keyTypeText(*p.keyType)) : std::nullopt;
    if (name == Key)
        return p.key;
    if (name == UltralightKey)
        return p.ultralightKey;
    if (name == PlusKey)
        return p.plusKey;
    if (name == Format)
        return p.format;
    return std::nullopt;
}

// The last connectivity record governs, as the window shows the last one it received.
const ConnectivityRecord* lastRecord(const ReaderSettings& s)
{
    // The pointer refers into s, so it is good only while s lives and its list is unchanged.
    return s.connectivity.isEmpty() ? nullptr : &s.connectivity.last();
}

// The code counts in tenths: 20 divides evenly and gives "2", 15 gives "1.5". These match
// stopTexts, so compareProfile can compare the texts, and an unlisted code such as 25 still shows
// as "2.5".
QString stopCodeText(uint code)
{
    if (code % 10 == 0)
        return QString::number(code / 10);
    return QStringLiteral("%1.%2").arg(code / 10).arg(code % 10);
}

// A code without a name is shown as its number. It then equals none of the parity texts, so the
// comparison fails and still tells what the reader holds.
QString parityCodeText(uint code)
{
    return code < uint(parityTexts.size()) ? parityTexts.at(int(code)) : QString::number(code);
}

// Only the three codes that have a place in stopTexts are converted. An absent or other code gives
// nothing, so it is never taken for one of the listed settings.
std::optional<int> stopIndexOfCode(std::optional<uint> code)
{
    if (code == 10u || code == 15u || code == 20u)
        return stopIndexForCode(code);
    return std::nullopt;
}

// Compares as unsigned before converting, so a value above INT_MAX is refused instead of turning
// negative. The lower bound must not be negative, since it is converted to uint as well.
std::optional<int> inRange(std::optional<uint> value, int low, int high)
{
    if (!value || *value < uint(low) || *value > uint(high))
        return std::nullopt;
    return int(*value);
}

} // namespace

bool Profile::isEmpty() const
{
    return settingNames().isEmpty();
}

// Tests whether the fields are set, not what they hold: a timeout of 0 counts as a connectivity
// setting.
bool Profile::hasConnectivity() const
{
    return address || stopIndex || parityIndex || baud || timeoutMs;
}

// Works on a copy. The five fields are the same ones that hasConnectivity() and isLineSetting()
// name, and the three must be kept in step.
Profile Profile::withoutLineSettings() const
{
    Profile p = *this;
    p.address.reset();
    p.stopIndex.reset();
    p.parityIndex.reset();
    p.baud.reset();
    p.timeoutMs.reset();
    return p;
}

bool Profile::isLineSetting(const QString& settingName)
{
    return settingName == Address || settingName == StopBits || settingName == Parity ||
           settingName == Baud || settingName == Timeout;
}

bool Profile::hasKeys() const
{
    return key || ultralightKey || plusKey;
}

// Asks for each known name whether the profile has a value, so the result follows file order and
// not the order in which the settings were read.
QStringList Profile::settingNames() const
{
    QStringList names;
    for (const QString& name : ProfileFormat::settingNames()) {
        if (valueText(*this, name))
            names << name;
    }
    return names;
}

// Two unset fields are equal, and an unset field differs from one that is set to any value. Keys
// are compared with their case here, unlike in compareProfile. A new field must be added to this
// list too.
bool Profile::operator==(const Profile& o) const
{
    return address == o.address && stopIndex == o.stopIndex && parityIndex == o.parityIndex &&
           baud == o.baud && timeoutMs == o.timeoutMs && led == o.led && buzzer == o.buzzer &&
           gain == o.gain && intervalMs == o.intervalMs && scanning == o.scanning &&
           keyType == o.keyType && key == o.key && ultralightKey == o.ultralightKey &&
           plusKey == o.plusKey && format == o.format;
}

// The order here is the order of written files, of comparison results and of the names in the
// "unknown setting" message. parseProfile refuses any name missing from it, and a name added here
// needs its branches in setValue and valueText.
QStringList ProfileFormat::settingNames()
{
    return {Address,  StopBits, Parity,  Baud, Timeout,       Led,     Buzzer, Gain,
            Interval, Scanning, KeyType, Key,  UltralightKey, PlusKey, Format};
}

// Decides which values profileText leaves out and compareProfile blanks, so a new secret setting
// must be named here.
bool ProfileFormat::isKey(const QString& settingName)
{
    return settingName == Key || settingName == UltralightKey || settingName == PlusKey;
}

QString ProfileError::message() const
{
    // The file's name and the text quoted from it are shown on terminals: their control
    // characters are written out, never sent.
    if (line <= 0)
        return escapedControlCharacters(QStringLiteral("%1: %2").arg(fileName, reason));
    return escapedControlCharacters(
        QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(reason));
}

// Stops at the first line it refuses and returns no part of the profile, so a caller never gets a
// half-read one. Line numbers in errors count from 1, comments and blank lines included.
std::optional<Profile> parseProfile(const QByteArray& text, const QString& fileName,
                                    ProfileError* error)
{
    const auto refuse = [&](int line, const QString& reason) -> std::optional<Profile> {
        if (error)
            *error = ProfileError{fileName, line, reason};
        return std::nullopt;
    };
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    // Splitting the bytes before decoding is sound because in UTF-8 the newline byte never occurs
    // inside a longer character. A final newline yields one more, empty line, which is skipped as
    // blank.
    const QList<QByteArray> rawLines = text.split('\n');
    Profile profile;
    // Maps the lowered name to the line that gave it first, so "Gain" and "gain" count as the same
    // setting given twice.
    QHash<QString, int> firstLine;
    for (int n = 0; n < rawLines.size(); ++n) {
        QByteArray bytes = rawLines.at(n);
        // Accepts files with Windows line ends.
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Some editors put a UTF-8 byte order mark at the start of a file; left in, it would
        // become part of the first name.
        if (n == 0 && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        // A new state for each line ties a decoding error to that line. invalidChars counts bytes
        // that are not UTF-8, and remainingChars catches a character cut off by the end of the
        // line; without these checks toUnicode would put replacement characters in their place.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString line = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return refuse(n + 1, ProfileText::tr("not UTF-8 text"));
        if (isCommentOrBlank(line))
            continue;
        // The first '=' divides the line, so a value may contain more of them: format="a=b" has
        // the value a=b.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return refuse(n + 1, ProfileText::tr("expected name=value"));
        // The name as typed is kept for the "unknown setting" message, while the lowered one is
        // used for everything else.
        const QString written = line.left(equals).trimmed();
        const QString name = written.toLower();
        if (name.isEmpty())
            return refuse(n + 1, ProfileText::tr("a value without a setting name"));
        if (!ProfileFormat::settingNames().contains(name))
            return refuse(n + 1, unknownSetting(written));
        if (firstLine.contains(name))
            return refuse(n + 1, ProfileText::tr("%1 is given twice (first on line %2)")
                                     .arg(name)
                                     .arg(firstLine.value(name)));
        firstLine.insert(name, n + 1);
        QString value;
        QString reason;
        if (!unquote(line.mid(equals + 1), &value, &reason))
            return refuse(n + 1, QStringLiteral("%1: %2").arg(name, reason));
        // Only the format can be empty, which is a different thing from leaving it out. Both gain=
        // and gain="" are refused.
        if (value.isEmpty() && name != Format)
            return refuse(n + 1, ProfileText::tr("%1 has no value").arg(name));
        // The reasons from setValue already begin with the setting's name, so none is added here,
        // unlike for those from unquote.
        if (!setValue(profile, name, value, &reason))
            return refuse(n + 1, reason);
    }
    return profile;
}

std::optional<Profile> readProfileFile(const QString& path, ProfileError* error)
{
    QString reason;
    const std::optional<QByteArray> text =
        SafeFile::readRegular(path, ProfileFormat::MaxFileBytes, &reason);
    if (!text) {
        if (error)
            *error = ProfileError{path, 0, reason};
        return std::nullopt;
    }
    return parseProfile(*text, path, error);
}

std::optional<QString> settingValue(const Profile& profile, const QString& settingName)
{
    return valueText(profile, settingName);
}

// The counterpart of unquote: reading the result back gives the same format. Escapes are padded to
// two digits because unquote takes exactly two, so a tab (code 9) becomes \x09 and not \x9.
QString quotedFormat(const QString& format)
{
    QString out(QLatin1Char('"'));
    for (const QChar c : format) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\') + c;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD) {
            // Control characters and the invisible ones would not show in an editor or a diff.
            out += QStringLiteral("\\x") +
                   QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Keys left out are skipped without a trace in the text, so a profile read back from it simply
// lacks them.
QByteArray profileText(const Profile& profile, bool includeKeys)
{
    QString text = QStringLiteral("# ZODUVAZirU reader profile\n");
    for (const QString& name : ProfileFormat::settingNames()) {
        if (!includeKeys && ProfileFormat::isKey(name))
            continue;
        const std::optional<QString> value = valueText(profile, name);
        if (!value)
            continue;
        // Only the format needs quotes, as the other values are numbers, fixed words or hex
        // digits. The text is encoded as UTF-8, as parseProfile expects.
        text += name + QLatin1Char('=') + (name == Format ? quotedFormat(*value) : *value) +
                QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool writeProfileFile(const QString& path, const Profile& profile, bool includeKeys, QString* error)
{
    // A file with keys is the user's alone.
    const SafeFile::Access access =
        includeKeys && profile.hasKeys() ? SafeFile::Access::OwnerOnly : SafeFile::Access::Usual;
    QString reason;
    if (!SafeFile::write(path, profileText(profile, includeKeys), access, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}

Profile profileFromReaderSettings(const ReaderSettings& s, QStringList* leftOut)
{
    using namespace ProfileFormat;
    Profile p;
    QStringList dropped;
    // `reported` separates a value the reader gave but the profile cannot hold, which is listed,
    // from one the reader never gave, which is just left unset.
    const auto take = [&](auto& field, auto value, const QString& name, bool reported) {
        if (value)
            field = value;
        else if (reported)
            dropped << name;
    };
    if (const ConnectivityRecord* record = lastRecord(s)) {
        // Once there is a record, each of its fields that cannot be used is listed, whether it is
        // absent, out of range or part of a malformed record. With no record at all the five
        // fields stay unset and none is listed.
        const bool ok = record->wellFormed;
        take(p.address, ok ? inRange(record->address, MinAddress, MaxAddress) : std::nullopt,
             Address, true);
        take(p.stopIndex, ok ? stopIndexOfCode(record->stopCode) : std::nullopt, StopBits, true);
        take(p.parityIndex, ok ? inRange(record->parityCode, 0, 2) : std::nullopt, Parity, true);
        take(p.baud, ok ? inRange(record->baud, MinBaud, MaxBaud) : std::nullopt, Baud, true);
        take(p.timeoutMs,
             ok ? inRange(record->timeoutMs, MinTimeoutMs, MaxTimeoutMs) : std::nullopt, Timeout,
             true);
    }
    p.led = s.led;
    p.buzzer = s.buzzer;
    // A gain of 50 lies outside 18 to 48: the result is nothing, the field stays unset and "gain"
    // is listed as left out.
    const auto signedInRange = [](std::optional<int> v, int low, int high) {
        return v && *v >= low && *v <= high ? v : std::nullopt;
    };
    take(p.gain, signedInRange(s.gain, MinGain, MaxGain), Gain, s.gain.has_value());
    take(p.intervalMs, signedInRange(s.intervalMs, MinIntervalMs, MaxIntervalMs), Interval,
         s.intervalMs.has_value());
    p.scanning = s.scanAfterPowerOn;
    p.keyType = s.classicKeyType;
    const auto key = [](const std::optional<QString>& v, int digits) {
        return v ? hexDigits(*v, digits) : std::nullopt;
    };
    take(p.key, key(s.classicKey, ClassicKeyDigits), Key, s.classicKey.has_value());
    take(p.ultralightKey, key(s.ultralightKey, UltralightKeyDigits), UltralightKey,
         s.ultralightKey.has_value());
    take(p.plusKey, key(s.plusKey, PlusKeyDigits), PlusKey, s.plusKey.has_value());
    take(p.format, s.format && !formatTooLong(*s.format) ? s.format : std::nullopt, Format,
         s.format.has_value());
    if (leftOut)
        *leftOut = dropped;
    return p;
}

// True means that the record has to be written. A profile without connectivity settings never asks
// for that, however bad the reader's record is.
bool connectivityChanges(const Profile& p, const ReaderSettings& current)
{
    if (!p.hasConnectivity())
        return false;
    const ConnectivityRecord* record = lastRecord(current);
    if (!record || !record->wellFormed)
        return true;
    // A setting the profile lacks never differs, but one it holds differs from a field the reader
    // did not give, because a set optional is unequal to an empty one.
    const auto differs = [](const std::optional<int>& wanted, std::optional<int> now) {
        return wanted && wanted != now;
    };
    const std::optional<int> stopIndex = stopIndexOfCode(record->stopCode);
    // A number too large for int becomes "not given", so it counts as different from whatever the
    // profile wants.
    const auto asInt = [](std::optional<uint> v) {
        return v && *v <= uint(INT_MAX) ? std::optional<int>(int(*v)) : std::nullopt;
    };
    return differs(p.address, asInt(record->address)) || differs(p.stopIndex, stopIndex) ||
           differs(p.parityIndex, asInt(record->parityCode)) ||
           differs(p.baud, asInt(record->baud)) || differs(p.timeoutMs, asInt(record->timeoutMs));
}

std::optional<WriteSettings> mergedWriteSettings(const Profile& p, const ReaderSettings& current,
                                                 QStringList* missing)
{
    QStringList unknown;
    WriteSettings w;
    // The profile's value comes first, then the reader's. When both are absent the target keeps
    // its initial value and the name is noted only if the setting is needed.
    const auto pick = [&](auto& target, const auto& wanted, const auto& now, const QString& name,
                          bool needed) {
        if (wanted)
            target = *wanted;
        else if (now)
            target = *now;
        else if (needed)
            unknown << name;
    };

    const ConnectivityRecord* record = lastRecord(current);
    const bool usable = record && record->wellFormed;
    // The lambda tests `usable` itself, but the calls below must test it as well: their argument
    // is evaluated first, and record may be null.
    const auto field = [usable](std::optional<uint> v) {
        return usable && v && *v <= uint(INT_MAX) ? std::optional<int>(int(*v)) : std::nullopt;
    };
    const std::optional<int> stopIndex = usable ? stopIndexOfCode(record->stopCode) : std::nullopt;
    // Gaps in the record matter only when it is going to be written. A profile with just gain=33
    // can be merged for a reader that sent no record; the connectivity fields of the result then
    // keep their initial values.
    const bool needRecord = connectivityChanges(p, current);
    pick(w.address, p.address, field(usable ? record->address : std::nullopt), Address, needRecord);
    pick(w.stopIndex, p.stopIndex, stopIndex, StopBits, needRecord);
    pick(w.parityIndex, p.parityIndex, field(usable ? record->parityCode : std::nullopt), Parity,
         needRecord);
    pick(w.baud, p.baud, field(usable ? record->baud : std::nullopt), Baud, needRecord);
    pick(w.timeoutMs, p.timeoutMs, field(usable ? record->timeoutMs : std::nullopt), Timeout,
         needRecord);

    pick(w.led, p.led, current.led, Led, true);
    pick(w.buzzer, p.buzzer, current.buzzer, Buzzer, true);
    pick(w.gain, p.gain, current.gain, Gain, true);
    pick(w.intervalMs, p.intervalMs, current.intervalMs, Interval, true);
    pick(w.scanAfterPowerOn, p.scanning, current.scanAfterPowerOn, Scanning, true);
    pick(w.classicKeyType, p.keyType, current.classicKeyType, KeyType, true);
    pick(w.classicKey, p.key, current.classicKey, Key, true);
    // Does not go through pick because absence is allowed here: with no key on either side the
    // field stays empty and nothing is reported missing.
    w.ultralightKey = p.ultralightKey ? p.ultralightKey : current.ultralightKey;
    w.plusKey = p.plusKey ? p.plusKey : current.plusKey;
    pick(w.format, p.format, current.format, Format, true);

    // Set on success too, where it clears whatever the caller's list held before.
    if (missing)
        *missing = unknown;
    if (!unknown.isEmpty())
        return std::nullopt;
    return w;
}

QList<SettingCheck> compareProfile(const Profile& p, const ReaderSettings& s)
{
    const ConnectivityRecord* record = lastRecord(s);
    const bool usable = record && record->wellFormed;
    const auto number = [](auto v) {
        return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
    };
    const auto flag = [](const std::optional<bool>& v) {
        return v ? std::optional<QString>(onOff(*v)) : std::nullopt;
    };
    // Takes a plain function pointer, so the `plain` lambda below must capture nothing in order to
    // convert to one.
    const auto fromRecord = [&](std::optional<uint> v, QString (*text)(uint)) {
        return usable && v ? std::optional<QString>(text(*v)) : std::nullopt;
    };
    const auto plain = [](uint v) {
        return QString::number(v);
    };

    QList<SettingCheck> checks;
    for (const QString& name : p.settingNames()) {
        // Stays empty when the reader did not report the setting, which makes the check fail with
        // `reported` false. The classic key counts as reported only if its key type was reported
        // as well.
        std::optional<QString> actual;
        if (name == Address)
            actual = fromRecord(record ? record->address : std::nullopt, plain);
        else if (name == StopBits)
            actual = fromRecord(record ? record->stopCode : std::nullopt, stopCodeText);
        else if (name == Parity)
            actual = fromRecord(record ? record->parityCode : std::nullopt, parityCodeText);
        else if (name == Baud)
            actual = fromRecord(record ? record->baud : std::nullopt, plain);
        else if (name == Timeout)
            actual = fromRecord(record ? record->timeoutMs : std::nullopt, plain);
        else if (name == Led)
            actual = flag(s.led);
        else if (name == Buzzer)
            actual = flag(s.buzzer);
        else if (name == Gain)
            actual = number(s.gain);
        else if (name == Interval)
            actual = number(s.intervalMs);
        else if (name == Scanning)
            actual = flag(s.scanAfterPowerOn);
        else if (name == KeyType)
            actual = s.classicKeyType ? std::optional<QString>(keyTypeText(*s.classicKeyType))
                                      : std::nullopt;
        else if (name == Key)
            actual = s.classicKeyType ? s.classicKey : std::nullopt;
        else if (name == UltralightKey)
            actual = s.ultralightKey;
        else if (name == PlusKey)
            actual = s.plusKey;
        else if (name == Format)
            actual = s.format;

        // Cannot be empty here: settingNames() lists just those names for which valueText gives a
        // value.
        const QString expected = *valueText(p, name);
        SettingCheck check;
        check.setting = name;
        check.reported = actual.has_value();
        check.secret = ProfileFormat::isKey(name);
        // Keys are hex digits in either case; everything else must match exactly.
        check.pass = actual && (check.secret ? actual->compare(expected, Qt::CaseInsensitive) == 0
                                             : *actual == expected);
        // For a key both texts stay empty, so a caller that prints the checks cannot show it.
        if (!check.secret) {
            check.expected = expected;
            check.actual = actual.value_or(QString());
        }
        checks << check;
    }
    return checks;
}

// Looks only at the start of the command and returns fixed names, so a key in the rest of it
// cannot reach the result. An unknown command gives an empty list.
QStringList profileSettingsOfCommand(const QByteArray& command)
{
    // Longer prefixes first: "AT+KU" before "AT+K", "AT+SCAN" before anything shorter.
    if (command.startsWith("AT+["))
        return {Address, StopBits, Parity, Baud, Timeout};
    if (command.startsWith("AT+SCAN"))
        return {Scanning};
    if (command.startsWith("AT+KU"))
        return {UltralightKey};
    if (command.startsWith("AT+KX"))
        return {PlusKey};
    if (command.startsWith("AT+K"))
        return {KeyType, Key};
    if (command.startsWith("AT+L"))
        return {Led};
    if (command.startsWith("AT+Z"))
        return {Buzzer};
    if (command.startsWith("AT+G"))
        return {Gain};
    if (command.startsWith("AT+T"))
        return {Interval};
    if (command.startsWith("AT+F"))
        return {Format};
    // "save" is no profile setting and does not occur in ProfileFormat::settingNames(), so callers
    // must not look it up as one.
    if (command.startsWith("AT+P"))
        return {QStringLiteral("save")};
    return {};
}
