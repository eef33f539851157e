#pragma once

// The command line of zoduvaziru-cli, read without side effects: what to do, or why the line
// cannot be used. The serial options take the names and values the window's options take.
//
//   zoduvaziru-cli [--port NAME]... [-b BAUD] [-p PARITY] [-s STOPS] [-a ADDRESS] [--json]
//                  COMMAND [command options]
//
// Options may come before or after the command; "--" ends the options. --port may be given
// several times: the command then runs on every one of those buses at once.

#include "link/readersession.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Cli {

// The exit codes.
enum Exit
{
    Passed = 0,     // everything done and every setting as asked
    Mismatch = 1,   // a setting differs, or the reader refused a command
    NoReader = 2,   // no reader found, or it stopped answering
    UsageError = 3, // a bad command line or profile, or a port that cannot be used
};

// The exit code of a run on several buses: the worse of two buses' codes, where a port or
// usage error is worst, then a mismatch, then no reader, then passed. A bus that could not be
// used at all needs the operator first; a reader left with wrong settings comes before a bus
// on which nothing was found.
int worseExit(int a, int b);

enum class Command
{
    Help,
    Version,
    Scan,
    Identify,
    Read,
    Apply,
    Verify,
    Send,
    Find,
    Monitor,
    Inventory,
};

// The reader's factory address, used when no -a is given.
constexpr int DefaultAddress = 95;
// A request that got no reply goes out once more.
constexpr int DefaultRetries = 1;
constexpr int MinTimeoutMs = 10; // the Modbus client's own minimum
constexpr int MaxTimeoutMs = 600000;
constexpr int MaxRetries = 10;

// "1-32,95": the addresses in ascending order, each once; nullopt when the text is no such
// list of 1..247.
std::optional<QList<int>> addressList(const QString& text);

struct Options
{
    Command command = Command::Help;
    QStringList ports; // as given, each a serial port or a tcp:// gateway; none: the system's
                       // only serial port
    ReaderSession::LineSettings line;
    int address = DefaultAddress; // 0: scan the bus for the reader
    bool json = false;
    bool quick = false;    // scans wait the line's own time per address
    int gatewayWaitMs = 0; // a scan's wait per address through a gateway; 0: the default
    bool progress = false; // a scan's progress also where stderr is no terminal (JSON: objects)
    QString outputFile;    // read -o
    bool withKeys = false; // read --with-keys
    bool withLineSettings = false; // read --with-line-settings: the connectivity record
    bool showKeys = false;         // send --show-keys
    bool force = false;            // apply --force: an address change onto a taken address
    QString profileFile;           // apply, verify
    bool all = false;              // apply --all
    bool loop = false;             // apply --loop
    QByteArray sendCommand;        // send, in Latin-1
    qint64 durationMs = 0;         // monitor --duration; 0: until interrupted
    // The wait for each reply outside a scan, and how often a request that got none is sent
    // again.
    int timeoutMs = ReaderSession::ClientTimeoutMs;
    int retries = DefaultRetries;
    QList<int> addresses; // the addresses a scan asks, in order; empty: all of 1..247
    bool trace = false;   // every frame on the standard error
    bool quiet = false;   // no progress, notes or warnings: results and errors only
    QString csvFile;      // inventory --csv

    // Whether the profile comes from the standard input ("-").
    bool profileFromStdin() const { return profileFile == QLatin1String("-"); }

    // Whether the command scans the bus to find its reader(s).
    bool scans() const;
    // Whether the command runs on several buses at once.
    bool severalPorts() const { return ports.size() > 1; }
};

struct ParseResult
{
    std::optional<Options> options;
    QString error; // when there are no options: what is wrong, for the user
};

// `arguments` without the program's name.
ParseResult parse(const QStringList& arguments);

QString helpText();
QString versionText();

} // namespace Cli
