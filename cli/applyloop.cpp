/*
 * Drives one address through a cycle of waiting for a reader, serving it through the callback,
 * prompting the operator and watching for its removal or replacement. The waits poll the session,
 * and ensurePort comes first in each poll so that a lost port holds the cycle up instead of
 * passing for an absent reader. Between polls a nested event loop runs, with m_wait pointing to
 * it, so that interrupt() can end it. The stop flag is checked after each blocking step, and the
 * tally is reported on the way out of run().
 */
#include "cli/applyloop.h"

#include "cli/options.h"
#include "link/portwatcher.h"
#include "link/readersession.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace Cli {

namespace {

// Decimal and two-digit hex: 95 becomes "95 (0x5f)".
QString addressText(int address)
{
    return QStringLiteral("%1 (0x%2)").arg(address).arg(address, 2, 16, QLatin1Char('0'));
}

QString identificationText(const ApplyLoop::Served& served)
{
    return served.identified ? served.identification : CliText::tr("(not identified)");
}

// What a failed reader is to blame for: its settings, or else the reason.
QString blame(const ApplyLoop::Served& served)
{
    return served.failed.isEmpty() ? served.reason : served.failed.join(QStringLiteral(", "));
}

} // namespace

// Compares only what both sides could read. An unread part never counts as a difference, so a
// failed read cannot make the same reader look like another one.
bool ApplyLoop::Fingerprint::differsFrom(const Fingerprint& other) const
{
    return (identification && other.identification && *identification != *other.identification) ||
           (settings && other.settings && *settings != *other.settings);
}

// Fills gaps only. A value already known stays the reference, or the comparison would drift along
// with what is read later.
void ApplyLoop::Fingerprint::fillFrom(const Fingerprint& other)
{
    if (!identification)
        identification = other.identification;
    if (!settings)
        settings = other.settings;
}

ApplyLoop::ApplyLoop(ReaderSession& session, const Output& out, const Profile& profile, int address,
                     const std::atomic_bool& stop, Serve serve)
    : m_session(session), m_out(out), m_profile(profile), m_address(address), m_stop(stop),
      m_serve(std::move(serve))
{
}

void ApplyLoop::interrupt()
{
    // With no wait running there is nothing to quit; the loops then see the stop flag at their
    // next check.
    if (m_wait)
        m_wait->quit();
}

int ApplyLoop::run()
{
    bool replaced = false; // another reader took the served one's place: it is next
    while (!interrupted()) {
        // After a replacement the new reader has already answered, so it is served without being
        // waited for.
        if (!replaced) {
            m_out.note(CliText::tr("waiting for a reader at address %1 (Ctrl+C ends)")
                           .arg(addressText(m_address)));
            if (!waitForReader())
                break;
        }
        const Served served = m_serve(m_address);
        // Counted before the check for an interruption, so that a reader whose serving was cut
        // short still appears in the tally.
        count(served);
        if (interrupted())
            break;
        prompt(served);
        // An unidentified reader is passed as nullopt, not as an empty string: empty means it
        // answered the identification with an error, and would differ from a name read later.
        const Removal removal = waitForRemoval(fingerprint(
            served.identified ? std::optional<QString>(served.identification) : std::nullopt,
            served.settings));
        if (removal == Removal::Interrupted)
            break;
        replaced = removal == Removal::Replaced;
        if (replaced)
            m_out.note(CliText::tr("another reader is at address %1").arg(addressText(m_address)));
    }
    report();
    return m_worst;
}

bool ApplyLoop::waitForReader()
{
    while (!interrupted()) {
        if (!ensurePort())
            return false;
        const bool answers = m_session.isPresent(m_address, ReaderSession::ScanWaitMs);
        if (interrupted())
            return false;
        if (answers)
            return true;
        // If the port closed during the poll, the pause is skipped and ensurePort deals with it at
        // once.
        if (m_session.isOpen() && !pause(PollIntervalMs))
            return false;
    }
    return false;
}

ApplyLoop::Removal ApplyLoop::waitForRemoval(Fingerprint served)
{
    // Counts consecutive misses only: miss, answer, miss leaves it at 1, and the reader is still
    // taken to be there.
    int absent = 0;
    while (!interrupted()) {
        if (!ensurePort())
            break;
        const bool answers = m_session.isPresent(m_address, ReaderSession::ScanWaitMs);
        if (interrupted())
            break;
        if (!m_session.isOpen())
            continue; // the port went: waited for at the top
        if (!answers) {
            if (++absent >= AbsentPollsForRemoval)
                return Removal::Removed;
        } else {
            absent = 0;
            const Fingerprint now = readFingerprint();
            if (interrupted())
                break;
            // Compared before the gaps are filled; a part unknown until now is accepted as the
            // served reader's own.
            if (now.differsFrom(served))
                return Removal::Replaced;
            // What the serving could not read is taken from the first look that could.
            served.fillFrom(now);
        }
        if (m_session.isOpen() && !pause(PollIntervalMs))
            break;
    }
    return Removal::Interrupted;
}

ApplyLoop::Fingerprint ApplyLoop::fingerprint(const std::optional<QString>& identification,
                                              const std::optional<ReaderSettings>& settings) const
{
    Fingerprint print;
    print.identification = identification;
    if (settings) {
        // Only what the profile names: the rest may differ from reader to reader. A key is
        // told by whether it is the profile's, never by its value.
        QStringList values;
        for (const SettingCheck& check : compareProfile(m_profile, *settings))
            values << check.setting + QLatin1Char('=') +
                          (check.secret ? QString::number(check.pass) : check.actual);
        print.settings = values;
    }
    return print;
}

ApplyLoop::Fingerprint ApplyLoop::readFingerprint()
{
    QString description;
    std::optional<QString> identification;
    if (m_session.identify(m_address, &description))
        identification = description;
    else if (m_session.lastFailure() == ReaderSession::Failure::ErrorReply)
        identification = QString(); // a reader that does not say who it is, as it did before
    else
        return Fingerprint();
    return fingerprint(identification, m_session.readSettings(m_address));
}

// Returns true only with the port open and no interruption. While the port is gone it blocks here,
// so callers can treat false as the end of the loop.
bool ApplyLoop::ensurePort()
{
    if (m_session.isOpen())
        return !interrupted();
    if (interrupted())
        return false;
    const QString port = m_session.portName();
    m_out.note(
        CliText::tr("the port %1 is gone: waiting for the port to return (Ctrl+C ends)").arg(port));
    PortWatcher watcher;
    QString returned;
    // Connected before the watch begins, so that a port returning early is not missed. The handler
    // also ends the wait below.
    QObject::connect(&watcher, &PortWatcher::returned, [&](const QString& name) {
        returned = name;
        if (m_wait)
            m_wait->quit();
    });
    watcher.watch(port, port);
    watcher.expectReturn();
    while (!interrupted()) {
        if (returned.isEmpty()) {
            QEventLoop loop;
            m_wait = &loop;
            // Declared after the loop and so destroyed before it: m_wait never points to a loop
            // that no longer exists.
            const auto forget = qScopeGuard([this] { m_wait = nullptr; });
            loop.exec();
            // The wait ends for a returned port as well as for an interruption, so both conditions
            // are tested again.
            continue;
        }
        // A device that is back may still refuse for a moment (its permissions being set).
        if (m_session.open(returned, m_session.lineSettings())) {
            m_out.note(CliText::tr("the port %1 is back").arg(returned));
            return !interrupted();
        }
        // The returned name is kept, so the next pass tries to open it again instead of waiting
        // for another signal.
        if (!pause(PortWatcher::RetryMs))
            break;
    }
    return false;
}

bool ApplyLoop::pause(int ms)
{
    if (interrupted())
        return false;
    // A nested event loop instead of a sleep keeps this thread handling events, which interrupt()
    // needs to cut the pause short. The result is false if it was interrupted.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    m_wait = &loop;
    loop.exec();
    m_wait = nullptr;
    return !interrupted();
}

void ApplyLoop::count(const Served& served)
{
    ++m_served;
    // The highest exit code stands for the whole run: codes 0, 2 and 1 give 2.
    m_worst = std::max(m_worst, served.code);
    if (served.code == Passed)
        ++m_passed;
    else
        m_failed << served;
}

void ApplyLoop::prompt(const Served& served)
{
    if (served.code == Passed) {
        m_out.note(CliText::tr("done with the reader at %1: take it off the line")
                       .arg(addressText(m_address)));
        return;
    }
    m_out.note(CliText::tr("the reader at %1 FAILED (%2): take it off the line and set it aside")
                   .arg(addressText(m_address), blame(served)));
}

void ApplyLoop::report()
{
    QJsonArray failed;
    for (const Served& served : qAsConst(m_failed)) {
        // An unidentified reader is listed with a null identification, while the failed settings
        // and the reason are left out when empty.
        QJsonObject reader{{QStringLiteral("identification"),
                            served.identified ? QJsonValue(served.identification) : QJsonValue()}};
        if (!served.failed.isEmpty())
            reader.insert(QStringLiteral("failed"), QJsonArray::fromStringList(served.failed));
        if (!served.reason.isEmpty())
            reader.insert(QStringLiteral("reason"), served.reason);
        failed << reader;
    }
    m_out.object({{QStringLiteral("served"), m_served},
                  {QStringLiteral("passed"), m_passed},
                  {QStringLiteral("failed"), m_failed.size()},
                  {QStringLiteral("failedReaders"), failed}});
    m_out.line(CliText::tr("readers served: %1, passed: %2, failed: %3")
                   .arg(m_served)
                   .arg(m_passed)
                   .arg(m_failed.size()));
    for (const Served& served : qAsConst(m_failed))
        m_out.line(CliText::tr("  failed: %1 (%2)").arg(identificationText(served), blame(served)));
}

} // namespace Cli
