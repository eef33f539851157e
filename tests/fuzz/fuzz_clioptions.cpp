// Any command line of zoduvaziru-cli: the arguments are the fuzz input cut at NUL bytes, as the
// kernel hands them to a program. The parser either says what is wrong or gives options that
// keep every promise the tool relies on, and gives the same answer for the same line.

#include "cli/options.h"
#include "config/readersettings.h"
#include "fuzzsupport.h"
#include "link/commandtunnel.h"
#include "serial/baudrates.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// Flattens the options into one string so that two parses can be compared at once. A field not
// listed here escapes that comparison, and a new one needs both a marker and an argument, in the
// same position.
QString summary(const Cli::Options& o)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8%9%10%11%12|%13|%14|%15")
        .arg(int(o.command))
        .arg(o.ports.join(QLatin1Char('\x01')))
        .arg(o.line.baud)
        .arg(int(o.line.parity))
        .arg(int(o.line.stopBits))
        .arg(o.address)
        .arg(o.outputFile)
        .arg(o.json)
        .arg(o.quick)
        .arg(o.withKeys)
        .arg(o.all)
        .arg(o.loop)
        .arg(o.profileFile)
        .arg(QString::fromLatin1(o.sendCommand.toHex()))
        .arg(o.scans());
}

// Conditions of the form "A or B" read as "unless A, B must hold"; those comparing two truths with
// == bind in both directions.
void checkOptions(const Cli::Options& o)
{
    using Cli::Command;
    FUZZ_CHECK(o.address >= 0 && o.address <= ReaderSession::LastAddress);
    FUZZ_CHECK(BaudRates::accepted(o.line.baud));
    FUZZ_CHECK(o.line.parity == QSerialPort::NoParity || o.line.parity == QSerialPort::OddParity ||
               o.line.parity == QSerialPort::EvenParity);
    FUZZ_CHECK(o.line.stopBits == QSerialPort::OneStop || o.line.stopBits == QSerialPort::TwoStop ||
               o.line.stopBits == QSerialPort::OneAndHalfStop);
    for (const QString& port : o.ports)
        FUZZ_CHECK(!port.trimmed().isEmpty());
    // A command to send is present exactly when sending was chosen, so neither can occur alone.
    FUZZ_CHECK((o.command == Command::Send) == !o.sendCommand.isEmpty());
    FUZZ_CHECK(o.sendCommand.size() <= CommandTunnel::MaxCommandLength);
    FUZZ_CHECK((o.command == Command::Apply || o.command == Command::Verify) ==
               !o.profileFile.isEmpty());
    FUZZ_CHECK(o.command == Command::Read || (!o.withKeys && o.outputFile.isEmpty()));
    FUZZ_CHECK(o.command == Command::Apply || (!o.all && !o.loop));
    FUZZ_CHECK(!(o.all && o.loop));
    // Address 0 passes the range check above, but not together with looping.
    FUZZ_CHECK(!o.loop || o.address != 0);
    FUZZ_CHECK(!o.quick || o.scans());
    FUZZ_CHECK(!o.severalPorts() || o.command != Command::Find);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    // The help text takes no input, so checking it once at the start is enough.
    FUZZ_CHECK(!Cli::helpText().isEmpty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList arguments;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    // Splitting empty input would give one empty argument; the guard makes it a line without
    // arguments. Elsewhere empty pieces are kept: "a", NUL, NUL, "b" gives three arguments, the
    // middle one empty.
    if (!input.isEmpty()) {
        for (const QByteArray& argument : input.split('\0'))
            arguments.append(QString::fromLocal8Bit(argument));
    }
    const Cli::ParseResult result = Cli::parse(arguments);
    // A second parse in the same process shows up any state the first one left behind.
    const Cli::ParseResult again = Cli::parse(arguments);
    FUZZ_CHECK(result.options.has_value() == again.options.has_value());
    if (!result.options) {
        FUZZ_CHECK(!result.error.isEmpty());
        FUZZ_CHECK(result.error == again.error);
        // A refused line ends here, before the options are dereferenced.
        return 0;
    }
    FUZZ_CHECK(result.error.isEmpty());
    FUZZ_CHECK(summary(*result.options) == summary(*again.options));
    checkOptions(*result.options);
    return 0;
}
