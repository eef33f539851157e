/*
 * Carries out one command line and turns the result into the exit code. run() parses the
 * arguments, loads the profile and hands the work to a Runner: one in the calling thread, or one
 * per bus, each in its own thread. A Runner opens its port, finds the reader or readers and then
 * reads, writes, compares or sends through its session, reporting through its own Output. Ctrl+C
 * sets a stop flag shared by the buses and then aborts the running step, so that an interrupted
 * step can be told from a silent reader.
 */
#include "cli/runner.h"

#include "cli/applyloop.h"
#include "cli/interruptwatcher.h"
#include "cli/inventory.h"
#include "cli/monitorcommand.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/wiretrace.h"
#include "config/profile.h"
#include "config/readersettings.h"
#include "link/linediagnosis.h"
#include "link/lineprobe.h"
#include "link/modbusexchange.h"
#include "link/modbusmessages.h"
#include "link/networkport.h"
#include "link/readerfinder.h"
#include "link/readersession.h"
#include "link/wiredecoder.h"
#include "serial/serialportlist.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace Cli {

namespace {

using Failure = ReaderSession::Failure;
using CommandResult = ReaderSession::CommandResult;
using Outcome = CommandResult::Outcome;

// A reader answers a short read within milliseconds; an echo or noise comes at once.
constexpr int DiagnosisWaitMs = 1000;
// A scan expected to take longer than this shows how far it has got.
constexpr int ProgressAfterMs = 5000;

// Groups the session's failures by who has to act. Silence and unusable replies mean that no
// reader was reached; a gateway's refusal or hang-up is a matter of the port. What is not listed,
// such as an ERROR reply or an abort, becomes Mismatch, the same code interruptedExit() gives.
int exitFor(Failure failure)
{
    switch (failure) {
    case Failure::NotOpen:
    case Failure::NoReply:
    case Failure::BadReply:
    case Failure::LateReply:
        return NoReader;
    // A gateway that closes the connection is a port that cannot be used.
    case Failure::GatewayRefused:
    case Failure::GatewayClosed:
        return UsageError;
    default:
        return Mismatch;
    }
}

// Decimal, then two hex digits padded with a zero: 95 becomes "95 (0x5f)" and 5 becomes "5
// (0x05)".
QString addressText(int address)
{
    return QStringLiteral("%1 (0x%2)").arg(address).arg(address, 2, 16, QLatin1Char('0'));
}

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Confirmed:
        return QStringLiteral("confirmed");
    case Outcome::Unconfirmed:
        return QStringLiteral("unconfirmed");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::NotSent:
        break;
    }
    return QStringLiteral("not sent");
}

QString namesOf(const QByteArray& command)
{
    return profileSettingsOfCommand(command).join(QStringLiteral(", "));
}

// The ports the window offers: those the system enumerates, then the device paths of
// ZODUVAZIRU_EXTRA_PORTS (pseudo-terminals and some adapters are never enumerated).
QStringList serialPorts()
{
    // Both forms of each enumerated port are kept: an adapter listed as ttyUSB0 has the location
    // /dev/ttyUSB0, and the extra paths come in the second form. Compared with the names alone,
    // such a port would be listed twice, and resolvePort() would then refuse to choose.
    QStringList names;
    QStringList locations;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
        locations << info.systemLocation();
    }
    const QStringList extras = qEnvironmentVariable(SerialPortList::ExtraPortsVariable)
                                   .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& path : extras) {
        if (path.startsWith(QLatin1Char('/')) && !names.contains(path) && !locations.contains(path))
            names << path;
    }
    return names;
}

QString listOrNone(const QStringList& names)
{
    return names.isEmpty() ? CliText::tr("none") : names.join(QStringLiteral(", "));
}

// What is known of one reader while a command goes on. identification counts only while identified
// is set; otherwise the JSON object carries null and the text says that the reader was not
// identified.
struct Reader
{
    int address = 0;
    QString identification;
    bool identified = false;
};

// "-": the standard input, read to its end.
std::optional<Profile> readProfile(const Options& options, ProfileError* error)
{
    if (!options.profileFromStdin())
        return readProfileFile(options.profileFile, error);
    // The standard input can be read to its end just once, so run() loads the profile a single
    // time and hands the same one to every bus.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        *error = {CliText::tr("standard input"), 0, in.errorString()};
        return std::nullopt;
    }
    return parseProfile(in.readAll(), CliText::tr("standard input"), error);
}

// A profile is checked before any port is touched: a broken file writes nothing.
int loadProfile(const Options& options, const Output& out, Profile* loaded)
{
    if (options.command != Command::Apply && options.command != Command::Verify)
        return Passed;
    ProfileError error;
    const std::optional<Profile> profile = readProfile(options, &error);
    if (!profile) {
        out.error(error.message());
        return UsageError;
    }
    if (profile->isEmpty()) {
        out.error(CliText::tr("%1 holds no settings").arg(options.profileFile));
        return UsageError;
    }
    if (options.all && profile->address) {
        out.error(CliText::tr("%1 sets the address, which would give every reader the same one; "
                              "apply it to one reader at a time")
                      .arg(options.profileFile));
        return UsageError;
    }
    *loaded = *profile;
    return Passed;
}

// The command on one bus. It lives in the thread that runs it; a run on several buses has
// one Runner per bus, each in a thread of its own.
class Runner
{
public:
    // port: unset for the system's only serial port. label: the port as it prefixes the
    // output when several buses share it, or empty. stop: set when the user interrupts.
    Runner(const Options& options, const Profile& profile, const std::optional<QString>& port,
           const QString& label, const std::atomic_bool& stop)
        : m_options(options), m_out(options.json, label), m_portOption(port), m_stop(stop),
          m_profile(profile)
    {
        m_out.setQuiet(options.quiet);
        m_session.setRequestWaits(options.timeoutMs, options.retries + 1);
    }

    // Where inventory keeps its records besides printing them.
    void setInventorySheet(InventorySheet* sheet) { m_sheet = sheet; }
    const Output& output() const { return m_out; }

    // From any thread, after `stop` was set: stops the running operation at its next step, in
    // the thread the session lives in (at once when that is this thread).
    void interrupt()
    {
        // The lambda runs in the session's thread, either at once or when that thread's event loop
        // gets to it. m_finder and m_loop are therefore read in the thread that sets them and need
        // no lock. If the session is destroyed before a queued call is delivered, Qt drops the
        // call, so the lambda does not use a Runner that is gone.
        QMetaObject::invokeMethod(&m_session, [this] {
            m_session.abort();
            if (m_finder)
                m_finder->abort();
            if (m_loop)
                m_loop->interrupt();
        });
    }

    int run()
    {
        // find() tries the port with many line settings, so openPort() must not take it first with
        // the single one from the command line.
        if (m_options.command == Command::Find)
            return find();
        const int code = openPort();
        if (code != Passed)
            return code;
        switch (m_options.command) {
        case Command::Scan:
            return scan();
        case Command::Identify:
            return identify();
        case Command::Read:
            return read();
        case Command::Apply:
            return apply();
        case Command::Verify:
            return verify();
        case Command::Send:
            return send();
        case Command::Inventory:
            return inventory();
        // These commands do not get this far: find is taken above, and run() deals with the other
        // three before a Runner exists. They are named so that the switch covers the whole enum
        // without a default.
        case Command::Find:
        case Command::Monitor:
        case Command::Help:
        case Command::Version:
            break;
        }
        return UsageError;
    }

private:
    bool interrupted() const { return m_stop; }

    // Gives the port to use, or reports why there is none. Without --port just one candidate is
    // accepted: with no port or with two it returns UsageError and leaves *resolved alone, since a
    // guess could send a write to the wrong bus.
    int resolvePort(QString* resolved)
    {
        QString& port = *resolved;
        if (m_portOption) {
            port = *m_portOption;
        } else {
            const QStringList names = serialPorts();
            if (names.isEmpty()) {
                m_out.error(CliText::tr("no serial port found; name one with --port"));
                return UsageError;
            }
            if (names.size() > 1) {
                m_out.error(CliText::tr("several serial ports (%1): choose one with --port")
                                .arg(names.join(QStringLiteral(", "))));
                return UsageError;
            }
            port = names.first();
            m_out.note(CliText::tr("using %1, the only serial port").arg(port));
        }
        return Passed;
    }

    int openPort()
    {
        const int code = resolvePort(&m_port);
        if (code != Passed)
            return code;
        if (!m_session.open(m_port, m_options.line)) {
            m_out.error(m_session.errorString());
            return UsageError;
        }
        // The client stays the same when the port is opened again (apply --loop).
        if (m_options.trace) {
            ModbusMessages::showWarnings();
            m_trace = std::make_unique<WireTrace>(m_session.client(), m_out);
        }
        return Passed;
    }

    QList<int> scanBus()
    {
        m_session.setGatewayWaitMs(m_options.gatewayWaitMs);
        m_session.setQuickScan(m_options.quick);
        const int waitMs = m_session.scanWaitMs();
        // Progress where a person watches one bus, or where it is asked for; only a scan that
        // takes a while has any to show.
        const bool terminal =
            ::isatty(STDERR_FILENO) == 1 && m_out.port().isEmpty() && !m_options.quiet;
        // Estimated over the whole address range. With 247 addresses a wait of 20 ms gives 4940 ms
        // and no progress, while 21 ms gives 5187 ms and passes the limit.
        const bool takesAWhile = ReaderSession::LastAddress * waitMs > ProgressAfterMs;
        // On a terminal one line is rewritten in place. With --progress and --json the steps come
        // as objects instead, and then there is no line to wipe at the end. With --progress but no
        // terminal, each step is a note of its own.
        const bool inPlace = terminal && !(m_options.progress && m_out.json());
        QMetaObject::Connection progress;
        if (takesAWhile && (terminal || (m_options.progress && !m_options.quiet)))
            progress = QObject::connect(
                &m_session, &ReaderSession::scanProgress, [this, waitMs, inPlace](int a, int n) {
                    const int last = ReaderSession::LastAddress;
                    // The current address counts as still to be asked, and adding 999 rounds up:
                    // at address 240 of 247 with 100 ms each, 8 addresses make 800 ms, and 1799 /
                    // 1000 gives 1 second rather than 0.
                    const int secondsLeft = ((last - a + 1) * waitMs + 999) / 1000;
                    if (m_options.progress && m_out.json()) {
                        m_out.object({{QStringLiteral("progress"),
                                       QJsonObject{{QStringLiteral("address"), a},
                                                   {QStringLiteral("of"), last},
                                                   {QStringLiteral("found"), n},
                                                   {QStringLiteral("secondsLeft"), secondsLeft}}}});
                        return;
                    }
                    const QString text = CliText::tr("scanning address %1 of %2, found %3, about "
                                                     "%4 s left")
                                             .arg(a)
                                             .arg(last)
                                             .arg(n)
                                             .arg(secondsLeft);
                    if (inPlace) {
                        // The carriage return goes back to the start of the line and the escape
                        // sequence erases the rest of it, so a shorter text leaves nothing of a
                        // longer one. No line break follows, because the next step writes over
                        // this one.
                        std::fprintf(stderr, "\r%s\033[K", qPrintable(text));
                        std::fflush(stderr);
                    } else {
                        m_out.note(text);
                    }
                });
        QList<int> found;
        if (m_options.addresses.isEmpty())
            found = m_session.scan(ReaderSession::FirstAddress, ReaderSession::LastAddress,
                                   m_options.quick);
        // --addresses: each run of consecutive addresses is one scan.
        for (int i = 0; i < m_options.addresses.size() && !interrupted();) {
            // For 1,2,3,95 the first pass starts at index 0 and stretches last to 2, scanning 1 to
            // 3; the second scans 95 alone. The size is tested before at(), which must not be
            // given an index past the end.
            int last = i;
            while (last + 1 < m_options.addresses.size() &&
                   m_options.addresses.at(last + 1) == m_options.addresses.at(last) + 1)
                ++last;
            found += m_session.scan(m_options.addresses.at(i), m_options.addresses.at(last),
                                    m_options.quick);
            // A dead port would fail the remaining runs as well. What was found up to here is
            // still returned.
            if (ReaderSession::isPortFailure(m_session.lastFailure()))
                break;
            i = last + 1;
        }
        if (progress) {
            QObject::disconnect(progress);
            if (inPlace) {
                std::fputs("\r\033[K", stderr);
                std::fflush(stderr);
            }
        }
        return found;
    }

    int interruptedExit(const QString& what)
    {
        m_out.error(CliText::tr("interrupted %1").arg(what));
        return Mismatch;
    }

    // Ends with one address in *reader, or with the exit code of a failure that has already been
    // reported. A given address is only tested; address 0 scans the bus and accepts a single
    // answer, because picking one of several could write to the wrong reader.
    int findReader(Reader* reader)
    {
        if (m_options.address != 0) {
            reader->address = m_options.address;
            // The buffer reset doubles as the test whether a reader is there. Its failure is
            // sorted out in order: Ctrl+C first, as an aborted request fails too; then a broken
            // network connection, which says nothing about the address; what remains is put down
            // to the address.
            if (m_session.dropBuffers(reader->address))
                return Passed;
            if (interrupted())
                return interruptedExit(QString());
            if (ReaderSession::isPortFailure(m_session.lastFailure()) &&
                NetworkPort::isNetwork(m_port)) {
                m_out.error(QStringLiteral("%1: %2").arg(m_port, m_session.failureText()));
                return exitFor(m_session.lastFailure());
            }
            m_out.error(CliText::tr("no reader answers at address %1: %2")
                            .arg(addressText(reader->address), m_session.failureText()));
            explainSilence(reader->address);
            return exitFor(m_session.lastFailure());
        }
        const QList<int> found = scanBus();
        // The order matters: a scan that was interrupted or lost its port can come back empty too,
        // and only one that ran to its end can say that no reader is there.
        if (interrupted())
            return interruptedExit(CliText::tr("during the scan"));
        if (m_session.lastScanReport().portLost) {
            m_out.error(portLostText());
            return UsageError;
        }
        if (found.isEmpty()) {
            m_out.error(CliText::tr("no reader was found on the bus"));
            explainSilence(DefaultAddress);
            return NoReader;
        }
        if (found.size() > 1) {
            QStringList addresses;
            for (int address : found)
                addresses << QString::number(address);
            m_out.error(CliText::tr("several readers answer (%1): choose one with -a")
                            .arg(addresses.join(QStringLiteral(", "))));
            return UsageError;
        }
        reader->address = found.first();
        return Passed;
    }

    // What the line showed when nothing answered, in the words the window uses. The session's
    // client drops whatever is not a valid reply, so a plain port asks once more.
    void explainSilence(int address)
    {
        // Behind a gateway there is no local serial line to probe, so an explanation is all that
        // can be given.
        if (NetworkPort::isNetwork(m_port)) {
            m_out.error(LineDiagnosis::explainGateway(address));
            return;
        }
        // The session has already measured a late reply, so its time is set against the wait in
        // force and the port need not be asked again.
        if (m_session.lastFailure() == Failure::LateReply) {
            m_out.error(LineDiagnosis::explainLate(m_session.lateReplyMs(),
                                                   m_session.exchange()->waitMs()));
            return;
        }
        // The probe is given the port's name and line settings and opens it by itself, so the
        // session has to let go first. The session stays closed afterwards and must be opened
        // again before another request.
        m_session.close();
        const LineProbe::Result result =
            LineProbe::probePort(m_port, m_options.line.baud, m_options.line.parity,
                                 m_options.line.stopBits, address, DiagnosisWaitMs);
        m_out.error(LineDiagnosis::explain(result));
    }

    // Searches for the line settings with which a reader answers at the address. The finder
    // reports by signals, so a local event loop runs until one of them ends it; if no settings
    // were stored by then, nothing answered. The session then opens the port with the settings
    // found to ask who the reader is. If that fails, the command still passes and shows the reader
    // as not identified.
    int find()
    {
        const int code = resolvePort(&m_port);
        if (code != Passed)
            return code;
        if (NetworkPort::isNetwork(m_port)) {
            m_out.error(CliText::tr("find searches a serial port's line settings; those of the "
                                    "line behind %1 are the gateway's own: set them there")
                            .arg(m_port));
            return UsageError;
        }
        ReaderFinder finder;
        QEventLoop loop;
        std::optional<ReaderFinder::LineSettings> found;
        // interrupt() reaches the finder through this pointer. The guard clears it on every way
        // out, and being declared after finder it runs before finder is destroyed.
        m_finder = &finder;
        const auto forget = qScopeGuard([this] { m_finder = nullptr; });
        QObject::connect(&finder, &ReaderFinder::found, [&](const ReaderFinder::LineSettings& s) {
            found = s;
            loop.quit();
        });
        QObject::connect(&finder, &ReaderFinder::exhausted, &loop, &QEventLoop::quit);
        const bool watched = ::isatty(STDERR_FILENO) == 1 && !m_options.quiet;
        if (watched)
            QObject::connect(&finder, &ReaderFinder::trying,
                             [](const ReaderFinder::LineSettings& s, int index, int total) {
                                 // index counts from 0: the first of 12 settings shows as 1 of 12.
                                 std::fprintf(stderr, "\r%s",
                                              qPrintable(CliText::tr("trying %1 (%2 of %3) ")
                                                             .arg(ReaderFinder::describe(s))
                                                             .arg(index + 1)
                                                             .arg(total)));
                                 std::fflush(stderr);
                             });
        QString error;
        if (!finder.start(m_port, m_options.address, &error)) {
            m_out.error(
                CliText::tr("the serial port %1 could not be opened: %2").arg(m_port, error));
            return UsageError;
        }
        if (!interrupted())
            loop.exec();
        else
            finder.abort();
        if (watched) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        if (interrupted())
            return interruptedExit(CliText::tr("during the search"));
        if (!found) {
            m_out.error(CliText::tr("no reader answered at address %1 with any of the %2 line "
                                    "settings tried")
                            .arg(addressText(m_options.address))
                            .arg(ReaderFinder::sweep().size()));
            return NoReader;
        }
        Reader reader{m_options.address, QString(), false};
        if (m_session.open(m_port, {found->baud, found->parity, found->stopBits})) {
            QString description;
            reader.identified = m_session.identify(reader.address, &description);
            reader.identification = description;
        }
        const QString parity = found->parity == QSerialPort::EvenParity  ? QStringLiteral("even")
                               : found->parity == QSerialPort::OddParity ? QStringLiteral("odd")
                                                                         : QStringLiteral("none");
        const QString stop =
            found->stopBits == QSerialPort::TwoStop ? QStringLiteral("2") : QStringLiteral("1");
        QJsonObject object = readerObject(reader);
        object.insert(QStringLiteral("baud"), found->baud);
        object.insert(QStringLiteral("parity"), parity);
        object.insert(QStringLiteral("stopbits"), stop);
        m_out.object(object);
        m_out.line(CliText::tr("reader %1 answers at %2 baud, parity %3, %4 stop bit(s): %5")
                       .arg(addressText(reader.address))
                       .arg(found->baud)
                       .arg(parity, stop,
                            reader.identified ? escapedControlCharacters(reader.identification)
                                              : CliText::tr("(not identified)")));
        return Passed;
    }

    // Where the identification is only for the report, a reader that answers it with "ERROR"
    // is still served; one that does not answer at all is gone.
    int identifyReader(Reader* reader, bool required)
    {
        QString description;
        if (m_session.identify(reader->address, &description)) {
            reader->identification = description;
            reader->identified = true;
            return Passed;
        }
        if (interrupted())
            return interruptedExit(QString());
        const QString reason = m_session.failureText();
        // With required false the command goes on and identified stays false, as an ERROR reply
        // proves that a reader is there. identify() passes true, because there the identification
        // is the result itself.
        if (m_session.lastFailure() == Failure::ErrorReply && !required) {
            m_out.note(CliText::tr("the reader at %1 did not identify itself (%2)")
                           .arg(addressText(reader->address), reason));
            return Passed;
        }
        m_out.error(CliText::tr("the reader at %1 did not identify itself: %2")
                        .arg(addressText(reader->address), reason));
        // Kept in a variable because explainSilence() may close the session, and the exit code is
        // still to be derived from this failure.
        const Failure failure = m_session.lastFailure();
        // An adapter's echo of the buffer reset looks like the reader's answer to it, so a
        // line that fails here gets looked at too.
        if (failure == Failure::NoReply || failure == Failure::BadReply ||
            failure == Failure::LateReply)
            explainSilence(reader->address);
        return exitFor(failure);
    }

    // An unidentified reader gets an explicit null, so that a script finds the member either way.
    // The conversion to QJsonValue gives both branches one type.
    QJsonObject readerObject(const Reader& reader) const
    {
        QJsonObject object{{QStringLiteral("address"), reader.address}};
        object.insert(QStringLiteral("identification"),
                      reader.identified ? QJsonValue(reader.identification) : QJsonValue());
        return object;
    }

    QString readerLine(const Reader& reader) const
    {
        return CliText::tr("reader %1: %2")
            .arg(addressText(reader.address), reader.identified
                                                  ? escapedControlCharacters(reader.identification)
                                                  : CliText::tr("(not identified)"));
    }

    // Both are called without a test: line() is silent with --json and object() without it, so
    // just one of them prints. Other methods rely on the same pairing.
    void announce(const Reader& reader)
    {
        m_out.line(readerLine(reader));
        m_out.object(readerObject(reader));
    }

    // The reader's verdict: the last line of its report.
    // failed: the settings to blame, if any.
    int finish(const Reader& reader, int code, const QString& reason = QString(),
               const QStringList& failed = QStringList())
    {
        // Kept for serve(), which needs the reason and the settings to blame, while the return
        // value carries just the code.
        m_verdict = {code, reason, failed};
        const QString result = code == Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        QJsonObject object = readerObject(reader);
        object.insert(QStringLiteral("result"), result);
        if (!reason.isEmpty())
            object.insert(QStringLiteral("reason"), reason);
        if (!failed.isEmpty())
            object.insert(QStringLiteral("failed"), QJsonArray::fromStringList(failed));
        m_out.object(object);
        m_out.line(reason.isEmpty()
                       ? CliText::tr("reader %1: %2").arg(addressText(reader.address), result)
                       : CliText::tr("reader %1: %2: %3")
                             .arg(addressText(reader.address), result, reason));
        return code;
    }

    // The same step reads differently by cause: "reading the settings failed: ..." for a failure
    // of the line or the reader, "interrupted reading the settings" after Ctrl+C.
    QString failureReason(const QString& what) const
    {
        if (interrupted() || m_session.lastFailure() == Failure::Aborted)
            return CliText::tr("interrupted %1").arg(what);
        return CliText::tr("%1 failed: %2").arg(what, m_session.failureText());
    }

    // Lists each address found and identifies it on the way. A reader that answered the scan but
    // not the identification is still listed, with its error. The summary object follows the
    // readers even when the port was lost or the user interrupted; only after it is the exit code
    // settled.
    int scan()
    {
        const QList<int> found = scanBus();
        const ReaderSession::ScanReport report = m_session.lastScanReport();
        // Starts from the scan's report and can turn true later, when the port fails during an
        // identification. From then on identify() is no longer called, and the remaining addresses
        // are listed with null.
        bool portLost = report.portLost;
        for (int address : found) {
            Reader reader{address, QString(), false};
            QString description;
            QJsonObject object{{QStringLiteral("address"), address}};
            if (!portLost && m_session.identify(address, &description)) {
                reader.identification = description;
                reader.identified = true;
                object.insert(QStringLiteral("identification"), description);
                m_out.line(readerLine(reader));
            } else if (portLost || ReaderSession::isPortFailure(m_session.lastFailure())) {
                // What was found before the port went away is still listed.
                portLost = true;
                object.insert(QStringLiteral("identification"), QJsonValue());
                m_out.line(readerLine(reader));
            } else {
                object.insert(QStringLiteral("identification"), QJsonValue());
                object.insert(QStringLiteral("error"), m_session.failureText());
                m_out.line(CliText::tr("reader %1: (not identified: %2)")
                               .arg(addressText(address), m_session.failureText()));
            }
            m_out.object(object);
        }
        const QStringList warnings = scanWarnings(report);
        for (const QString& warning : warnings)
            m_out.note(warning);
        if (m_out.json())
            m_out.object({{QStringLiteral("found"), found.size()},
                          {QStringLiteral("lateReplies"), report.lateReplies},
                          {QStringLiteral("spoiledReplies"), report.spoiledReplies},
                          {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}});
        if (portLost) {
            m_out.error(portLostText());
            return UsageError;
        }
        if (interrupted())
            return interruptedExit(CliText::tr("during the scan"));
        if (found.isEmpty()) {
            m_out.error(CliText::tr("no reader was found on the bus"));
            return NoReader;
        }
        return Passed;
    }

    // The port went away during a scan, or the gateway closed the connection.
    QString portLostText() const
    {
        if (NetworkPort::isNetwork(m_port))
            return QStringLiteral("%1: %2").arg(m_port, m_session.failureText());
        return CliText::tr("the serial port %1 went away during the scan").arg(m_port);
    }

    // What the scan heard that it could not use, and what to do about it.
    static QStringList scanWarnings(const ReaderSession::ScanReport& report)
    {
        // Holds one text at most, in a list because the JSON member is an array: "the scan heard 2
        // late and 1 spoiled replies". The advice is added for a quick scan only, since a full one
        // has no slower scan to fall back on.
        QStringList warnings;
        if (report.unusableReplies() == 0)
            return warnings;
        QString text = CliText::tr("the scan heard %1 late and %2 spoiled replies")
                           .arg(report.lateReplies)
                           .arg(report.spoiledReplies);
        if (report.quick)
            text += CliText::tr("; a full scan (without --quick) may find readers this one missed");
        warnings << text;
        return warnings;
    }

    // Finds the reader and identifies it: Passed, or the exit code of what stopped it.
    int reachReader(Reader* reader, bool identificationRequired)
    {
        const int code = findReader(reader);
        return code == Passed ? identifyReader(reader, identificationRequired) : code;
    }

    int identify()
    {
        Reader reader;
        int code = reachReader(&reader, true);
        if (code == Passed)
            announce(reader);
        return code;
    }

    // Reads one reader's settings and gives them out as a profile: into a file, as text on the
    // standard output, or with --json as one object per setting. A reader that answers the
    // identification with ERROR is read all the same.
    int read()
    {
        Reader reader;
        int code = reachReader(&reader, false);
        if (code != Passed)
            return code;
        const std::optional<ReaderSettings> settings = m_session.readSettings(reader.address);
        if (!settings) {
            m_out.error(CliText::tr("reader %1: %2")
                            .arg(addressText(reader.address),
                                 failureReason(CliText::tr("reading the settings"))));
            // Ctrl+C can leave a failure such as silence behind, which exitFor() would turn into
            // NoReader. Testing the flag first gives Mismatch for an interrupted run.
            return interrupted() ? Mismatch : exitFor(m_session.lastFailure());
        }
        QStringList leftOut;
        Profile profile = profileFromReaderSettings(*settings, &leftOut);
        if (!m_options.withLineSettings) {
            // A profile with the bus settings moves every reader it is applied to onto this
            // reader's address: they are left out unless asked for.
            profile = profile.withoutLineSettings();
            // The line settings are now missing by choice and not because of their values, so
            // their names come out of the list before the note is written. remove_if moves the
            // names to keep to the front, and erase cuts off the rest.
            leftOut.erase(std::remove_if(leftOut.begin(), leftOut.end(), Profile::isLineSetting),
                          leftOut.end());
        }
        if (!leftOut.isEmpty())
            m_out.note(
                CliText::tr("left out of the profile, the reader's values being outside what a "
                            "profile takes: %1")
                    .arg(leftOut.join(QStringLiteral(", "))));

        const bool toFile = !m_options.outputFile.isEmpty() && m_options.outputFile != "-";
        if (toFile) {
            QString error;
            if (!writeProfileFile(m_options.outputFile, profile, m_options.withKeys, &error)) {
                m_out.error(error);
                return UsageError;
            }
            QJsonObject object = readerObject(reader);
            object.insert(QStringLiteral("file"), m_options.outputFile);
            m_out.object(object);
            m_out.line(CliText::tr("settings of the reader %1 written to %2")
                           .arg(addressText(reader.address), m_options.outputFile));
            return Passed;
        }
        // Nothing but the profile goes to the standard output here, not even the reader's line, so
        // that the output can be redirected into a profile file.
        if (!m_out.json()) {
            m_out.raw(profileText(profile, m_options.withKeys));
            return Passed;
        }
        m_out.object(readerObject(reader));
        for (const QString& name : profile.settingNames()) {
            if (ProfileFormat::isKey(name) && !m_options.withKeys)
                continue;
            m_out.object(
                {{QStringLiteral("address"), reader.address},
                 {QStringLiteral("setting"), name},
                 {QStringLiteral("value"), settingValue(profile, name).value_or(QString())}});
        }
        return Passed;
    }

    // Three ways lead to applyTo(): the loop serves readers through serve(), the single run writes
    // to the one reader found, and --all scans and serves each in turn. With --all a failing
    // reader does not keep the next from being tried, and the codes are compared by number: 0, 1
    // and 2 give 2.
    int apply()
    {
        if (m_options.loop)
            return applyLoop();
        if (!m_options.all) {
            Reader reader;
            int code = reachReader(&reader, false);
            return code == Passed ? applyTo(reader) : code;
        }
        const QList<int> found = scanBus();
        if (found.isEmpty()) {
            if (interrupted())
                return interruptedExit(CliText::tr("during the scan"));
            m_out.error(CliText::tr("no reader was found on the bus"));
            return NoReader;
        }
        int worst = Passed;
        for (int address : found) {
            if (interrupted())
                return std::max<int>(worst, interruptedExit(QString()));
            Reader reader{address, QString(), false};
            int code = identifyReader(&reader, false);
            if (code == Passed)
                code = applyTo(reader);
            worst = std::max(worst, code);
        }
        return worst;
    }

    // The order protects the reader: its settings are read and merged and a new address is checked
    // before anything is written; afterwards the settings are read back and compared. Each way out
    // goes through finish(), directly or by compare(), which is why serve() finds a verdict after
    // this call.
    int applyTo(const Reader& reader)
    {
        announce(reader);
        const std::optional<ReaderSettings> current = m_session.readSettings(reader.address);
        if (!current)
            return finish(reader, interrupted() ? Mismatch : exitFor(m_session.lastFailure()),
                          failureReason(CliText::tr("reading the settings")) +
                              CliText::tr("; nothing was written"));
        QStringList missing;
        // What the profile does not hold is filled in from what the reader has just reported, so
        // that those settings keep their values. What neither of them has is named in missing, and
        // then the write does not start.
        const std::optional<WriteSettings> merged =
            mergedWriteSettings(m_profile, *current, &missing);
        if (!merged)
            return finish(
                reader, Mismatch,
                CliText::tr("nothing was written: the reader did not report %1, and the profile "
                            "does not hold it")
                    .arg(missing.join(QStringLiteral(", "))));
        const bool connectivity = connectivityChanges(m_profile, *current);
        // For a reader at 95 and a profile that sets 12, address 12 is asked first. If only the
        // baud rate changes, merged->address is still 95 and the question is skipped, as the
        // reader itself would answer it.
        if (connectivity && merged->address != reader.address) {
            // Asked once, without a reset: a reader moved onto a taken address could no longer
            // be told apart from the one there.
            const bool taken = m_session.answersAt(merged->address);
            if (taken && !m_options.force)
                return finish(reader, Mismatch,
                              CliText::tr("nothing was written: a device already answers at "
                                          "address %1, the reader's new address (--force "
                                          "writes it all the same)")
                                  .arg(addressText(merged->address)));
            if (taken)
                m_out.note(CliText::tr("a device already answers at address %1; written all "
                                       "the same (--force)")
                               .arg(addressText(merged->address)));
        }
        const QList<CommandResult> results =
            m_session.writeSettings(reader.address, *merged, connectivity);
        reportWrites(reader, results);
        // The first result that is not confirmed is the one that stopped the write: with
        // confirmed, refused, not sent it is the second.
        const auto stop = std::find_if(results.begin(), results.end(), [](const CommandResult& r) {
            return r.outcome != Outcome::Confirmed;
        });
        if (stop != results.end()) {
            // After an abort the command's own failure is not to blame. exitFor() maps Aborted to
            // Mismatch, and the list of failed settings stays empty, because no setting was found
            // wrong.
            const bool aborted = interrupted() || m_session.lastFailure() == Failure::Aborted;
            const Failure failure = aborted ? Failure::Aborted : stop->failure;
            const QString reason =
                aborted ? CliText::tr("interrupted before %1").arg(namesOf(stop->command))
                        : CliText::tr("the write stopped at %1: %2")
                              .arg(namesOf(stop->command),
                                   ReaderSession::describe(stop->failure, stop->exceptionCode));
            return finish(reader, exitFor(failure), reason,
                          aborted ? QStringList() : profileSettingsOfCommand(stop->command));
        }
        if (connectivity)
            m_out.note(
                CliText::tr("the reader %1 takes its new address and line settings after a reset")
                    .arg(addressText(reader.address)));
        // Asked at the old address, since a new one is in force only after the reader's reset.
        // Reading back shows what the reader holds, which the confirmation of a command alone does
        // not.
        const std::optional<ReaderSettings> after = m_session.readSettings(reader.address);
        m_readBack = after;
        if (!after)
            return finish(reader, interrupted() ? Mismatch : exitFor(m_session.lastFailure()),
                          CliText::tr("every setting was written, but ") +
                              failureReason(CliText::tr("reading them back")));
        return compare(reader, *after);
    }

    void reportWrites(const Reader& reader, const QList<CommandResult>& results)
    {
        QStringList confirmed, unconfirmed, refused, notSent;
        for (const CommandResult& result : results) {
            QJsonObject object{
                {QStringLiteral("address"), reader.address},
                {QStringLiteral("write"),
                 QJsonArray::fromStringList(profileSettingsOfCommand(result.command))},
                {QStringLiteral("outcome"), outcomeName(result.outcome)}};
            if (result.failure != Failure::None)
                object.insert(QStringLiteral("reason"),
                              ReaderSession::describe(result.failure, result.exceptionCode));
            m_out.object(object);
            const QString names = namesOf(result.command);
            switch (result.outcome) {
            case Outcome::Confirmed:
                confirmed << names;
                break;
            case Outcome::Unconfirmed:
                unconfirmed << names;
                break;
            case Outcome::Refused:
                refused << names;
                break;
            case Outcome::NotSent:
                notSent << names;
                break;
            }
        }
        if (confirmed.size() == results.size()) {
            m_out.line(CliText::tr("written: %1").arg(confirmed.join(QStringLiteral(", "))));
            return;
        }
        // Exactly what the reader holds now: the user decides what to do with it.
        m_out.line(CliText::tr("  confirmed by the reader: %1").arg(listOrNone(confirmed)));
        m_out.line(CliText::tr("  sent, but not confirmed: %1").arg(listOrNone(unconfirmed)));
        m_out.line(CliText::tr("  refused by the reader: %1").arg(listOrNone(refused)));
        m_out.line(CliText::tr("  never sent: %1").arg(listOrNone(notSent)));
    }

    // Prints one result per setting, then the verdict. With 2 failures among 14 checks the reason
    // is "2 of 14 settings differ:" and the two names, which also go to finish() as a list. apply
    // and verify both end here, so they judge a reader by the same rules.
    int compare(const Reader& reader, const ReaderSettings& settings)
    {
        const QList<SettingCheck> checks = compareProfile(m_profile, settings);
        QStringList failed;
        for (const SettingCheck& check : checks) {
            const QString result = check.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
            QJsonObject object{{QStringLiteral("address"), reader.address},
                               {QStringLiteral("setting"), check.setting},
                               {QStringLiteral("result"), result}};
            // A secret setting shows whether it passed but neither of its values, so that a key
            // cannot be read from a log. For the others a null actual means that the reader did
            // not report the setting, as distinct from an empty value.
            if (!check.secret) {
                object.insert(QStringLiteral("expected"), check.expected);
                object.insert(QStringLiteral("actual"),
                              check.reported ? QJsonValue(check.actual) : QJsonValue());
            }
            m_out.object(object);
            m_out.line(checkLine(check, result));
            if (!check.pass)
                failed << check.setting;
        }
        if (failed.isEmpty())
            return finish(reader, Passed);
        return finish(reader, Mismatch,
                      CliText::tr("%1 of %2 settings differ: %3")
                          .arg(failed.size())
                          .arg(checks.size())
                          .arg(failed.join(QStringLiteral(", "))),
                      failed);
    }

    static QString checkLine(const SettingCheck& check, const QString& result)
    {
        if (check.secret)
            return QStringLiteral("%1 %2").arg(result, check.setting);
        // The format is quoted for people only; the JSON object carries the plain value.
        const auto shown = [&check](const QString& value) {
            return check.setting == QLatin1String("format") ? quotedFormat(value) : value;
        };
        if (check.pass)
            return QStringLiteral("%1 %2: %3").arg(result, check.setting, shown(check.actual));
        if (!check.reported)
            return CliText::tr("%1 %2: expected %3, not reported by the reader")
                .arg(result, check.setting, shown(check.expected));
        return CliText::tr("%1 %2: expected %3, the reader has %4")
            .arg(result, check.setting, shown(check.expected), shown(check.actual));
    }

    int applyLoop()
    {
        // A shift's log tells when each reader was served.
        m_out.setTimeStamped(true);
        ApplyLoop loop(m_session, m_out, m_profile, m_options.address, m_stop,
                       [this](int address) { return serve(address); });
        // Lets interrupt() reach the loop while it runs; the guard clears the pointer before loop
        // is destroyed.
        m_loop = &loop;
        const auto forget = qScopeGuard([this] { m_loop = nullptr; });
        return loop.run();
    }

    // One reader of a production line.
    ApplyLoop::Served serve(int address)
    {
        // Left over from the reader before, these would be taken for this one's if it failed
        // before they are set again.
        m_verdict = {};
        m_readBack.reset();
        Reader reader{address, QString(), false};
        int code = identifyReader(&reader, false);
        ApplyLoop::Served served;
        if (code == Passed) {
            code = applyTo(reader);
            served.failed = m_verdict.failed;
            served.reason = m_verdict.reason;
            served.settings = m_readBack;
        } else {
            // finish() has not run for a reader that failed here, so m_verdict is empty and the
            // reason is made from the session's failure.
            served.reason = failureReason(CliText::tr("the identification"));
        }
        served.code = code;
        served.identified = reader.identified;
        served.identification = reader.identification;
        return served;
    }

    // Makes a record of each reader found, complete or not: one that fails is recorded with its
    // error and the next one is asked. The same record goes to the output and to the sheet. A
    // single incomplete record turns the exit code into Mismatch.
    int inventory()
    {
        const QList<int> found = scanBus();
        if (interrupted())
            return interruptedExit(CliText::tr("during the scan"));
        if (found.isEmpty()) {
            m_out.error(CliText::tr("no reader was found on the bus"));
            return NoReader;
        }
        int unread = 0;
        for (int address : found) {
            if (interrupted())
                return interruptedExit(QString());
            InventoryRecord record;
            record.port = m_port;
            record.address = address;
            QString description;
            if (m_session.identify(address, &description))
                record.identification = description;
            else
                record.error = failureReason(CliText::tr("the identification"));
            // A reader that said ERROR to who it is may still tell its settings; a silent one
            // will not.
            const Failure failure = m_session.lastFailure();
            // None means that the identification worked. After other failures than ERROR the
            // settings are not asked for, which spares the waits for a reader that is gone.
            if (failure == Failure::None || failure == Failure::ErrorReply) {
                const std::optional<ReaderSettings> settings = m_session.readSettings(address);
                if (settings) {
                    QStringList leftOut;
                    record.settings = profileFromReaderSettings(*settings, &leftOut);
                    if (!leftOut.isEmpty())
                        m_out.note(
                            CliText::tr("reader %1: values outside what a profile takes "
                                        "left out: %2")
                                .arg(addressText(address), leftOut.join(QStringLiteral(", "))));
                } else if (record.error.isEmpty()) {
                    // Set only if the identification left no error, so that the first failure is
                    // the one recorded.
                    record.error = failureReason(CliText::tr("reading the settings"));
                }
            }
            if (!record.complete())
                ++unread;
            m_out.object(record.toJson());
            m_out.line(record.toText());
            if (m_sheet)
                m_sheet->add(record);
        }
        // The test in the loop runs before each reader, so Ctrl+C during the last one is noticed
        // only here.
        if (interrupted())
            return interruptedExit(QString());
        return unread > 0 ? Mismatch : Passed;
    }

    // Takes the steps of apply without the write: the reader is announced, read once and compared.
    // If the reading fails, finish() still gives the report its FAIL line.
    int verify()
    {
        Reader reader;
        int code = reachReader(&reader, false);
        if (code != Passed)
            return code;
        announce(reader);
        const std::optional<ReaderSettings> settings = m_session.readSettings(reader.address);
        if (!settings)
            return finish(reader, interrupted() ? Mismatch : exitFor(m_session.lastFailure()),
                          failureReason(CliText::tr("reading the settings")));
        return compare(reader, *settings);
    }

    // Needs an address but no identification, so findReader() is enough. A reply that contains an
    // error still gets printed, and the exit code is then Mismatch.
    int send()
    {
        Reader reader;
        const int code = findReader(&reader);
        if (code != Passed)
            return code;
        QByteArray reply;
        if (!m_session.send(reader.address, m_options.sendCommand, &reply)) {
            m_out.error(
                CliText::tr("reader %1: %2")
                    .arg(addressText(reader.address), failureReason(CliText::tr("the command"))));
            return interrupted() ? Mismatch : exitFor(m_session.lastFailure());
        }
        // Keys stay hidden, as in every other output, unless asked for.
        const QByteArray command =
            m_options.showKeys
                ? m_options.sendCommand
                : WireDecoder::maskedText(m_options.sendCommand,
                                          WireDecoder::commandTextMask(m_options.sendCommand));
        const QByteArray shown =
            m_options.showKeys ? reply
                               : WireDecoder::maskedText(reply, WireDecoder::replyTextMask(reply));
        const QString text = decodeReply(shown);
        m_out.object({{QStringLiteral("address"), reader.address},
                      {QStringLiteral("command"), QString::fromLatin1(command)},
                      {QStringLiteral("reply"), text}});
        // Split first and escaped afterwards, or the breaks between the lines could be escaped
        // too. raw() puts the port's prefix before each line, and an empty reply prints nothing.
        if (!m_out.json()) {
            QStringList lines = replyLines(text);
            for (QString& line : lines)
                line = escapedControlCharacters(line);
            if (!lines.isEmpty())
                m_out.raw(lines.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
        }
        // Judged on the reply as received and not on the masked text, so that hiding keys cannot
        // change the exit code.
        return replyHasError(replyLines(decodeReply(reply))) ? Mismatch : Passed;
    }

    Options m_options;
    Output m_out;
    std::optional<QString> m_portOption;
    // A reference to a flag that the creator owns and that has to outlive the Runner. It is atomic
    // because, with several buses, the thread that sets it is not the one that reads it.
    const std::atomic_bool& m_stop;
    QString m_port;
    ReaderSession m_session;
    Profile m_profile;
    ReaderFinder* m_finder = nullptr; // while find() searches
    ApplyLoop* m_loop = nullptr;      // while apply --loop runs
    // The last reader's verdict and its settings as read back after the write.
    struct Verdict
    {
        int code = Passed;
        QString reason;
        QStringList failed;
    } m_verdict;
    std::optional<ReaderSettings> m_readBack;
    InventorySheet* m_sheet = nullptr;
    // Declared after m_out and m_session, so it is destroyed before the output and the client it
    // was given.
    std::unique_ptr<WireTrace> m_trace; // --trace
};

// The command on one bus, in this thread, as the tool has always run.
int runOnePort(const Options& options, const Profile& profile, InventorySheet* sheet)
{
    std::atomic_bool stop{false};
    Runner runner(options, profile,
                  options.ports.isEmpty() ? std::nullopt : std::optional<QString>(options.ports[0]),
                  QString(), stop);
    runner.setInventorySheet(sheet);
    // Lives in the same thread as the session, so interrupt() runs its lambda directly and not
    // through a queue.
    InterruptWatcher watcher;
    QObject::connect(&watcher, &InterruptWatcher::interrupted, [&] {
        stop = true;
        runner.interrupt();
    });
    const int code = runner.run();
    // Asked while the Runner still exists, since the errors are kept in its Output. Without --json
    // or without errors nothing is printed.
    runner.output().errorObject(code);
    return code;
}

// The command on every port at once: one thread per bus, each with its own session and its
// own local event loops, while this thread waits for them and passes Ctrl+C on to them all.
int runEachPort(const Options& options, const Profile& profile, InventorySheet* sheet)
{
    const int count = options.ports.size();
    std::atomic_bool stop{false};
    QMutex mutex; // guards running
    std::vector<Runner*> running(size_t(count), nullptr);
    // Each thread writes its own element, and this thread reads them after wait(), so no lock is
    // needed.
    std::vector<int> codes(size_t(count), UsageError);
    QEventLoop loop;
    // Changed only in this thread: the finished handler has loop as its context, so Qt delivers
    // the signal here.
    int left = count;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        const QString port = options.ports.at(i);
        // i and port are copied, because the loop variable moves on before the thread starts. The
        // rest is captured by reference, which holds because this function waits for each thread
        // before it returns.
        threads.emplace_back(QThread::create([&, i, port] {
            // Built inside the thread so that the session belongs to it; interrupt() depends on
            // that.
            Runner runner(options, profile, port, port, stop);
            runner.setInventorySheet(sheet);
            {
                // The watcher sets stop before it takes the lock. Either it finds this pointer, or
                // the pointer is entered afterwards and the test below sees stop, so an
                // interruption cannot slip through between the two.
                const QMutexLocker locker(&mutex);
                running[size_t(i)] = &runner;
            }
            // Ctrl+C before this bus got under way.
            if (stop)
                runner.interrupt();
            const int code = runner.run();
            {
                // Taken out under the lock before the Runner is destroyed, so that the watcher
                // does not call into one that is gone.
                const QMutexLocker locker(&mutex);
                running[size_t(i)] = nullptr;
            }
            codes[size_t(i)] = code;
            Output out(options.json, port);
            out.setTimeStamped(options.loop);
            out.setQuiet(options.quiet);
            // With --json each bus closes with this object, a passed one too, so that a script
            // sees which buses are done: {"exit":0,"port":"COM3"}. errorObject() would print
            // nothing for a run without errors.
            QJsonObject last{{QStringLiteral("exit"), code}};
            runner.output().addErrors(&last);
            out.object(last);
            if (!options.json)
                out.note(CliText::tr("exit status %1").arg(code));
        }));
        QObject::connect(threads.back().get(), &QThread::finished, &loop, [&] {
            if (--left == 0)
                loop.quit();
        });
    }
    InterruptWatcher watcher;
    QObject::connect(&watcher, &InterruptWatcher::interrupted, [&] {
        stop = true;
        const QMutexLocker locker(&mutex);
        for (Runner* runner : running) {
            if (runner)
                runner->interrupt();
        }
    });
    // Started after the handlers are connected, so that no finished signal is missed and left has
    // its full count before it goes down.
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->start();
    loop.exec();
    int worst = Passed;
    for (int i = 0; i < count; ++i) {
        // finished is emitted shortly before the thread has really ended, and a QThread must not
        // be destroyed while it runs; wait() closes that gap.
        threads[size_t(i)]->wait();
        // Ranked by worseExit() and not by number: buses ending with Mismatch (1) and NoReader (2)
        // give Mismatch.
        worst = worseExit(worst, codes[size_t(i)]);
    }
    return worst;
}

} // namespace

int run(const QStringList& arguments)
{
    const ParseResult parsed = parse(arguments);
    // There are no options to ask here, so --json is looked for among the raw arguments before
    // "--". Without a "--" indexOf() returns -1, and mid() with that length takes the whole list.
    if (!parsed.options) {
        // The line could not be read, but whether it asked for JSON can.
        const QStringList options = arguments.mid(0, arguments.indexOf(QStringLiteral("--")));
        const Output out(options.contains(QStringLiteral("--json")));
        out.error(parsed.error);
        out.note(CliText::tr("See zoduvaziru-cli --help."));
        out.errorObject(UsageError);
        return UsageError;
    }
    const Output plain(false);
    switch (parsed.options->command) {
    case Command::Help:
        plain.raw(helpText().toLocal8Bit());
        return Passed;
    case Command::Version:
        plain.raw(versionText().toLocal8Bit());
        return Passed;
    default:
        break;
    }
    const Options& options = *parsed.options;
    if (options.command == Command::Monitor)
        return runMonitor(options);
    Output out(options.json);
    out.setQuiet(options.quiet);
    Profile profile;
    int code = loadProfile(options, out, &profile);
    if (code != Passed) {
        out.errorObject(code);
        return code;
    }
    // Shared by the Runners of all buses and read only after they have ended.
    InventorySheet sheet;
    code = options.severalPorts() ? runEachPort(options, profile, &sheet)
                                  : runOnePort(options, profile, &sheet);
    // Written whatever code the buses gave, so that a partial inventory is kept as well. If the
    // writing fails, UsageError replaces that code.
    if (options.command == Command::Inventory && !options.csvFile.isEmpty()) {
        QString reason;
        if (!writeCsvFile(options.csvFile, InventorySheet::csv(sheet.records(options.ports)),
                          &reason)) {
            out.error(CliText::tr("the inventory could not be written to %1: %2")
                          .arg(options.csvFile, reason));
            out.errorObject(UsageError);
            return UsageError;
        }
    }
    return code;
}

} // namespace Cli
