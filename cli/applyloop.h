#pragma once

// apply --loop: a production line at one address. It waits for a reader, has it served
// (identified, written, read back and compared), tells the operator to take it off (a reader
// that failed, with the settings to blame), and waits until it is gone or another reader is in
// its place, again and again until interrupted. The end is a tally of the readers served.
//
// An operator swaps readers faster than the line can notice a gap, so while the served reader
// is waited for to go, it is identified and read again: a reader that identifies itself
// otherwise, or reads otherwise in a setting the profile names, is another reader and is served
// at once.
//
// A port that goes away (an adapter pulled out, a gateway that dropped the connection) is
// waited for, as the window does: the line says so once and goes on where it was when the port
// returns. A pseudo-terminal named by its /dev/pts path never returns (its number goes to the
// next program that opens one); a link to it does.

#include "cli/output.h"
#include "config/profile.h"
#include "config/readersettings.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class QEventLoop;
class ReaderSession;

namespace Cli {

class ApplyLoop
{
public:
    // What serving one reader came to.
    struct Served
    {
        int code = 0; // its exit code (Cli::Exit)
        bool identified = false;
        QString identification;
        QStringList failed;                     // the settings to blame when it failed, if any
        QString reason;                         // why it failed
        std::optional<ReaderSettings> settings; // as read back at the end
    };
    using Serve = std::function<Served(int address)>;

    // A reader that does not answer twice in a row has been taken off the line (once could be
    // a spoiled frame); the line looks this often.
    static constexpr int PollIntervalMs = 250;
    static constexpr int AbsentPollsForRemoval = 2;

    ApplyLoop(ReaderSession& session, const Output& out, const Profile& profile, int address,
              const std::atomic_bool& stop, Serve serve);

    // Serves readers until interrupted, then reports the tally; the worst reader's exit code.
    int run();
    // In the session's thread, after `stop` was set: ends the current wait at once.
    void interrupt();

private:
    // Who the reader at the address is, as far as it could be read.
    struct Fingerprint
    {
        std::optional<QString> identification;
        std::optional<QStringList> settings; // the profile's settings as the reader has them

        bool differsFrom(const Fingerprint& other) const;
        void fillFrom(const Fingerprint& other);
    };
    enum class Removal
    {
        Removed,
        Replaced,
        Interrupted,
    };

    bool interrupted() const { return m_stop; }
    bool waitForReader();
    Removal waitForRemoval(Fingerprint served);
    Fingerprint fingerprint(const std::optional<QString>& identification,
                            const std::optional<ReaderSettings>& settings) const;
    Fingerprint readFingerprint();
    bool ensurePort();
    bool pause(int ms);
    void count(const Served& served);
    void prompt(const Served& served);
    void report();

    ReaderSession& m_session;
    const Output& m_out;
    const Profile& m_profile;
    const int m_address;
    const std::atomic_bool& m_stop;
    Serve m_serve;
    QEventLoop* m_wait = nullptr; // while a pause or the wait for the port runs

    int m_worst = 0;
    int m_served = 0;
    int m_passed = 0;
    QList<Served> m_failed;
};

} // namespace Cli
