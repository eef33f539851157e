/*
 * Interprets the reader's AT commands and builds their reply text. runCommand() tries exact
 * commands and queries first, then prefixes, whose remainder goes to a setter. The setters check
 * the complete value before they assign, so a refused command changes nothing. No state is kept
 * here between calls: the caller passes in the settings and must act on entersFirmwareMode itself.
 */
#include "sim/readercommands.h"

#include <cctype>
#include <optional>
#include <vector>

namespace sim {

namespace {

const char* const okLine = "OK\r\n";
const char* const errorLine = "ERROR\r\n";
constexpr size_t maxFormatLength = 32;

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare() clamps the length to the text, so a text shorter than the prefix just fails to
    // match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An unsigned decimal number without sign or padding rules, within [low, high].
std::optional<long> number(const std::string& text, long low, long high)
{
    // Nine digits are at most 999999999, which fits even a 32-bit long, so the loop below cannot
    // overflow. Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Accepts exactly the given number of hex digits and returns them in upper case, so "a0b1" is
// stored and reported as "A0B1".
std::optional<std::string> hexKey(const std::string& text, size_t digits)
{
    if (text.size() != digits)
        return std::nullopt;
    std::string key;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

// Empty fields are kept: "1,,2" gives three, the middle one empty, which number() then refuses.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last field end is npos, and the oversized length makes substr() take all that
        // remains.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::string result(const std::string& line)
{
    return line + "\r\n" + okLine;
}

CommandOutcome ok()
{
    return {okLine, false};
}

CommandOutcome error()
{
    return {errorLine, false};
}

std::string connectivityRecord(const ReaderSettings& s)
{
    // Same field order as setConnectivity() reads, so a record reported here can be sent back
    // after "AT+[=".
    return "+[=" + std::to_string(s.address) + "," + std::to_string(s.stopCode) + "," +
           std::to_string(s.parityCode) + "," + std::to_string(s.dataBits) + "," +
           std::to_string(s.baud) + "," + std::to_string(s.timeoutMs);
}

// A new address is only stored here; ReaderDevice goes on using its old one until powerCycle()
// copies it from the settings.
CommandOutcome setConnectivity(const std::string& record, ReaderSettings& settings)
{
    const std::vector<std::string> fields = split(record, ',');
    if (fields.size() != 6)
        return error();
    const auto address = number(fields[0], 1, 247);
    const auto stop = number(fields[1], 10, 20);
    const auto parity = number(fields[2], 0, 2);
    const auto bits = number(fields[3], 8, 8);
    const auto baud = number(fields[4], 1, 99999999);
    const auto timeout = number(fields[5], 0, 65535);
    // The range 10 to 20 also lets codes such as 12 through, so the three valid ones are checked
    // by value, after the tests for missing numbers have made the dereference valid.
    if (!address || !stop || !parity || !bits || !baud || !timeout ||
        (*stop != 10 && *stop != 15 && *stop != 20))
        return error();
    settings.address = static_cast<int>(*address);
    settings.stopCode = static_cast<int>(*stop);
    settings.parityCode = static_cast<int>(*parity);
    settings.dataBits = static_cast<int>(*bits);
    settings.baud = static_cast<int>(*baud);
    settings.timeoutMs = static_cast<int>(*timeout);
    return ok();
}

std::string keyLines(const ReaderSettings& s)
{
    std::string lines = std::string("+") + s.keyType + s.classicKey + "\r\n";
    // The U and X lines appear only when such a key is set, so the reply has one to three key
    // lines before the OK.
    if (s.ultralightKey)
        lines += "+U" + *s.ultralightKey + "\r\n";
    if (s.plusKey)
        lines += "+X" + *s.plusKey + "\r\n";
    return lines + okLine;
}

CommandOutcome setSwitch(const std::string& value, bool& target)
{
    // Stricter than number(): "01" is refused here.
    if (value != "0" && value != "1")
        return error();
    target = value == "1";
    return ok();
}

CommandOutcome setNumber(const std::string& value, long low, long high, int& target)
{
    const auto parsed = number(value, low, high);
    if (!parsed)
        return error();
    target = static_cast<int>(*parsed);
    return ok();
}

// Needs at least five characters, which runCommand() checks. With exactly five the key is empty,
// and hexKey() refuses it.
CommandOutcome setKey(const std::string& command, ReaderSettings& s)
{
    const std::string rest = command.substr(5);
    const char kind = command[4];
    if (kind == 'U' || kind == 'X') {
        const auto key = hexKey(rest, kind == 'U' ? 8 : 32);
        if (!key)
            return error();
        (kind == 'U' ? s.ultralightKey : s.plusKey) = *key;
        return ok();
    }
    if (kind != 'A' && kind != 'B')
        return error();
    const auto key = hexKey(rest, 12);
    if (!key)
        return error();
    // A and B share one slot: setting a B key replaces a stored A key, and the type changes with
    // it.
    s.keyType = kind;
    s.classicKey = *key;
    return ok();
}

} // namespace

CommandOutcome runCommand(const std::string& command, const std::string& identification,
                          ReaderSettings& s)
{
    if (command == "ATI")
        return {identification + "\r\n" + okLine, false};
    if (command == "AT+P")
        return ok();
    // The flag makes ReaderDevice leave later requests unanswered until powerCycle().
    if (command == "AT+X")
        return {okLine, true};

    // Queries are matched before the prefixes below; otherwise "AT+L?" would reach setSwitch()
    // with the value "?" and fail.
    if (command == "AT+[?")
        return {result(connectivityRecord(s)), false};
    if (startsWith(command, "AT+[="))
        return setConnectivity(command.substr(5), s);

    if (command == "AT+L?")
        return {result(s.led ? "+L1" : "+L0"), false};
    if (command == "AT+Z?")
        return {result(s.buzzer ? "+Z1" : "+Z0"), false};
    if (command == "AT+G?")
        return {result("+G=" + std::to_string(s.gain)), false};
    if (command == "AT+T?")
        return {result("+T" + std::to_string(s.intervalMs)), false};
    if (command == "AT+SCAN?")
        return {result("+SCAN=" + std::to_string(s.scanMode)), false};
    if (command == "AT+K?")
        return {keyLines(s), false};
    if (command == "AT+F?")
        return {result("+F=" + s.format), false};

    if (startsWith(command, "AT+SCAN"))
        return setNumber(command.substr(7), 0, 255, s.scanMode);
    if (startsWith(command, "AT+L"))
        return setSwitch(command.substr(4), s.led);
    if (startsWith(command, "AT+Z"))
        return setSwitch(command.substr(4), s.buzzer);
    if (startsWith(command, "AT+G="))
        return setNumber(command.substr(5), 18, 48, s.gain);
    if (startsWith(command, "AT+T"))
        return setNumber(command.substr(4), 0, 65535, s.intervalMs);
    if (startsWith(command, "AT+K") && command.size() > 4)
        return setKey(command, s);
    // An empty format is accepted and stored as such.
    if (startsWith(command, "AT+F=")) {
        const std::string format = command.substr(5);
        if (format.size() > maxFormatLength)
            return error();
        // A control character would break the reply's line structure.
        for (char c : format)
            if (static_cast<unsigned char>(c) < 0x20)
                return error();
        s.format = format;
        return ok();
    }
    return error();
}

} // namespace sim
