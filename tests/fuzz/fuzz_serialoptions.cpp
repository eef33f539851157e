// Any command line, through the serial options: the arguments are the fuzz input cut at NUL
// bytes, as the kernel hands them to a program. Whatever is given, the store must only ever
// receive valid serial parameters, and a refusal must say which value was wrong.
//
// Start-up's own checks (--demo together with --port, help, version) live inside the start-up
// sequence, which builds the main window; the parser here is declared with the same options.

#include "fuzzsupport.h"
#include "serial/baudrates.h"
#include "serial/uartcommunicator.h"
#include "shell/themedetector.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSettings>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

const QString untouched = QStringLiteral("\x01untouched");

void declareOptions(QCommandLineParser& parser)
{
    parser.addVersionOption();
    parser.addHelpOption();
    UARTCommunicator::app_addParserOptions(parser);
    ThemeDetector::addOptions(parser);
    parser.addOption(QCommandLineOption({"l", "lang"}, "Set UI language to <lang>.", "lang"));
    parser.addOption(QCommandLineOption("port", "Use the serial port <name>.", "name"));
    parser.addOption(QCommandLineOption("demo", "Talk to a built-in virtual reader."));
}

// The message for the first value that the option table refuses, in the order address, parity,
// baud, stop.
QString refusal(const QCommandLineParser& parser)
{
    const QString parity = parser.value(QStringLiteral("parity")).toLower();
    const QString stop = parser.value(QStringLiteral("stop"));
    if (parser.isSet(QStringLiteral("address")) && !QSettings().contains("RS485/Address"))
        return QStringLiteral("Invalid address %1").arg(parser.value(QStringLiteral("address")));
    if (parser.isSet(QStringLiteral("parity")) && parity != "none" && parity != "odd" &&
        parity != "even")
        return QStringLiteral("Invalid parity value %1").arg(parity);
    bool ok = false;
    const uint baud = parser.value(QStringLiteral("baud")).toUInt(&ok, 10);
    if (parser.isSet(QStringLiteral("baud")) && !ok)
        return QStringLiteral("Invalid baudrate %1").arg(parser.value(QStringLiteral("baud")));
    if (parser.isSet(QStringLiteral("baud")) && baud != 0 && !BaudRates::accepted(baud))
        return QStringLiteral("Invalid baudrate %1 (accepted rates: %2)")
            .arg(parser.value(QStringLiteral("baud")), BaudRates::acceptedText());
    if (parser.isSet(QStringLiteral("stop")) && stop != "1" && stop != "1.5" && stop != "2")
        return QStringLiteral("Invalid stop bits value %1").arg(stop);
    return QString();
}

// Reads a stored value the way the program does and tells whether it converts.
bool storedInt(const QSettings& settings, const QString& key, int* value)
{
    bool ok = false;
    *value = settings.value(key).toInt(&ok);
    return ok;
}

void checkStore(const QCommandLineParser& parser, bool processed)
{
    QSettings settings;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys) {
        FUZZ_CHECK(key == QLatin1String("RS485/Address") || key == QLatin1String("RS485/Parity") ||
                   key == QLatin1String("RS485/Baud") || key == QLatin1String("RS485/StopBits"));
    }
    int value = 0;
    if (settings.contains(QStringLiteral("RS485/Address"))) {
        FUZZ_CHECK(parser.isSet(QStringLiteral("address")));
        FUZZ_CHECK(storedInt(settings, QStringLiteral("RS485/Address"), &value));
        FUZZ_CHECK(value >= 0 && value <= 255);
    }
    if (settings.contains(QStringLiteral("RS485/Parity"))) {
        FUZZ_CHECK(parser.isSet(QStringLiteral("parity")));
        FUZZ_CHECK(storedInt(settings, QStringLiteral("RS485/Parity"), &value));
        FUZZ_CHECK(value == 0 || value == 2 || value == 3);
    }
    if (settings.contains(QStringLiteral("RS485/Baud"))) {
        FUZZ_CHECK(parser.isSet(QStringLiteral("baud")));
        bool ok = false;
        const uint baud = settings.value(QStringLiteral("RS485/Baud")).toUInt(&ok);
        FUZZ_CHECK(ok && (baud == 0 || BaudRates::accepted(baud)));
    }
    if (settings.contains(QStringLiteral("RS485/StopBits"))) {
        FUZZ_CHECK(parser.isSet(QStringLiteral("stop")));
        FUZZ_CHECK(storedInt(settings, QStringLiteral("RS485/StopBits"), &value));
        FUZZ_CHECK(value >= 1 && value <= 3);
    }
    // Accepted options are all stored; the named values as the option table gives them.
    if (processed) {
        const QStringList stored{"RS485/Address", "RS485/Parity", "RS485/Baud", "RS485/StopBits"};
        const QStringList options{"address", "parity", "baud", "stop"};
        for (int i = 0; i < options.size(); ++i)
            FUZZ_CHECK(parser.isSet(options.at(i)) == settings.contains(stored.at(i)));
        if (parser.isSet(QStringLiteral("parity"))) {
            const QString parity = parser.value(QStringLiteral("parity")).toLower();
            const int expected = parity == QLatin1String("odd") ? 3 : parity == "even" ? 2 : 0;
            FUZZ_CHECK(settings.value(QStringLiteral("RS485/Parity")).toInt() == expected);
        }
        if (parser.isSet(QStringLiteral("stop"))) {
            const QString stop = parser.value(QStringLiteral("stop"));
            const int expected = stop == QLatin1String("1.5") ? 3 : stop == "2" ? 2 : 1;
            FUZZ_CHECK(settings.value(QStringLiteral("RS485/StopBits")).toInt() == expected);
        }
    }
    if (!keys.isEmpty())
        settings.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    QSettings().clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList arguments{QStringLiteral("zoduvaziru")};
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    if (!input.isEmpty()) {
        for (const QByteArray& argument : input.split('\0'))
            arguments.append(QString::fromLocal8Bit(argument));
    }

    QCommandLineParser parser;
    declareOptions(parser);
    if (!parser.parse(arguments)) {
        FUZZ_CHECK(!parser.errorText().isEmpty());
        return 0;
    }

    const bool given = UARTCommunicator::app_parserOptionsSet(parser);
    QString errorText = untouched;
    const bool processed = UARTCommunicator::app_processParserOptions(parser, errorText);
    if (processed) {
        FUZZ_CHECK(errorText == untouched);
    } else {
        FUZZ_CHECK(given);
        FUZZ_CHECK(errorText == refusal(parser));
    }
    checkStore(parser, processed);
    return 0;
}
