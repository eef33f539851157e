/*
 * Checks how Cli::parse turns a list of arguments into either options or an error. Two tables
 * drive it: for a good command line, summary() flattens the parsed options into one string that
 * must equal the expected one; for a bad one, the options must be absent and the error must
 * contain the given words. A last test checks the help and version texts. The rows share no state,
 * but several good rows have a counterpart among the bad ones that marks the edge of the same
 * rule, so a changed rule usually touches both tables.
 */
#include "cli/options.h"

#include <QtTest>

namespace {

// The parsed options in one line, so that a table row can say what it expects.
QString summary(const Cli::Options& o)
{
    // The numeric value of the command picks its name, so this list must keep the order of the
    // command enumeration. A command inserted in only one of the two would shift the names after
    // it, or index past the end of the list.
    static const char* const commands[] = {"help", "version", "scan",     "identify",
                                           "read", "apply",   "verify",   "send",
                                           "find", "monitor", "inventory"};
    QStringList parts{QString::fromLatin1(commands[int(o.command)])};
    // From here on, apart from the line settings and the address, a word appears only if its
    // option differs from the default. An option that gets set by mistake therefore adds a word
    // and fails the comparison. The order of the words is fixed here and does not follow the
    // command line.
    if (!o.ports.isEmpty())
        parts << "port=" + o.ports.join(',');
    // Parity and stop bits appear as numbers that coincide with those of QSerialPort: parity 0 is
    // none, 2 even and 3 odd, while stop bits 3 stands for 1.5. "-p EVEN -s 1.5" at 9600 baud thus
    // reads "line=9600/2/3".
    parts << QString("line=%1/%2/%3").arg(o.line.baud).arg(o.line.parity).arg(o.line.stopBits);
    parts << QString("address=%1").arg(o.address);
    if (o.json)
        parts << "json";
    if (o.quick)
        parts << "quick";
    if (!o.outputFile.isEmpty())
        parts << "output=" + o.outputFile;
    if (o.withKeys)
        parts << "with-keys";
    if (o.withLineSettings)
        parts << "with-line-settings";
    if (o.showKeys)
        parts << "show-keys";
    if (o.force)
        parts << "force";
    if (!o.profileFile.isEmpty())
        parts << "profile=" + o.profileFile;
    if (o.all)
        parts << "all";
    if (o.loop)
        parts << "loop";
    // The command is held as Latin-1 bytes, so it is decoded the same way, one character for each
    // byte.
    if (!o.sendCommand.isEmpty())
        parts << "send=" + QString::fromLatin1(o.sendCommand);
    // Zero stands for no duration given, which is why the parser has to refuse an explicit 0.
    if (o.durationMs)
        parts << QString("duration=%1").arg(o.durationMs);
    // One changed value is enough to show both: "--retries" 10 with a timeout of 600000 gives
    // "waits=600000x10", and the defaults of 2000 ms and one retry give nothing.
    if (o.timeoutMs != 2000 || o.retries != 1)
        parts << QString("waits=%1x%2").arg(o.timeoutMs).arg(o.retries);
    if (!o.addresses.isEmpty()) {
        // The addresses are printed as the parser left them, with no sorting here, so that a row
        // can prove their order and the absence of duplicates.
        QStringList addresses;
        for (int address : o.addresses)
            addresses << QString::number(address);
        parts << "addresses=" + addresses.join(',');
    }
    if (o.trace)
        parts << "trace";
    if (o.quiet)
        parts << "quiet";
    if (!o.csvFile.isEmpty())
        parts << "csv=" + o.csvFile;
    return parts.join(' ');
}

} // namespace

// Qt Test calls each function once for every row of the function with the same name plus "_data",
// and reports a failure under the row's name.
class tst_CliOptions : public QObject
{
    Q_OBJECT

private slots:
    // The arguments leave out the program's name, and the expected text is in the format of
    // summary(), including its fixed order of words.
    void goodCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // Rows that change the line settings or the address have to spell out this part
        // themselves.
        const QString defaults = "line=115200/0/1 address=95";

        // Asking for help succeeds even after an unknown option, and the remaining fields keep
        // their defaults.
        QTest::newRow("help wins over mistakes")
            << QStringList{"--bogus", "-h"} << "help " + defaults;
        // Here --version replaces a command that came before it.
        QTest::newRow("version") << QStringList{"scan", "--version"} << "version " + defaults;
        // After "--" even --help is plain text, so it becomes what is sent. Without the separator
        // this line would ask for help.
        QTest::newRow("help after -- is an argument")
            << QStringList{"send", "--", "--help"} << "send " + defaults + " send=--help";
        QTest::newRow("scan") << QStringList{"--port", "ttyUSB0", "scan"}
                              << "scan port=ttyUSB0 " + defaults;
        // Names of parities are accepted in any case, and the address may be hexadecimal: 0x5F is
        // 5 * 16 + 15 = 95.
        QTest::newRow("the window's serial values")
            << QStringList{"-b", "9600", "-p", "EVEN", "-s", "1.5", "-a", "0x5F", "identify"}
            << "identify line=9600/2/3 address=95";
        // Long options take their value after "=" or as the next argument, and both forms may be
        // mixed in one line.
        QTest::newRow("long names, with =") << QStringList{"--baud=19200",  "--parity",     "odd",
                                                           "--stop-bits=2", "--address=17", "read"}
                                            << "read line=19200/3/2 address=17";
        QTest::newRow("the window's --stop")
            << QStringList{"--stop", "2", "read"} << "read line=115200/0/2 address=95";
        QTest::newRow("values attached to short names")
            << QStringList{"-b57600", "-a5", "read"} << "read line=57600/0/1 address=5";
        QTest::newRow("baud 300, slowest in the serial dialog's list")
            << QStringList{"-b", "300", "read"} << "read line=300/0/1 address=95";
        QTest::newRow("baud 921600, fastest in the list")
            << QStringList{"-b", "921600", "read"} << "read line=921600/0/1 address=95";
        // 250000 is no usual rate, but it lies inside the accepted span of 1200 to 256000.
        QTest::newRow("baud off the list, one the reader can be set to")
            << QStringList{"-b", "250000", "read"} << "read line=250000/0/1 address=95";
        QTest::newRow("options after the command")
            << QStringList{"read",   "-o",          "door.profile",
                           "--json", "--with-keys", "--port=/dev/pts/3"}
            << "read port=/dev/pts/3 " + defaults + " json output=door.profile with-keys";
        // Address 0 turns verify into a scan of the bus. With a single address --quick has nothing
        // to shorten and is refused, as the identify row of the bad table shows.
        QTest::newRow("-a 0 scans, so --quick is allowed")
            << QStringList{"-a", "0", "--quick", "verify", "p.ini"}
            << "verify line=115200/0/1 address=0 quick profile=p.ini";
        QTest::newRow("apply --all --quick") << QStringList{"apply", "p.ini", "--all", "--quick"}
                                             << "apply " + defaults + " quick profile=p.ini all";
        QTest::newRow("apply --loop") << QStringList{"apply", "--loop", "p.ini"}
                                      << "apply " + defaults + " profile=p.ini loop";
        QTest::newRow("read with the bus settings") << QStringList{"read", "--with-line-settings"}
                                                    << "read " + defaults + " with-line-settings";
        QTest::newRow("send showing keys") << QStringList{"send", "AT+K?", "--show-keys"}
                                           << "send " + defaults + " show-keys send=AT+K?";
        QTest::newRow("apply onto a taken address") << QStringList{"--force", "apply", "p.ini"}
                                                    << "apply " + defaults + " force profile=p.ini";
        // The blanks belong to one argument, so they stay in the command. The same text split over
        // two arguments is an error.
        QTest::newRow("send with blanks")
            << QStringList{"send", "AT+F=%U ;x"} << "send " + defaults + " send=AT+F=%U ;x";
        // A lone dash counts as an argument and not as an option without a name.
        QTest::newRow("a profile called -")
            << QStringList{"verify", "-"} << "verify " + defaults + " profile=-";
        // Unlike the other options that take a value here, --port may be repeated. The ports keep
        // the order in which they were given, wherever they stand around the command.
        QTest::newRow("several buses")
            << QStringList{"--port",      "ttyUSB0", "--json", "--port=tcp://10.0.0.20:502",
                           "apply",       "p.ini",   "--all",  "--port",
                           "/dev/ttyUSB1"}
            << "apply port=ttyUSB0,tcp://10.0.0.20:502,/dev/ttyUSB1 " + defaults +
                   " json profile=p.ini all";
        // With several ports, -o is accepted for "-" but refused for a file name, which could hold
        // one reader's profile only.
        QTest::newRow("read to the standard output on several buses")
            << QStringList{"--port", "a", "--port", "b", "read", "-o", "-"}
            << "read port=a,b " + defaults + " output=-";
        QTest::newRow("monitor") << QStringList{"monitor", "--port", "ttyUSB0", "-b", "9600"}
                                 << "monitor port=ttyUSB0 line=9600/0/1 address=95";
        // The duration is given in seconds, with decimals allowed, and kept in milliseconds: 2.5
        // becomes 2500.
        QTest::newRow("monitor for a while")
            << QStringList{"--port=/dev/pts/4", "--json", "monitor", "--duration", "2.5"}
            << "monitor port=/dev/pts/4 " + defaults + " json duration=2500";
        // The argument after an option that needs a value is taken as it is, even with a leading
        // dash. Negative numbers in the bad table rely on the same rule to be reported as invalid
        // values.
        QTest::newRow("a port value that looks like an option")
            << QStringList{"--port", "-weird", "scan"} << "scan port=-weird " + defaults;
        // Zero retries is a valid choice and must not be mistaken for a missing value.
        QTest::newRow("waits, trace, quiet")
            << QStringList{"--timeout", "150", "--retries=0", "--trace", "-q", "identify"}
            << "identify " + defaults + " waits=150x0 trace quiet";
        // Both values are the highest ones accepted; 11 retries are refused.
        QTest::newRow("longest waits") << QStringList{"--timeout=600000", "--retries", "10", "read"}
                                       << "read " + defaults + " waits=600000x10";
        // 3-5 and 1-4 overlap in 3 and 4, which must appear once, and the result is ascending
        // although 95 comes first in the list. The blank after a comma is ignored, and 247 is the
        // highest address allowed.
        QTest::newRow("addresses: ranges, single ones, overlaps, any order")
            << QStringList{"scan", "--addresses", "95,3-5, 1-4,247"}
            << "scan " + defaults + " addresses=1,2,3,4,5,95,247";
        QTest::newRow("apply --all to some addresses")
            << QStringList{"apply", "-", "--all", "--addresses=10-11"}
            << "apply " + defaults + " profile=- all addresses=10,11";
        // The inventory scans by itself, so --quick and --addresses need neither --all nor address
        // 0.
        QTest::newRow("inventory with CSV")
            << QStringList{"inventory", "--csv", "site.csv", "--quick", "--addresses", "7"}
            << "inventory " + defaults + " quick addresses=7 csv=site.csv";
    }

    void goodCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Cli::ParseResult result = Cli::parse(arguments);
        // This has to come before the options are dereferenced: a refused line has none, and the
        // parser's own message then explains the failure.
        QVERIFY2(result.options, qPrintable(result.error));
        QCOMPARE(summary(*result.options), expected);
    }

    // The error column holds only the part of the message that matters for the row, except for the
    // baud rates, where a whole sentence is expected.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"flash"} << "unknown command flash";
        QTest::newRow("unknown long option")
            << QStringList{"--bogus", "scan"} << "unknown option --bogus";
        QTest::newRow("unknown short option") << QStringList{"-x", "scan"} << "unknown option -x";
        // A known switch at the front does not help: the word is looked up as a whole, so it does
        // not ask for help.
        QTest::newRow("switches do not cluster") << QStringList{"-hx"} << "unknown option -hx";
        QTest::newRow("missing value") << QStringList{"scan", "--port"} << "--port needs a value";
        QTest::newRow("switch with value")
            << QStringList{"--json=yes", "scan"} << "--json takes no value";
        // The short and the long name are the same option. Repeating it is an error even with
        // equal values, and the message uses the long name.
        QTest::newRow("given twice")
            << QStringList{"-b", "9600", "--baud", "9600", "scan"} << "--baud is given twice";
        QTest::newRow("empty port")
            << QStringList{"--port", "", "scan"} << "--port needs the name of a serial port";
        QTest::newRow("blank port")
            << QStringList{"--port=  ", "scan"} << "--port needs the name of a serial port";
        // Both spellings mean the same device, so ports have to be compared without the "/dev/"
        // prefix. The message quotes the later one as typed.
        QTest::newRow("a port given twice")
            << QStringList{"--port", "ttyUSB0", "--port", "/dev/ttyUSB0", "scan"}
            << "--port /dev/ttyUSB0 is given twice";
        QTest::newRow("an empty port among others")
            << QStringList{"--port", "ttyUSB0", "--port", "", "scan"}
            << "--port needs the name of a serial port";
        // The monitor listens on exactly one port, so none and two lead to the same advice.
        QTest::newRow("monitor without a port") << QStringList{"monitor"} << "give it with --port";
        QTest::newRow("monitor on two ports")
            << QStringList{"--port", "a", "--port", "b", "monitor"} << "give it with --port";
        QTest::newRow("monitor through a gateway")
            << QStringList{"--port", "tcp://10.0.0.20:502", "monitor"} << "not to a gateway";
        QTest::newRow("monitor with an argument")
            << QStringList{"--port", "a", "monitor", "x"} << "monitor takes no arguments";
        QTest::newRow("duration of nothing")
            << QStringList{"--port", "a", "monitor", "--duration", "0"} << "Invalid duration 0";
        // Only a plain number is accepted; there are no unit suffixes.
        QTest::newRow("duration not a number")
            << QStringList{"--port", "a", "monitor", "--duration", "1m"} << "Invalid duration 1m";
        QTest::newRow("duration elsewhere")
            << QStringList{"scan", "--duration", "5"} << "--duration belongs to the monitor";
        QTest::newRow("find on several buses")
            << QStringList{"--port", "a", "--port", "b", "find"} << "find searches one port";
        QTest::newRow("read -o on several buses")
            << QStringList{"--port", "a", "--port", "b", "read", "-o", "f"}
            << "-o writes one reader's profile";
        QTest::newRow("address text") << QStringList{"-a", "x", "read"} << "Invalid address x";
        QTest::newRow("address negative")
            << QStringList{"-a", "-1", "read"} << "Invalid address -1";
        // 248 is the first address above the accepted range of 0 to 247.
        QTest::newRow("address 248") << QStringList{"-a", "248", "read"} << "Invalid address 248";
        QTest::newRow("address bad hex")
            << QStringList{"-a", "0xZZ", "read"} << "Invalid address 0xZZ";
        // The value is quoted in lower case because the parser folds the case before comparing.
        QTest::newRow("parity mark")
            << QStringList{"-p", "Mark", "read"} << "Invalid parity value mark";
        // Only rates the serial dialog lists or the reader can be set to: a line at any other
        // rate sends nothing, and the reader would look mute.
        const auto badBaud = [](const QString& text) {
            // The full sentence is compared, so a change to the accepted rates has to be made in
            // this text as well.
            return QStringLiteral("Invalid baudrate %1 (accepted rates: 300, 600, 1200 to 256000, "
                                  "460800, 921600)")
                .arg(text);
        };
        QTest::newRow("baud text") << QStringList{"-b", "fast", "read"} << badBaud("fast");
        QTest::newRow("baud 0") << QStringList{"-b", "0", "read"} << badBaud("0");
        QTest::newRow("baud 1") << QStringList{"-b", "1", "read"} << badBaud("1");
        // Rates below 1200 are single values and not a range: 600 is accepted, 599 is not.
        // Likewise 256001 falls just behind the end of the continuous span.
        QTest::newRow("baud 599") << QStringList{"-b", "599", "read"} << badBaud("599");
        QTest::newRow("baud 256001") << QStringList{"-b", "256001", "scan"} << badBaud("256001");
        QTest::newRow("baud 4000000")
            << QStringList{"--baud", "4000000", "monitor"} << badBaud("4000000");
        QTest::newRow("baud negative") << QStringList{"-b", "-9600", "read"} << badBaud("-9600");
        // Stop bits are matched as text: 1.5 is accepted, but the numerically equal 1.50 is not.
        QTest::newRow("stop 1.50")
            << QStringList{"-s", "1.50", "read"} << "Invalid stop bits value 1.50";
        QTest::newRow("apply without file")
            << QStringList{"apply"} << "apply needs one profile file";
        QTest::newRow("verify two files")
            << QStringList{"verify", "a", "b"} << "verify needs one profile file";
        QTest::newRow("scan with argument")
            << QStringList{"scan", "now"} << "scan takes no arguments, but got now";
        QTest::newRow("send nothing") << QStringList{"send"} << "send needs one command";
        QTest::newRow("send unquoted blanks")
            << QStringList{"send", "AT+F=a", "b"} << "send needs one command";
        // The euro sign has no Latin-1 code, so it could not be turned into one byte. The message
        // names the offending character.
        QTest::newRow("send outside Latin-1")
            << QStringList{"send", "AT+F=\u20AC"} << "cannot take: \u20AC";
        // The prefix has 5 characters, so 242 more make 247, one above the limit of 246.
        QTest::newRow("send too long")
            << QStringList{"send", "AT+F=" + QString(242, 'x')} << "longer than 246 characters";
        QTest::newRow("-o with verify")
            << QStringList{"verify", "p", "-o", "f"} << "belong to the read command";
        QTest::newRow("empty -o") << QStringList{"read", "-o", ""} << "--output needs a file name";
        QTest::newRow("--with-line-settings with apply")
            << QStringList{"apply", "p", "--with-line-settings"} << "belong to the read command";
        QTest::newRow("--show-keys with read")
            << QStringList{"read", "--show-keys"} << "--show-keys belongs to the send command";
        QTest::newRow("--force with verify")
            << QStringList{"verify", "p", "--force"} << "--force belongs to the apply command";
        QTest::newRow("--all with read")
            << QStringList{"read", "--all"} << "belong to the apply command";
        QTest::newRow("--all with --loop")
            << QStringList{"apply", "p", "--all", "--loop"} << "cannot be used together";
        // Waiting for one reader after another needs a definite address, and 0 stands for the
        // whole bus.
        QTest::newRow("--loop needs an address") << QStringList{"-a", "0", "apply", "p", "--loop"}
                                                 << "--loop waits for a reader at one address";
        QTest::newRow("find on the whole bus")
            << QStringList{"-a", "0", "find"} << "find searches the line settings at one address";
        QTest::newRow("--quick without a scan")
            << QStringList{"identify", "--quick"} << "--quick only applies";
        // The value is one below the lower limit, which is 10 ms.
        QTest::newRow("timeout below the client's minimum")
            << QStringList{"--timeout", "9", "scan"} << "Invalid timeout 9 (10 to 600000 ms)";
        QTest::newRow("timeout text")
            << QStringList{"--timeout", "2s", "scan"} << "Invalid timeout 2s";
        QTest::newRow("negative retries")
            << QStringList{"--retries", "-1", "scan"} << "Invalid number of retries -1 (0 to 10)";
        QTest::newRow("too many retries")
            << QStringList{"--retries", "11", "scan"} << "Invalid number of retries 11";
        // A list names single readers, so 0 is refused here although -a accepts it. One bad
        // address rejects the list as a whole, and the message quotes the list as typed.
        QTest::newRow("address 0 in a list")
            << QStringList{"--addresses", "0-3", "scan"} << "Invalid address list 0-3";
        QTest::newRow("address 248 in a list")
            << QStringList{"--addresses", "1,248", "scan"} << "Invalid address list 1,248";
        QTest::newRow("range downwards")
            << QStringList{"--addresses", "9-3", "scan"} << "Invalid address list 9-3";
        QTest::newRow("open range")
            << QStringList{"--addresses", "3-", "scan"} << "Invalid address list 3-";
        QTest::newRow("empty item")
            << QStringList{"--addresses", "3,,4", "scan"} << "Invalid address list 3,,4";
        // Lists are decimal only, whereas -a also takes the 0x form.
        QTest::newRow("hex in a list")
            << QStringList{"--addresses", "0x10", "scan"} << "Invalid address list 0x10";
        // With neither --all nor address 0 this apply talks to one reader, so there is no scan to
        // restrict.
        QTest::newRow("--addresses without a scan")
            << QStringList{"--addresses", "1-3", "apply", "p"} << "--addresses only applies";
        QTest::newRow("--csv with scan")
            << QStringList{"scan", "--csv", "f.csv"} << "--csv belongs to the inventory command";
        QTest::newRow("empty --csv")
            << QStringList{"inventory", "--csv="} << "--csv needs a file name";
        QTest::newRow("inventory with argument")
            << QStringList{"inventory", "all"} << "inventory takes no arguments";
    }

    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const Cli::ParseResult result = Cli::parse(arguments);
        // An error text alone is not enough: the parser must not hand out half-filled options next
        // to it.
        QVERIFY(!result.options);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }

    // The words are searched for anywhere in the text, so this catches an option left out of the
    // help but does not check its description.
    void helpListsEveryOptionAndCommand()
    {
        const QString help = Cli::helpText();
        for (const char* word :
             {"--port",        "-b, --baud", "-p, --parity", "-s, --stop, --stop-bits",
              "-a, --address", "--json",     "--quick",      "-o, --output",
              "--with-keys",   "--all",      "--loop",       "-h, --help",
              "--version",     "scan",       "identify",     "read",
              "apply",         "verify",     "send",         "find",
              "inventory",     "--csv",      "--timeout",    "--retries",
              "--addresses",   "--trace",    "-q, --quiet",  "--with-line-settings",
              "--show-keys",   "--force"})
            QVERIFY2(help.contains(word), word);
        // With 79 characters a line still fits a terminal of 80 columns without wrapping.
        for (const QString& line : help.split('\n'))
            QVERIFY2(line.size() <= 79, qPrintable(line));
        // The version macro has to be a string literal, because it is joined with its neighbours
        // at compile time.
        QCOMPARE(Cli::versionText(), QString("zoduvaziru-cli " ZODUVAZIRU_VERSION "\n"));
    }
};

// This main function creates no application object, so the parser has to work without one. The moc
// file is included because the class with Q_OBJECT lives in this source file and not in a header.
QTEST_APPLESS_MAIN(tst_CliOptions)
#include "tst_clioptions.moc"
