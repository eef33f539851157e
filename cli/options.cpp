/*
 * Turns the command line into an Options value or a single refusal text. One static table
 * describes the options, and both the parser and the help text read it. parse() works in stages:
 * help and version, the split into options, ports and positionals, the conversion of values, the
 * command with its arguments, and last the rules on what may be combined. The first problem found
 * ends it through refuse(). Exit codes are ranked here as well, for runs that end differently on
 * different buses.
 */
#include "cli/options.h"
#include "cli/output.h"

#include "config/readersettings.h"
#include "link/commandtunnel.h"
#include "serial/lineoptionvalues.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>

#include <algorithm>

namespace Cli {

namespace {

// Identifies an option whichever spelling was used, and serves as the key of the map in parse(). A
// new option needs a value here, a row in optionEntries() and code in parse() that reads it. The
// order here has no effect on the help text.
enum class Id
{
    Help,
    Version,
    Port,
    Baud,
    Parity,
    Stop,
    Address,
    Json,
    Quick,
    GatewayWait,
    Progress,
    Output,
    WithKeys,
    WithLineSettings,
    ShowKeys,
    Force,
    All,
    Loop,
    Duration,
    Timeout,
    Retries,
    Addresses,
    Trace,
    Quiet,
    Csv,
};

// One row of the option table. Whether valueName is null decides how parse() reads the argument:
// an option with a value may take the next argument, a switch never does.
struct OptionEntry
{
    Id id;
    char shortName; // 0: none
    // Must hold at least one name. The first is the one error messages use; the others are
    // accepted as equals.
    QStringList longNames;
    const char* valueName; // null: a switch
    // Stored untranslated and translated when the help text is built, so a table created early
    // does not fix the language.
    const char* help;
};

// The order of the help text.
const QList<OptionEntry>& optionEntries()
{
    // Built on the first call and kept until the program ends, which is why findLong() and
    // findShort() may return pointers into it.
    static const QList<OptionEntry> table{
        {Id::Port,
         0,
         {"port"},
         "name",
         QT_TRANSLATE_NOOP("Cli", "Serial port (ttyUSB0, /dev/ttyUSB0, /dev/pts/3) or Modbus "
                                  "TCP gateway (tcp://HOST:PORT); may be left out when the "
                                  "system has exactly one serial port. Give it again for each "
                                  "further bus: they are worked on at the same time.")},
        {Id::Baud,
         'b',
         {"baud"},
         "baud",
         QT_TRANSLATE_NOOP("Cli", "Baud <rate> (default: 115200).")},
        {Id::Parity,
         'p',
         {"parity"},
         "parity",
         QT_TRANSLATE_NOOP("Cli", "Parity (none,odd,even; default: none)")},
        {Id::Stop,
         's',
         {"stop", "stop-bits"},
         "stops",
         QT_TRANSLATE_NOOP("Cli", "Stop bits (1,1.5,2; default: 1)")},
        {Id::Address,
         'a',
         {"address"},
         "address",
         QT_TRANSLATE_NOOP("Cli", "The reader's address, decimal or 0x hex (default: 95); 0 "
                                  "scans the bus for it.")},
        {Id::Timeout,
         0,
         {"timeout"},
         "ms",
         QT_TRANSLATE_NOOP("Cli", "How long to wait for each reply, 10 to 600000 ms (default: "
                                  "2000); scans keep their own wait per address.")},
        {Id::Retries,
         0,
         {"retries"},
         "n",
         QT_TRANSLATE_NOOP("Cli", "How often a request that got no reply is sent again, 0 to "
                                  "10 (default: 1).")},
        {Id::Addresses,
         0,
         {"addresses"},
         "list",
         QT_TRANSLATE_NOOP("Cli", "scan, apply --all, inventory: ask only these addresses, for "
                                  "example 1-32,95 (default: 1-247).")},
        {Id::Json,
         0,
         {"json"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "Print one JSON object per line; errors too, as "
                                  "{\"error\": ..., \"exit\": N}.")},
        {Id::Quiet,
         'q',
         {"quiet"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "No progress, notes or warnings: only results and errors.")},
        {Id::Trace,
         0,
         {"trace"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "Every frame sent and received, with the time in ms, on the "
                                  "standard error (card keys masked); Qt's own Modbus warnings "
                                  "too.")},
        {Id::Quick,
         0,
         {"quick"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "Scan with the line's own short wait per address instead of "
                                  "600 ms.")},
        {Id::GatewayWait,
         0,
         {"gateway-wait"},
         "ms",
         QT_TRANSLATE_NOOP("Cli", "Through a gateway: a scan's wait per address, 1 to 60000 ms "
                                  "(default: 2000); a gateway's exception 0x0A or 0x0B ends it "
                                  "at once.")},
        {Id::Progress,
         0,
         {"progress"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "Show a scan's progress also where the standard error is no "
                                  "terminal; with --json as {\"progress\": ...} objects.")},
        {Id::Output,
         'o',
         {"output"},
         "file",
         QT_TRANSLATE_NOOP("Cli", "read: write the profile to <file> instead of the standard "
                                  "output.")},
        {Id::WithKeys,
         0,
         {"with-keys"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "read: include the card keys (secrets) in the profile.")},
        {Id::WithLineSettings,
         0,
         {"with-line-settings"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "read: include the bus settings (address, baud rate, parity, "
                                  "stop bits, timeout) in the profile.")},
        {Id::ShowKeys,
         0,
         {"show-keys"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "send: show card keys in the command and the reply instead of "
                                  "'*'.")},
        {Id::Force,
         0,
         {"force"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "apply: change the reader's address even when another reader "
                                  "answers at the new one.")},
        {Id::All,
         0,
         {"all"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "apply: every reader a scan of the bus finds.")},
        {Id::Loop,
         0,
         {"loop"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "apply: wait for a reader at the address, apply, wait until it "
                                  "is removed, and again, until interrupted.")},
        {Id::Duration,
         0,
         {"duration"},
         "seconds",
         QT_TRANSLATE_NOOP("Cli", "monitor: stop after <seconds> (default: until Ctrl+C).")},
        {Id::Csv,
         0,
         {"csv"},
         "file",
         QT_TRANSLATE_NOOP("Cli", "inventory: also write the records to <file> as CSV, with a "
                                  "header row.")},
        {Id::Help, 'h', {"help"}, nullptr, QT_TRANSLATE_NOOP("Cli", "Show this help and exit.")},
        {Id::Version,
         0,
         {"version"},
         nullptr,
         QT_TRANSLATE_NOOP("Cli", "Show the version and exit.")},
    };
    return table;
}

const OptionEntry* findLong(const QString& name)
{
    for (const OptionEntry& entry : optionEntries()) {
        // Whole names only, in the given case: "--addr" is not accepted for "--address".
        if (entry.longNames.contains(name))
            return &entry;
    }
    return nullptr;
}

const OptionEntry* findShort(QChar name)
{
    for (const OptionEntry& entry : optionEntries()) {
        // Rows without a short name hold 0 and are skipped first, so that a null character cannot
        // match them.
        if (entry.shortName && name == QLatin1Char(entry.shortName))
            return &entry;
    }
    return nullptr;
}

QString optionName(const OptionEntry& entry)
{
    // Messages name the option by its main spelling: a mistake with -s or --stop-bits is reported
    // as --stop.
    return QStringLiteral("--") + entry.longNames.first();
}

// The window's rules for the serial values, so that both take the same command lines.
// Decimal, or hexadecimal after "0x"/"0X".
std::optional<int> address(const QString& text)
{
    bool ok = false;
    // "0x5F" is cut to "5F" and read as 95. The explicit base 10 keeps "010" at ten instead of
    // octal eight, and a bare "0x" leaves an empty text, which fails to convert.
    const int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                          ? text.mid(2).toInt(&ok, 16)
                          : text.toInt(&ok, 10);
    // A bus address is one byte, and only 1..247 name a reader of their own.
    if (!ok || value < 0 || value > ReaderSession::LastAddress)
        return std::nullopt;
    // 0 is let through on purpose: it asks for a scan. The commands and options that need one
    // certain reader refuse it later in parse().
    return value;
}

std::optional<Command> commandNamed(const QString& name)
{
    // Names match in lower case only. Help and Version are not in the table, because they are
    // reached by their options; a bare "help" is an unknown command.
    static const QHash<QString, Command> commands{
        {QStringLiteral("scan"), Command::Scan},
        {QStringLiteral("identify"), Command::Identify},
        {QStringLiteral("read"), Command::Read},
        {QStringLiteral("apply"), Command::Apply},
        {QStringLiteral("verify"), Command::Verify},
        {QStringLiteral("send"), Command::Send},
        {QStringLiteral("find"), Command::Find},
        {QStringLiteral("monitor"), Command::Monitor},
        {QStringLiteral("inventory"), Command::Inventory},
    };
    const auto it = commands.find(name);
    return it == commands.end() ? std::nullopt : std::optional<Command>(*it);
}

// Builds a failed result: no options, only the text for the user. A partly filled Options
// therefore never leaves parse() together with an error.
ParseResult refuse(const QString& error)
{
    return ParseResult{std::nullopt, error};
}

// "ttyUSB0" names /dev/ttyUSB0, as the session opens it.
bool samePort(const QString& a, const QString& b)
{
    const auto path = [](const QString& name) {
        return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    };
    return path(a) == path(b);
}

// The order of worseExit(): higher is worse.
int severity(int code)
{
    // The exit numbers themselves are not in order of badness: a setting that differs exits with 1
    // and a missing reader with 2, yet the first ranks higher. Codes not listed fall into the top
    // rank, so an unexpected one is not hidden by a milder one.
    switch (code) {
    case Passed:
        return 0;
    case NoReader:
        return 1;
    case Mismatch:
        return 2;
    default:
        return 3;
    }
}

} // namespace

// Reads a list such as "1-3,2,95" into the sorted addresses 1, 2, 3, 95. One bad item refuses the
// whole list. Since an empty text is a bad item as well, an accepted list is never empty.
std::optional<QList<int>> addressList(const QString& text)
{
    QList<int> addresses;
    const auto number = [](const QString& part, int* value) {
        bool ok = false;
        *value = part.trimmed().toInt(&ok, 10);
        // 0 is refused here, unlike in address(): a list says which addresses to ask, and 0 is no
        // reader's own.
        return ok && *value >= ReaderSession::FirstAddress && *value <= ReaderSession::LastAddress;
    };
    for (const QString& item : text.split(QLatin1Char(','))) {
        // A single number splits into one part, which then serves as both ends of the range. "5-"
        // and "-5" leave an empty part that is no number, and "1-2-3" has a part too many.
        const QStringList ends = item.split(QLatin1Char('-'));
        int first = 0;
        int last = 0;
        if (ends.size() > 2 || !number(ends.first(), &first) || !number(ends.last(), &last) ||
            last < first)
            return std::nullopt;
        // Both ends have been checked against the address limits, so one item cannot add more than
        // the whole address range.
        for (int address = first; address <= last; ++address)
            addresses << address;
    }
    // std::unique() drops only equal neighbours, so the sort has to come first.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

// Folds the exit codes of several buses into one: a Mismatch followed by a NoReader stays a
// Mismatch. When both rank the same, the first is kept.
int worseExit(int a, int b)
{
    return severity(b) > severity(a) ? b : a;
}

// Tells whether the command will scan the bus. The answer depends on command, all and address, so
// parse() may ask only after it has set these three.
bool Options::scans() const
{
    // Without a default branch the compiler can warn when a new command is not sorted in here.
    switch (command) {
    case Command::Scan:
    case Command::Inventory:
        return true;
    case Command::Apply:
        return all || address == 0;
    case Command::Identify:
    case Command::Read:
    case Command::Verify:
    case Command::Send:
        return address == 0;
    case Command::Find:
    case Command::Monitor:
    case Command::Help:
    case Command::Version:
        break;
    }
    return false;
}

ParseResult parse(const QStringList& arguments)
{
    // Help and version win over everything else on the line, as a user asking for help after a
    // mistake expects.
    const int end = arguments.indexOf(QStringLiteral("--"));
    // Arguments after "--" do not count, so a command text of "--help" can still be passed there.
    // Before it, whole arguments are compared without pairing options with values, so --help wins
    // even where an option would have taken it as its value.
    const QStringList optionPart = arguments.mid(0, end); // end -1: all of them
    // No command is set for help, so a default Options has to stand for Command::Help.
    if (optionPart.contains(QStringLiteral("--help")) || optionPart.contains(QStringLiteral("-h")))
        return ParseResult{Options{}, QString()};
    if (optionPart.contains(QStringLiteral("--version"))) {
        Options options;
        options.command = Command::Version;
        return ParseResult{options, QString()};
    }

    // Holds the text of each option by its id, empty for switches; presence alone counts for
    // those. Ports are kept apart, because --port may be repeated and the order matters.
    QMap<Id, QString> given;
    QStringList ports;
    QStringList positionals;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" is too short to be an option and becomes a positional, which lets it name the
        // standard input as the profile file. Once "--" has been seen, everything is a positional,
        // even with a leading dash.
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            positionals << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const OptionEntry* entry = nullptr;
        std::optional<QString> value;
        if (argument.startsWith(QLatin1String("--"))) {
            const int equals = argument.indexOf(QLatin1Char('='));
            // For "--baud=9600" equals is 6, so four characters from position 2 give "baud", and
            // the text after position 6 is the value. Without "=" the length -1 takes the rest.
            // Only the first "=" splits, so a value may contain more of them.
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            entry = findLong(name);
            if (!entry)
                return refuse(CliText::tr("unknown option --%1").arg(name));
            if (equals >= 0) {
                if (!entry->valueName)
                    return refuse(CliText::tr("%1 takes no value").arg(optionName(*entry)));
                // "--csv=" yields a value that is present but empty. The next argument is then not
                // taken for it, and the check on the file name further down refuses it.
                value = argument.mid(equals + 1);
            }
        } else {
            entry = findShort(argument.at(1));
            // Short switches cannot be joined: "-qh" is refused as a whole. Extra characters are
            // allowed only after an option with a value, as in "-b9600".
            if (!entry || (!entry->valueName && argument.size() > 2))
                return refuse(CliText::tr("unknown option %1").arg(argument));
            if (argument.size() > 2)
                value = argument.mid(2);
        }
        if (entry->valueName && !value) {
            if (i + 1 >= arguments.size())
                return refuse(CliText::tr("%1 needs a value").arg(optionName(*entry)));
            // The next argument is taken whatever it looks like, so "-o -" works and "-a -5" fails
            // later as an invalid address. Moving i on keeps it from being read again as an option
            // or positional.
            value = arguments.at(++i);
        }
        // The one option that may be repeated; it leaves the loop body here, before the check for
        // duplicates.
        if (entry->id == Id::Port) {
            if (value->trimmed().isEmpty())
                return refuse(
                    CliText::tr("--port needs the name of a serial port, for example ttyUSB0"));
            // Two workers on one bus would talk over each other.
            for (const QString& port : qAsConst(ports)) {
                if (samePort(port, *value))
                    return refuse(CliText::tr("--port %1 is given twice").arg(*value));
            }
            ports << *value;
            continue;
        }
        // All spellings share one id, so "-s 1 --stop-bits 2" is refused too. No value silently
        // overrides an earlier one.
        if (given.contains(entry->id))
            return refuse(CliText::tr("%1 is given twice").arg(optionName(*entry)));
        given.insert(entry->id, value.value_or(QString()));
    }

    // From here on texts become values. Each block runs only for an option that was given, so the
    // others keep the defaults of Options.
    Options options;
    options.ports = ports;
    if (given.contains(Id::Address)) {
        const QString text = given.value(Id::Address);
        const std::optional<int> value = address(text);
        if (!value)
            return refuse(
                CliText::tr("Invalid address %1 (1 to 247, or 0 to scan the bus)").arg(text));
        options.address = *value;
    }
    if (given.contains(Id::Parity)) {
        // Lower case first, so "Even" is accepted; the error message shows the lowered text as
        // well.
        const QString text = given.value(Id::Parity).toLower();
        const std::optional<QSerialPort::Parity> value = LineOptionValues::parity(text);
        if (!value)
            return refuse(CliText::tr("Invalid parity value %1").arg(text));
        options.line.parity = *value;
    }
    if (given.contains(Id::Baud)) {
        const QString text = given.value(Id::Baud);
        const std::optional<int> value = LineOptionValues::baud(text);
        if (!value)
            return refuse(CliText::tr("Invalid baudrate %1 (accepted rates: %2)")
                              .arg(text, BaudRates::acceptedText()));
        options.line.baud = *value;
    }
    if (given.contains(Id::Stop)) {
        const QString text = given.value(Id::Stop);
        const std::optional<QSerialPort::StopBits> value = LineOptionValues::stopBits(text);
        if (!value)
            return refuse(CliText::tr("Invalid stop bits value %1").arg(text));
        options.line.stopBits = *value;
    }
    if (given.contains(Id::GatewayWait)) {
        const QString text = given.value(Id::GatewayWait);
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 1 || value > 60000)
            return refuse(
                CliText::tr("Invalid gateway wait %1 (1 to 60000 milliseconds)").arg(text));
        options.gatewayWaitMs = value;
    }
    // A switch has no text to check: being on the line is its value. Whether it fits the command
    // is settled further down, once the command is known.
    options.progress = given.contains(Id::Progress);
    options.json = given.contains(Id::Json);
    options.quick = given.contains(Id::Quick);
    options.withKeys = given.contains(Id::WithKeys);
    options.withLineSettings = given.contains(Id::WithLineSettings);
    options.showKeys = given.contains(Id::ShowKeys);
    options.force = given.contains(Id::Force);
    options.all = given.contains(Id::All);
    options.loop = given.contains(Id::Loop);
    options.trace = given.contains(Id::Trace);
    options.quiet = given.contains(Id::Quiet);
    if (given.contains(Id::Timeout)) {
        const QString text = given.value(Id::Timeout);
        bool ok = false;
        // The number is stored before it is checked. That does no harm, since a refusal returns no
        // options at all. A text that is no number converts to 0 with ok false.
        options.timeoutMs = text.toInt(&ok, 10);
        if (!ok || options.timeoutMs < MinTimeoutMs || options.timeoutMs > MaxTimeoutMs)
            return refuse(CliText::tr("Invalid timeout %1 (%2 to %3 ms)")
                              .arg(text)
                              .arg(MinTimeoutMs)
                              .arg(MaxTimeoutMs));
    }
    if (given.contains(Id::Retries)) {
        const QString text = given.value(Id::Retries);
        bool ok = false;
        options.retries = text.toInt(&ok, 10);
        if (!ok || options.retries < 0 || options.retries > MaxRetries)
            return refuse(
                CliText::tr("Invalid number of retries %1 (0 to %2)").arg(text).arg(MaxRetries));
    }
    if (given.contains(Id::Addresses)) {
        const QString text = given.value(Id::Addresses);
        const std::optional<QList<int>> list = addressList(text);
        if (!list)
            return refuse(CliText::tr("Invalid address list %1 (addresses and ranges of 1 to 247, "
                                      "for example 1-32,95)")
                              .arg(text));
        options.addresses = *list;
    }
    if (given.contains(Id::Csv)) {
        options.csvFile = given.value(Id::Csv);
        if (options.csvFile.isEmpty())
            return refuse(CliText::tr("--csv needs a file name"));
    }
    if (given.contains(Id::Output)) {
        options.outputFile = given.value(Id::Output);
        if (options.outputFile.isEmpty())
            return refuse(CliText::tr("--output needs a file name"));
    }

    if (given.contains(Id::Duration)) {
        const QString text = given.value(Id::Duration);
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        // Up to a year; a thousandth of a second at least.
        if (!ok || !(seconds >= 0.001) || seconds > 366.0 * 24 * 3600)
            return refuse(
                CliText::tr("Invalid duration %1 (seconds, for example 60 or 0.5)").arg(text));
        // Adding 0.5 before the cut rounds to the nearest millisecond: 1.2346 s gives 1235.1 and
        // so 1235. The smallest accepted value, 0.001 s, gives 1 and not 0, which matters because
        // runMonitor() takes 0 as no limit.
        options.durationMs = qint64(seconds * 1000 + 0.5);
    }

    // The command is looked at after the option values, so a line with both a bad value and a
    // missing command reports the bad value.
    if (positionals.isEmpty())
        return refuse(CliText::tr(
            "no command given (scan, identify, read, apply, verify, send, find, monitor or "
            "inventory)"));
    // Taken out of the list, so what remains are the command's own arguments, and the size checks
    // below count only those.
    const QString name = positionals.takeFirst();
    const std::optional<Command> command = commandNamed(name);
    if (!command)
        return refuse(CliText::tr("unknown command %1").arg(name));
    options.command = *command;

    switch (options.command) {
    case Command::Monitor:
        if (!positionals.isEmpty())
            return refuse(
                CliText::tr("%1 takes no arguments, but got %2").arg(name, positionals.first()));
        // Monitor needs the port spelled out; no port given is refused just like two.
        if (options.ports.size() != 1)
            return refuse(CliText::tr("monitor listens to one serial port: give it with --port"));
        if (options.ports.first().startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
            return refuse(CliText::tr("monitor listens to a serial line, not to a gateway: give "
                                      "a serial port with --port"));
        break;
    case Command::Find:
        // 0 would mean a scan for the reader, but the search varies the line settings and needs a
        // fixed address to ask. After this check find shares the rule of the commands below that
        // take no arguments.
        if (options.address == 0)
            return refuse(CliText::tr("find searches the line settings at one address: give it "
                                      "with -a (1 to 247), or leave -a out for 95"));
        [[fallthrough]];
    case Command::Scan:
    case Command::Identify:
    case Command::Read:
    case Command::Inventory:
        if (!positionals.isEmpty())
            return refuse(
                CliText::tr("%1 takes no arguments, but got %2").arg(name, positionals.first()));
        break;
    case Command::Apply:
    case Command::Verify:
        // Exactly one file; an empty name is caught here instead of when the file is opened. "-"
        // passes, as the help text promises.
        if (positionals.size() != 1 || positionals.first().isEmpty())
            return refuse(CliText::tr("%1 needs one profile file").arg(name));
        options.profileFile = positionals.first();
        break;
    case Command::Send: {
        if (positionals.size() != 1 || positionals.first().isEmpty())
            return refuse(
                CliText::tr("send needs one command, for example \"AT+G?\" (quote a command "
                            "that holds blanks)"));
        const QString text = positionals.first();
        // This has to come before toLatin1(), which would replace such characters with "?" and so
        // send a different command than the one typed.
        const QString outside = charactersOutsideLatin1(text);
        if (!outside.isEmpty())
            return refuse(CliText::tr("the command holds characters the reader cannot take: %1")
                              .arg(outside));
        options.sendCommand = text.toLatin1();
        // Checked after the conversion, where each character is one byte, so the limit is compared
        // with the bytes that make up the command.
        if (options.sendCommand.size() > CommandTunnel::MaxCommandLength)
            return refuse(CliText::tr("the command is longer than %1 characters")
                              .arg(CommandTunnel::MaxCommandLength));
        break;
    }
    case Command::Help:
    case Command::Version:
        break;
    }

    // From here on options are checked against the command and each other. One that belongs to
    // another command is refused, not ignored, so a misplaced option cannot seem to have worked.
    if (options.command != Command::Read &&
        (given.contains(Id::Output) || options.withKeys || options.withLineSettings))
        return refuse(
            CliText::tr("-o, --with-keys and --with-line-settings belong to the read command"));
    if (options.command != Command::Send && options.showKeys)
        return refuse(CliText::tr("--show-keys belongs to the send command"));
    if (options.command != Command::Apply && options.force)
        return refuse(CliText::tr("--force belongs to the apply command"));
    if (options.command != Command::Monitor && given.contains(Id::Duration))
        return refuse(CliText::tr("--duration belongs to the monitor command"));
    if (options.command != Command::Apply && (options.all || options.loop))
        return refuse(CliText::tr("--all and --loop belong to the apply command"));
    // The two contradict each other: --all goes through the readers one scan finds, --loop stays
    // at one address and waits for reader after reader.
    if (options.all && options.loop)
        return refuse(CliText::tr("--all and --loop cannot be used together"));
    if (options.loop && options.address == 0)
        return refuse(
            CliText::tr("--loop waits for a reader at one address: give it with -a (1 to 247)"));
    // The same switch can be right or wrong for one command: "identify -a 0 --quick" scans and is
    // accepted, while "identify -a 5 --quick" asks a single address and is refused.
    if (options.quick && !options.scans())
        return refuse(CliText::tr(
            "--quick only applies when the bus is scanned (scan, apply --all, inventory, -a 0)"));
    if (given.contains(Id::Addresses) && !options.scans())
        return refuse(CliText::tr(
            "--addresses only applies when the bus is scanned (scan, apply --all, inventory)"));
    if (given.contains(Id::Csv) && options.command != Command::Inventory)
        return refuse(CliText::tr("--csv belongs to the inventory command"));
    // Rules for more than one bus. The commands not named here run on every port; find and a
    // profile written to a named file are limited to one.
    if (options.severalPorts()) {
        if (options.command == Command::Find)
            return refuse(CliText::tr("find searches one port at a time: give --port once"));
        if (!options.outputFile.isEmpty() && options.outputFile != QLatin1String("-"))
            return refuse(CliText::tr("-o writes one reader's profile: give --port once, or "
                                      "leave -o out to print the profile of every bus"));
    }
    return ParseResult{options, QString()};
}

// The widest line of the option list, in characters; the usage text above that list is wrapped by
// hand and has to be kept within it separately.
constexpr int HelpWidth = 79;

// Puts the help together from a fixed usage text, the option list made from the table, and fixed
// notes. A new option appears by itself, but a new command has to be added to the usage text by
// hand.
QString helpText()
{
    QString text = CliText::tr(
        "Usage: zoduvaziru-cli [options] <command> [command options]\n"
        "\n"
        "Configures RFID card readers on an RS-485 bus (Modbus RTU) without a window.\n"
        "\n"
        "Commands:\n"
        "  scan [--quick]                List the readers on the bus.\n"
        "  identify                      Identify the reader at the address.\n"
        "  read [-o FILE] [--with-keys] [--with-line-settings]\n"
        "                                Print the reader's settings as a profile.\n"
        "  apply FILE [--all] [--loop] [--force]\n"
        "                                Write a profile, read it back and compare.\n"
        "  verify FILE                   Compare the reader's settings with a profile.\n"
        "  send COMMAND [--show-keys]    Send one command (\"AT+G?\"), print the reply.\n"
        "  find                          Try line settings until the reader answers;\n"
        "                                print the baud rate and parity it answered at.\n"
        "  monitor [--duration S]        Listen to the bus without sending a byte: one\n"
        "                                line per frame another master or a reader\n"
        "                                sends, a summary at the end.\n"
        "  inventory [--csv FILE]        Every reader on every bus: its identification\n"
        "                                and settings (keys left out).\n"
        "A profile FILE of - is read from the standard input.\n"
        "\n"
        "Options:\n");
    QStringList columns;
    int width = 0;
    // A first pass builds the left column and finds its widest entry; the descriptions cannot be
    // placed before that width is known.
    for (const OptionEntry& entry : optionEntries()) {
        QStringList names;
        if (entry.shortName)
            names << QStringLiteral("-") + QLatin1Char(entry.shortName);
        for (const QString& name : entry.longNames)
            names << QStringLiteral("--") + name;
        QString column = names.join(QStringLiteral(", "));
        if (entry.valueName)
            column += QStringLiteral(" <%1>").arg(QLatin1String(entry.valueName));
        columns << column;
        width = qMax(width, column.size());
    }
    // Descriptions wrap at the width of a classic terminal, under their own column.
    const int descriptionWidth = qMax(30, HelpWidth - width - 4);
    for (int i = 0; i < optionEntries().size(); ++i) {
        // The context "Cli" has to match the one in the table's QT_TRANSLATE_NOOP, or no
        // translation is found.
        const QStringList words =
            QCoreApplication::translate("Cli", optionEntries().at(i).help).split(QLatin1Char(' '));
        QStringList lines{QString()};
        for (const QString& word : words) {
            // The 1 is the blank that would join the word to the line. The test for an empty line
            // lets a word longer than the column stand on its own line, instead of leaving an
            // empty line before it.
            if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > descriptionWidth)
                lines << QString();
            lines.last() += (lines.last().isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // A negative width pads on the right, so descriptions start in the same column. Wrapped
        // lines are indented by width + 4, which puts them under the first.
        text += QStringLiteral("  %1  %2\n")
                    .arg(columns.at(i), -width)
                    .arg(lines.join(QLatin1Char('\n') + QString(width + 4, QLatin1Char(' '))));
    }
    // The order of exit statuses given at the end is that of severity(); a change to one needs a
    // change to the other.
    text += CliText::tr(
        "\n"
        "Several buses: with --port given more than once, the command runs on every\n"
        "port at the same time (requests on one bus one after another), and every\n"
        "output line starts with [PORT], every JSON object has a \"port\" member; a\n"
        "last JSON object per bus gives its \"exit\" status. find and read -o take one\n"
        "port. Ctrl+C stops every bus and reports what each reader was told.\n"
        "  zoduvaziru-cli --port tcp://10.0.0.20:502 --port tcp://10.0.0.21:502 scan\n"
        "\n"
        "Exit status: 0 everything passed; 1 a setting differs or the reader refused a\n"
        "command; 2 no reader found, or it stopped answering; 3 a usage, profile or\n"
        "port error. On several buses, the worst bus's status in the order 3, 1, 2, 0.\n");
    return text;
}

QString versionText()
{
    // The macro has to expand to a plain string, since QLatin1String wraps it without any
    // conversion.
    return QStringLiteral("zoduvaziru-cli %1\n").arg(QLatin1String(ZODUVAZIRU_VERSION));
}

} // namespace Cli
