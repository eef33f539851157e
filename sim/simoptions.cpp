/*
 * Turns the simulator's command line into a SimOptions and supplies the help text.
 * parseSimOptions() walks the arguments with getopt_long, checks each value as it comes and writes
 * it straight into the caller's options, stopping with a message at the first bad one. The numeric
 * checks go through integer(), and the TCP address is split by tcpAddress(). Nothing is printed or
 * started here: help is only a flag, and simUsage() just returns a string. The scan uses getopt's
 * global state, so two parses must not run at the same time.
 */
#include "sim/simoptions.h"

#include "sim/serialline.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <getopt.h>

namespace sim {

namespace {

// The values getopt_long returns for the long options. They start at 1000 to stay clear of the
// character codes it also returns, such as 'h', ':' and '?', which share the same switch.
enum OptionId
{
    Reader = 1000,
    Ident,
    Link,
    Record,
    Control,
    Baud,
    ProcessingUs,
    ReplyDelay,
    ReaderBaud,
    ReaderParity,
    Echo,
    Garbled,
    Tap,
    Tcp,
    GatewayTimeout,
    Help
};

// Parses a whole decimal number within low..high. On failure value keeps what it held, so a
// default survives a rejected argument. Both bounds must fit an int, because the cast relies on
// the range check. "9600" passes; "9600x" and "0x10" fail at the leftover characters, while
// leading blanks or a plus sign are accepted, as strtol skips them.
bool integer(const char* text, long low, long high, int& value)
{
    // Without this test an empty text would pass as 0: strtol consumes nothing, returns 0 and
    // leaves end at the terminator.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // The errno test is needed besides the range: strtol clamps an overflow to LONG_MAX, which
    // equals INT_MAX where long has 32 bits and would then pass a limit of INT_MAX.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// PORT or HOST:PORT, HOST an IPv4 address.
bool tcpAddress(const std::string& text, SimOptions& options, std::string& error)
{
    const size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) {
        const std::string host = text.substr(0, colon);
        in_addr address{};
        // inet_pton takes dotted numbers only, so a name such as localhost is refused and no
        // lookup takes place.
        if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
            error = "invalid TCP address '" + host + "': use an IPv4 address such as 127.0.0.1";
            return false;
        }
        // Reached only when a host was given; a port alone leaves tcpHost as it was. The host is
        // stored before the port is checked.
        options.tcpHost = host;
    }
    if (!integer(port.c_str(), 0, 65535, options.tcpPort)) {
        error = "invalid TCP port '" + port + "': use 0 to 65535 (0: any free port)";
        return false;
    }
    return true;
}

} // namespace

// Fills options from argv. Options that are not given keep the caller's values, so defaults must
// be in place before the call; a repeated option with a single value keeps the last one. On false,
// error holds the message and options may already carry values from earlier arguments, so the
// caller should not use them. getopt_long may also reorder argv.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    // getopt_long accepts unambiguous abbreviations, so a new name can make a short form that used
    // to work ambiguous. An exact match wins: "--reader" is still itself although "--reader-baud"
    // begins the same way.
    static const option longOptions[] = {
        {"reader", required_argument, nullptr, Reader},
        {"ident", required_argument, nullptr, Ident},
        {"link", required_argument, nullptr, Link},
        {"record", required_argument, nullptr, Record},
        {"control", required_argument, nullptr, Control},
        {"baud", required_argument, nullptr, Baud},
        {"processing-us", required_argument, nullptr, ProcessingUs},
        {"reply-delay", required_argument, nullptr, ReplyDelay},
        {"reader-baud", required_argument, nullptr, ReaderBaud},
        {"reader-parity", required_argument, nullptr, ReaderParity},
        {"echo", no_argument, nullptr, Echo},
        {"garbled", no_argument, nullptr, Garbled},
        {"tap", no_argument, nullptr, Tap},
        {"tcp", required_argument, nullptr, Tcp},
        {"gateway-timeout", required_argument, nullptr, GatewayTimeout},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages on stderr; the caller gets them through error instead.
    opterr = 0;
    // getopt keeps its position in a global, so it is set back to the first argument for every
    // parse.
    optind = 1;
    for (;;) {
        // The leading colon makes a missing value come back as ':' rather than '?', which lets the
        // two cases have different messages. 'h' is the sole short option.
        const int id = getopt_long(argc, argv, ":h", longOptions, nullptr);
        if (id == -1)
            break;
        // optarg is null for options without a value, and a std::string must not be built from
        // null.
        const std::string value = optarg ? optarg : "";
        switch (id) {
        case Reader: {
            int address = 0;
            if (!integer(optarg, 1, 247, address)) {
                error = "invalid reader address '" + value + "': use 1 to 247";
                return false;
            }
            // Compared as numbers, so "7" and "07" count as the same address; the message shows
            // the text as typed. The list stays empty when no --reader is given, since no default
            // is added here.
            if (std::find(options.readers.begin(), options.readers.end(), address) !=
                options.readers.end()) {
                error = "reader address " + value + " is given twice";
                return false;
            }
            options.readers.push_back(address);
            break;
        }
        case Ident:
            // Unlike the paths below, an empty text is accepted here.
            options.identification = value;
            break;
        case Link:
            if (value.empty()) {
                error = "the link path is empty";
                return false;
            }
            options.link = value;
            break;
        case Record:
            if (value.empty()) {
                error = "the record file path is empty";
                return false;
            }
            options.record = value;
            break;
        case Control:
            if (value.empty()) {
                error = "the control path is empty";
                return false;
            }
            options.control = value;
            break;
        case Baud:
            // Any whole number up to the limit will do, since this rate is not checked against the
            // serial port rates as --reader-baud is.
            if (!integer(optarg, 0, 100000000, options.baud)) {
                error = "invalid baud rate '" + value + "': use a whole number, 0 for no emulation";
                return false;
            }
            break;
        case ProcessingUs:
            // INT_MAX microseconds is a little under 36 minutes.
            if (!integer(optarg, 0, INT_MAX, options.processingUs)) {
                error = "invalid processing time '" + value + "': use microseconds, 0 or more";
                return false;
            }
            break;
        case ReplyDelay:
            // A minute is far beyond any master's patience; more is a typing error.
            if (!integer(optarg, 0, 60000, options.replyDelayMs)) {
                error = "invalid reply delay '" + value + "': use milliseconds, 0 to 60000";
                return false;
            }
            break;
        case ReaderBaud:
            // Only a rate a serial port can be set to: a reader at any other would never answer.
            if (!integer(optarg, 0, INT_MAX, options.readerBaud) ||
                (options.readerBaud != 0 && !isSerialBaud(options.readerBaud))) {
                error = "invalid reader baud rate '" + value +
                        "': use 0 (any rate) or a serial port's rate such as 9600 or 115200";
                return false;
            }
            break;
        case ReaderParity: {
            const std::optional<char> parity = parityNamed(value);
            if (!parity) {
                error = "invalid reader parity '" + value + "': use none, even or odd";
                return false;
            }
            options.readerParity = *parity;
            break;
        }
        case Echo:
            options.echo = true;
            break;
        case Garbled:
            options.garbled = true;
            break;
        case Tap:
            options.tap = true;
            break;
        case Tcp:
            if (!tcpAddress(value, options, error))
                return false;
            break;
        case GatewayTimeout:
            // The range starts at 1, so a wait of 0 is refused, unlike the reply delay.
            if (!integer(optarg, 1, 60000, options.gatewayTimeoutMs)) {
                error = "invalid gateway timeout '" + value + "': use milliseconds, 1 to 60000";
                return false;
            }
            break;
        case 'h':
        case Help:
            // Parsing goes on after help, so a later bad argument still makes the call return
            // false.
            options.help = true;
            break;
        case ':':
            // getopt has already stepped past the option that lacks its value, so it is found one
            // place before optind.
            error = std::string("option ") + argv[optind - 1] + " needs a value";
            return false;
        // Takes '?', which getopt_long returns for an unknown name, an ambiguous abbreviation, or
        // a value given to an option that takes none, as in "--echo=1".
        default:
            error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
    }
    // Whatever getopt left over is no option: GNU getopt moves such words to the end of argv, and
    // anything after "--" stays there too. Only the first one is named.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    return true;
}

// Builds the complete help text with program in its first line. The ranges and defaults in it are
// plain words, not taken from the parser, so a changed limit in parseSimOptions() or a changed
// default must be edited here as well. The literals join into one string, so each line needs its
// own newline.
std::string simUsage(const std::string& program)
{
    return "Usage: " + program +
           " [options]\n"
           "Serves virtual RFID readers (Modbus RTU) on a pseudo-terminal and prints its\n"
           "device path; with --tcp also over Modbus TCP. Runs until interrupted (SIGINT or\n"
           "SIGTERM).\n"
           "\n"
           "Options:\n"
           "  --reader ADDR        a reader at bus address ADDR (1..247); repeatable;\n"
           "                       default: one reader at 95\n"
           "  --ident TEXT         the readers' identification text (the \"ATI\" reply)\n"
           "  --link PATH          also publish the device as the symbolic link PATH\n"
           "  --record FILE        write every command the readers receive to FILE while\n"
           "                       running, one line each: address, tab, command text\n"
           "  --control PATH       create the named pipe PATH and take control commands\n"
           "                       from it while running (see below)\n"
           "  --baud N             answer no faster than a line at N baud (0: off)\n"
           "  --processing-us N    the readers' processing time per request in microseconds\n"
           "  --reply-delay MS     the readers' turnaround: every answer goes out at least\n"
           "                       MS milliseconds after its request (0..60000; default 0)\n"
           "  --reader-baud N      the readers' baud rate: they answer only a client whose\n"
           "                       port is set to N baud (0: any rate; default 0)\n"
           "  --reader-parity P    the readers' parity: none, even or odd (default none); a\n"
           "                       client at the right rate but another parity gets garbled\n"
           "                       answers. A pty shows odd parity only, so none and even\n"
           "                       cannot be told apart\n"
           "  --echo               the adapter echoes every byte the client sends, ahead of\n"
           "                       any answer\n"
           "  --garbled            every answer goes out garbled (no valid frame)\n"
           "  --tap                also open a listen-only tap: a second pseudo-terminal that\n"
           "                       hears every byte of the line both ways, as an adapter on\n"
           "                       the same wires would; its path is printed after the\n"
           "                       device path\n"
           "  --tcp [HOST:]PORT    also serve the readers over Modbus TCP, as a gateway in\n"
           "                       front of the line: the unit identifier selects the reader\n"
           "                       at that address; HOST an IPv4 address (default 127.0.0.1),\n"
           "                       PORT 0 for any free port. Printed after the device path\n"
           "                       as tcp://HOST:PORT\n"
           "  --gateway-timeout MS how long the TCP side waits for a reader's answer before\n"
           "                       it answers exception 0x0B (1..60000; default 500)\n"
           "  -h, --help           show this help\n"
           "\n"
           "Control commands, one per line (ADDR: one reader; without it, every reader):\n"
           "  silent [ADDR]        the reader hears every request but neither answers nor\n"
           "                       carries any out\n"
           "  answer [ADDR]        the reader answers again\n"
           "  vanish               the device, the link and the TCP listener go away (TCP\n"
           "                       connections are closed); the readers keep their state\n"
           "  return               the device comes back under a new path, printed as at\n"
           "                       start, the link points at it again and the TCP listener\n"
           "                       listens on the same port again\n"
           "  drop                 closes every TCP connection; the listener stays\n"
           "  swap ADDR [TEXT]     the reader is replaced at once by a new one: factory\n"
           "                       settings but the address, empty buffers, no faults, the\n"
           "                       identification TEXT (default RD-485)\n"
           "  refuse on|off        the gateway closes every TCP connection as it accepts\n"
           "                       it, as one whose only slot another client holds\n"
           "  protocol-id N        the gateway's answers carry protocol identifier N\n"
           "                       (0: Modbus, as they should)\n"
           "  delay [ADDR] MS      the reader answers MS milliseconds late (0: at once)\n"
           "  fault ADDR PREFIX NAME [TIMES]\n"
           "                       a fault on the commands that start with PREFIX, for\n"
           "                       TIMES requests or until cleared; NAME: wrong-count (their\n"
           "                       reply reads come back one register short), silent or\n"
           "                       exception (on the command write), error (the reply is\n"
           "                       ERROR), none (removes the fault)\n"
           "  clear [ADDR]         removes every fault and delay and the silence; the\n"
           "                       reply delay of --reply-delay and --garbled stay\n"
           "  line [ADDR] BAUD PARITY\n"
           "                       the reader's line: BAUD (0: any rate) and PARITY none,\n"
           "                       even or odd, as --reader-baud and --reader-parity\n"
           "  echo on|off          the adapter echoes what the client sends, or stops\n"
           "  garble [ADDR] on|off the reader garbles every answer, or stops\n";
}

} // namespace sim
