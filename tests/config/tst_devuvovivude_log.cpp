// The wire view and the support bundle of the main window, over a pseudo-terminal with the
// virtual reader. Between the window and the reader the test keeps its own tap on the line: what
// it saw pass in each direction, and what the reader recorded receiving, are the reference for
// the bytes the wire view shows.

#include "../support/fullfilesystem.h"
#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "widgets/commandconsoledialog.h"
#include "widgets/logexport.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using sim::Fault;
using sim::Request;

namespace {

// A pseudo-terminal for the window, relayed byte for byte to the reader's line, with a record of
// everything that passed each way.
class LineTap
{
public:
    // The steps build on each other, and an early return leaves the later ones undone: the
    // descriptor not reached stays at -1 and the thread is never started, which the destructor
    // allows for.
    explicit LineTap(const std::string& readerLine)
    {
        // O_NONBLOCK keeps a read or write in the relay from stalling the thread, and O_NOCTTY
        // keeps the terminal from becoming the controlling one of the test process.
        m_window = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        char name[128];
        // grantpt() and unlockpt() have to come before anyone opens the other end. ptsname_r()
        // gives the name of that end, which is the one the window is told to open.
        if (m_window < 0 || grantpt(m_window) != 0 || unlockpt(m_window) != 0 ||
            ptsname_r(m_window, name, sizeof name) != 0)
            return;
        m_path = QString::fromLocal8Bit(name);
        m_reader = ::open(readerLine.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios modes{};
        if (m_reader < 0 || tcgetattr(m_reader, &modes) != 0)
            return;
        // Frames are binary. Without raw mode the terminal layer could echo bytes back, turn a
        // carriage return into a newline or act on control characters, and the record would no
        // longer match the line.
        cfmakeraw(&modes);
        tcsetattr(m_reader, TCSANOW, &modes);
        // Started last, because relay() uses both descriptors without checking them.
        m_thread = std::thread([this] { relay(); });
    }
    ~LineTap()
    {
        // The thread must have ended before the descriptors are closed, or relay() could poll a
        // number that is closed or already reused. It sees the flag after the poll in progress,
        // which lasts at most 20 ms. joinable() is false if the constructor returned early.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_reader >= 0)
            ::close(m_reader);
        if (m_window >= 0)
            ::close(m_window);
    }

    QString windowPath() const { return m_path; }
    QByteArray toReader() const
    {
        // The copy is made under the lock, so the caller can compare it at leisure while the relay
        // thread goes on appending.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_toReader;
    }
    QByteArray toWindow() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_toWindow;
    }

private:
    void relay()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_window, POLLIN, 0}, {m_reader, POLLIN, 0}};
            // The 20 ms limit lets an idle loop look at m_stop again. A timeout (0) and an error
            // (-1) both just go round once more.
            if (poll(fds, 2, 20) <= 0)
                continue;
            pass(fds[0], m_window, m_reader, m_toReader);
            pass(fds[1], m_reader, m_window, m_toWindow);
        }
    }
    void pass(const pollfd& fd, int from, int to, QByteArray& record)
    {
        // A hang-up or error reported without POLLIN is passed over, as there is nothing to read.
        if (!(fd.revents & POLLIN))
            return;
        char buffer[512];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return;
        {
            // Bytes are recorded before they are written on, so whatever the far side has received
            // is already in the record. The lock covers only the append and is released before the
            // write loop, which may have to wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            record.append(buffer, int(n));
        }
        // A non-blocking write may take only part of the buffer, or nothing while the far side is
        // full. If 300 of 512 bytes go out, the next turn offers the remaining 212, so none is
        // lost or sent twice.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w > 0)
                done += w;
            else
                usleep(100);
        }
    }

    // -1 marks a descriptor that was not opened, and the destructor skips it.
    int m_window = -1;
    int m_reader = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Guards the two records below, which the relay thread writes and the test reads. It is
    // mutable because the const getters lock it.
    mutable std::mutex m_mutex;
    QByteArray m_toReader;
    QByteArray m_toWindow;
};

const std::string ClassicKey = "A1B2C3D4E5F6";
const std::string UltralightKey = "1A2B3C4D";
const std::string PlusKey = "00112233445566778899AABBCCDDEEFF";

// Every form a key could take in a text: as typed, and its bytes in hex, spaced or not.
QStringList keyForms()
{
    QStringList forms;
    // Only the first eight characters are searched for, so a key cut short after them is still
    // found. ClassicKey gives "A1B2C3D4", "4131423243334434" in both letter cases, and "41 31 42
    // 32 43 33 44 34". UltralightKey is eight characters long and is used whole.
    for (const std::string& key : {ClassicKey, UltralightKey, PlusKey}) {
        const QByteArray text = QByteArray::fromStdString(key).left(8);
        forms << QString::fromLatin1(text) << QString::fromLatin1(text.toHex().toUpper())
              << QString::fromLatin1(text.toHex())
              << QString::fromLatin1(text.toHex(' ').toUpper());
    }
    return forms;
}

QString contentsOf(const QString& path)
{
    // A file that cannot be opened reads the same as an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns the first form that occurs, so that a failing check can print it, or an empty string if
// none does.
QString keyFoundIn(const QString& text)
{
    for (const QString& form : keyForms()) {
        if (text.contains(form, Qt::CaseInsensitive))
            return form;
    }
    return QString();
}

// The order of the members matters: reader is initialised from f, and tap, declared last, is
// destroyed first, so the relay thread has stopped before the bus and the window go.
struct Connected
{
    WindowFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    std::unique_ptr<LineTap> tap;

    Connected()
    {
        reader.setIdentification("Reader 7");
        // The current settings are fetched, changed and put back, so everything but the three keys
        // keeps its value.
        sim::ReaderSettings settings = reader.settings();
        settings.classicKey = ClassicKey;
        settings.ultralightKey = UltralightKey;
        settings.plusKey = PlusKey;
        reader.setSettings(settings);
    }

    bool connect()
    {
        WindowFixture::store("RS485/Address", 95);
        if (!f.startBus())
            return false;
        // The tap needs the path of a running bus, and the window is then given the tap's path
        // instead of the reader's. That puts every byte between the two through the relay.
        tap = std::make_unique<LineTap>(f.bus.devicePath());
        return !tap->windowPath().isEmpty() && f.window->connect(tap->windowPath(), true);
    }

    WireLogModel* wire() const { return f.window->trafficLog()->wireLog(); }

    // The wire view's frames in one direction, joined.
    QByteArray shown(bool sent) const
    {
        // Joining the frames makes them comparable with the tap's record, whose reads need not end
        // where frames do.
        QByteArray bytes;
        for (int r = 0; r < wire()->totalRows(); ++r) {
            if (wire()->isSent(r) == sent)
                bytes += wire()->frameBytes(r);
        }
        return bytes;
    }

    QStringList outcomes() const
    {
        QStringList out;
        // One entry per row, direction first, such as "<< bad CRC" or ">> no reply".
        for (int r = 0; r < wire()->totalRows(); ++r)
            out << wire()->directionText(r) + ' ' + wire()->outcomeText(r);
        return out;
    }
};

} // namespace

// Each test builds its own Connected, so bus, window, tap and both logs start afresh every time.
class tst_DevuvovivudeLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSettings derives its file from these two names. They have to be set before the first
        // window exists, to keep the test's settings apart from those of other programs.
        QCoreApplication::setOrganizationName(QStringLiteral("ravozod.example"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_devuvovivude_log"));
    }

    void wireViewShowsTheBytesOnTheLine()
    {
        Connected c;
        QVERIFY(c.connect());
        QByteArray reply;
        // A reply with a bad CRC, then the one sent again.
        c.reader.setFault(Request::PendingRead, Fault::BadCrc, 1);
        QVERIFY(c.f.window->sendCommand(95, "AT+G?", &reply));
        // The fault was set for one reading only, so this is the text of the second one; nothing
        // of the damaged reply may reach the caller.
        QCOMPARE(reply, QByteArray("+G=30\r\nOK\r\n"));
        // A request the reader does not answer, then its repetition that it does.
        c.reader.setFault(Request::PendingRead, Fault::Silent, 1);
        QVERIFY(c.f.window->sendCommand(95, "AT+L?", &reply));
        // A refusal.
        c.reader.setFault(Request::ReplyRead, Fault::Exception, 1);
        QVERIFY(!c.f.window->sendCommand(95, "AT+Z?", &reply));
        QTest::qWait(100); // the line settles; bytes still on their way land

        // The relay thread and the window's log advance on their own, so the comparison is retried
        // until both agree. The tap has recorded since before the window connected, so the wire
        // view must hold the traffic of connecting as well.
        QTRY_COMPARE(c.shown(true), c.tap->toReader());
        QTRY_COMPARE(c.shown(false), c.tap->toWindow());
        // Every request as the reader received it, in order.
        QStringList reference;
        for (const sim::Received& r : c.reader.received())
            reference << QByteArray(reinterpret_cast<const char*>(r.pdu.data()), int(r.pdu.size()))
                             .toHex();
        QStringList sentPdus;
        // The address byte in front and the two CRC bytes at the end are cut off to leave the PDU.
        // From an 8-byte frame, mid(1, 5) takes bytes 1 to 5. Requests that got no answer, and
        // repeated ones, count here too.
        for (int r = 0; r < c.wire()->totalRows(); ++r) {
            if (c.wire()->isSent(r))
                sentPdus
                    << c.wire()->frameBytes(r).mid(1, c.wire()->frameBytes(r).size() - 3).toHex();
        }
        QCOMPARE(sentPdus, reference);

        const QStringList outcomes = c.outcomes();
        QVERIFY2(outcomes.contains("<< bad CRC"), qPrintable(outcomes.join('\n')));
        QVERIFY2(outcomes.contains(">> no reply"), qPrintable(outcomes.join('\n')));
        // A refusal is noted on both rows, the reply that carried it and the request it answers.
        QVERIFY2(outcomes.contains("<< exception 4") && outcomes.contains(">> exception 4"),
                 qPrintable(outcomes.join('\n')));
        QVERIFY(!outcomes.contains(">> waiting"));
        // The computed view still shows what the program computed, row for row as before.
        QVERIFY(c.f.logRows().size() > 0);
        QVERIFY(c.f.window->trafficLog()->findChild<QLabel*>("captureLabel")->isHidden());
    }

    void keysNeverLeaveTheProgram()
    {
        Connected c;
        QVERIFY(c.connect()); // reads the settings, "AT+K?" among them
        QByteArray reply;
        QVERIFY(c.f.window->sendCommand(95, QByteArray("AT+KA") + ClassicKey.c_str(), &reply));
        QVERIFY(c.f.window->sendCommand(95, QByteArray("AT+KX") + PlusKey.c_str(), &reply));
        // These two checks give the rest of the test its meaning: the keys did cross the line in
        // clear, one in each direction, so their absence further down is due to masking.
        QVERIFY(c.tap->toWindow().contains(QByteArray::fromStdString(PlusKey)));
        QVERIFY(c.tap->toReader().contains(QByteArray::fromStdString(ClassicKey)));

        // The model is taken from the table itself, so the texts checked are the ones the table
        // shows.
        const QAbstractItemModel* view =
            c.f.window->trafficLog()->findChild<QTableView*>("wireTable")->model();
        for (int r = 0; r < view->rowCount(); ++r) {
            for (int column = 0; column < view->columnCount(); ++column) {
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                    const QString text = view->index(r, column).data(role).toString();
                    QVERIFY2(keyFoundIn(text).isEmpty(), qPrintable(text));
                }
            }
        }
        QBuffer exported;
        exported.open(QIODevice::WriteOnly);
        QVERIFY(LogExport::write(*c.wire(), exported));
        QVERIFY2(keyFoundIn(QString::fromUtf8(exported.data())).isEmpty(),
                 qPrintable(keyFoundIn(QString::fromUtf8(exported.data()))));
        // One asterisk stands for each of the 12 key digits, and the command in front stays
        // readable.
        QVERIFY(exported.data().contains("AT+KA************"));

        QTemporaryDir dir;
        const QString bundle = dir.filePath("support.tar.gz");
        QVERIFY(c.f.window->saveSupportBundle(bundle));
        QProcess tar;
        // With --to-stdout the files in the archive come out as one text, so a single search
        // covers them all.
        tar.start("tar", {"--extract", "--gzip", "--file", bundle, "--to-stdout"});
        QVERIFY(tar.waitForFinished(10000));
        const QString unpacked = QString::fromUtf8(tar.readAllStandardOutput());
        // If tar failed, its output would be empty and the key search would pass without having
        // looked at anything.
        QVERIFY(unpacked.size() > 1000);
        QVERIFY2(keyFoundIn(unpacked).isEmpty(), qPrintable(keyFoundIn(unpacked)));
        // The computed log in the bundle still holds every row, keys as "**".
        QVERIFY(
            unpacked.contains(QString::fromLatin1(QByteArray("AT+KA").toHex().toUpper()) + "****"));

        // The computed view, its tooltips and its export mask them the same way.
        const QAbstractItemModel* computed =
            c.f.window->trafficLog()->findChild<QTableView*>("logTable")->model();
        // Makes sure that the loop below has rows to look at.
        QVERIFY(computed->rowCount() > 40);
        for (int r = 0; r < computed->rowCount(); ++r) {
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QString text = computed->index(r, 2).data(role).toString();
                QVERIFY2(keyFoundIn(text).isEmpty(), qPrintable(text));
            }
        }
        QBuffer computedExport;
        computedExport.open(QIODevice::WriteOnly);
        QVERIFY(LogExport::write(*c.f.window->trafficLog()->computedLog(), computedExport));
        QVERIFY2(keyFoundIn(QString::fromUtf8(computedExport.data())).isEmpty(),
                 qPrintable(keyFoundIn(QString::fromUtf8(computedExport.data()))));

        // A profile saved without keys (bus settings and all).
        const QString profile = dir.filePath("door.profile");
        QString error;
        QVERIFY2(c.f.window->saveProfileTo(profile, false, true, &error), qPrintable(error));
        QVERIFY2(keyFoundIn(contentsOf(profile)).isEmpty(), qPrintable(contentsOf(profile)));

        // The console: key commands typed (one with a blank before it), their echoes, the
        // history kept for the next run, and the settings file.
        CommandConsoleDialog* console = c.f.window->commandConsole();
        for (const QByteArray& typed : {QByteArray("AT+KB") + ClassicKey.c_str(),
                                        QByteArray(" AT+KU") + UltralightKey.c_str()}) {
            console->findChild<QLineEdit*>("inputField")->setText(QString::fromLatin1(typed));
            // click() returns after the connected slots have run. The check after the loop does
            // not wait, so it relies on the command having passed the tap by then.
            console->findChild<QToolButton*>("sendTool")->click();
        }
        QVERIFY(c.tap->toReader().contains(QByteArray::fromStdString(UltralightKey)));
        const QString echoes = console->findChild<QTextBrowser*>("logBrowser")->toPlainText();
        QVERIFY2(echoes.contains("> AT+KB************") && keyFoundIn(echoes).isEmpty(),
                 qPrintable(echoes));
        // This QSettings object is made only to learn the path of the console's history file,
        // which has "-console" added to the application name.
        const QString history =
            QSettings(QSettings::IniFormat, QSettings::UserScope,
                      QCoreApplication::organizationName(),
                      QCoreApplication::applicationName() + QStringLiteral("-console"))
                .fileName();
        QVERIFY2(keyFoundIn(contentsOf(history)).isEmpty(), qPrintable(contentsOf(history)));
        // Changes may still be held in memory; sync() writes them out so that the file read next
        // is up to date.
        QSettings().sync();
        QVERIFY2(keyFoundIn(contentsOf(QSettings().fileName())).isEmpty(),
                 qPrintable(QSettings().fileName()));
        // And the wire view's rows of those commands, exported once more.
        QBuffer again;
        again.open(QIODevice::WriteOnly);
        QVERIFY(LogExport::write(*c.wire(), again));
        QVERIFY2(keyFoundIn(QString::fromUtf8(again.data())).isEmpty(),
                 qPrintable(keyFoundIn(QString::fromUtf8(again.data()))));
    }

    void supportBundleHoldsWhatSupportAsksFor()
    {
        Connected c;
        QVERIFY(c.connect());
        QTemporaryDir dir;
        const QString bundle = dir.filePath("support.tar.gz");
        QVERIFY(c.f.window->saveSupportBundle(bundle));

        QProcess list;
        list.start("tar", {"--list", "--gzip", "--file", bundle});
        QVERIFY(list.waitForFinished(10000));
        // The output ends in a newline, so split() leaves an empty last entry, removed below.
        // Sorting makes the comparison independent of the order in the archive.
        QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split('\n');
        names.removeAll(QString());
        names.sort();
        QCOMPARE(names, QStringList({"zoduvaziru-support/", "zoduvaziru-support/computed-log.tsv",
                                     "zoduvaziru-support/summary.txt",
                                     "zoduvaziru-support/wire-log.tsv"}));
        // Unpacks one file of the bundle. If tar fails the result is empty, and the checks that
        // use it fail.
        const auto file = [&](const QString& name) {
            QProcess tar;
            tar.start("tar", {"--extract", "--gzip", "--file", bundle, "--to-stdout",
                              "zoduvaziru-support/" + name});
            tar.waitForFinished(10000);
            return QString::fromUtf8(tar.readAllStandardOutput());
        };
        const QString summary = file("summary.txt");
        // The port is the tap's pseudo-terminal, which the system's list of serial ports does not
        // contain. Line ends within the identification appear as the characters \r\n, and of the
        // keys only the length is given.
        for (const QString& expected :
             {QString("Program: " ZODUVAZIRU_VERSION), "Qt: " + QString(qVersion()),
              "Port: " + c.tap->windowPath(), QString("State: connected"), QString("Baud rate: "),
              QString("Parity: "), QString("Reader address: 95"),
              "System location: " + c.tap->windowPath(), QString("does not enumerate this port"),
              QString("Identification: \"Reader 7\\r\\nOK\\r\\n\""),
              QString("Classic key: type A, (12 digits, hidden)"),
              QString("Plus key: (32 digits, hidden)")})
            QVERIFY2(summary.contains(expected), qPrintable(expected + "\n---\n" + summary));
        // Each row takes one line below a header line, so a log of 50 rows has 51 newlines.
        QCOMPARE(file("computed-log.tsv").count('\n'), c.f.logRows().size() + 1);
        QCOMPARE(file("wire-log.tsv").count('\n'), c.wire()->totalRows() + 1);
    }

    void supportBundleThatCannotBeWrittenKeepsTheOldFile()
    {
        const QByteArray old = "an earlier bundle";
        FullFileSystem full({{"support.tar.gz", old}});
        if (!full.isValid())
            QSKIP(qPrintable(full.why()));
        Connected c;
        QVERIFY(c.connect());
        QTemporaryDir dir;
        const QString pipe = dir.filePath("support.tar.gz");
        // Nobody reads from this pipe, so opening it for writing in the ordinary way would block.
        // The save has to notice what it is and refuse.
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

        const QString onFullDisk = full.path("support.tar.gz");
        // Has to exist before the saves: each of them raises a message box that would otherwise
        // wait for a user.
        ModalAnswerer answerer;
        QVERIFY(!c.f.window->saveSupportBundle(onFullDisk));
        QVERIFY(!c.f.window->saveSupportBundle(pipe));
        QTRY_COMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[0].text,
                 "Cannot write to " + onFullDisk + ": " + QString::fromLocal8Bit(strerror(ENOSPC)));
        QCOMPARE(answerer.seen[1].text,
                 "Cannot write to " + pipe + ": it is a named pipe, not a regular file");
        // The failed save must leave the earlier bundle whole and, as the list of entries shows,
        // no partly written file beside it.
        QFile kept(onFullDisk);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), old);
        QCOMPARE(full.entries(), QStringList{"support.tar.gz"});
        // The pipe must not have been replaced by a regular file either.
        QVERIFY(!QFileInfo(pipe).isFile());
    }
};

QTEST_MAIN(tst_DevuvovivudeLog)
#include "tst_devuvovivude_log.moc"
