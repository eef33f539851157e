// zoduvaziru-cli as a user runs it: the real program in its own process, on the pseudo-terminal
// of virtual readers served by this test.

#include "config/profile.h"
#include "sim/controlcommands.h"
#include "sim/virtualbus.h"
#include "tests/support/fullfilesystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// Differs from the twelve Fs that a profile without a key writes, so finding it in any output
// means a key was shown. Its pairs all differ, so a fragment such as "A0A1A2" is enough to notice
// a key that is only partly masked.
const QString classicKey = "A0A1A2A3A4A5";
// Holds hexadecimal letters, so its lower-case spelling is a different text. keysAreNeverShown
// writes it in lower case and then looks for both spellings.
const QString plusKey = "00112233445566778899AABBCCDDEEFF";

// The outcome of one finished run. Both streams are kept as raw bytes, because many tests compare
// the exact text, escapes and line ends included.
struct Run
{
    // Keeps -1 for a program that died from a signal or was killed. The tests expect codes from 0
    // to 3, so such a run cannot pass for an expected failure.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QList<QJsonObject> objects() const { return jsonLines(out); }

    // Takes one JSON object a line. A line that is not an object warns and still adds an empty
    // object, so the positions of the others hold. RunningCli parses its output afresh on every
    // poll: a line cut off halfway counts for nothing in verdicts() and is read properly once its
    // rest has arrived.
    static QList<QJsonObject> jsonLines(const QByteArray& text)
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (!document.isObject())
                qWarning("not a JSON object: %s", line.constData());
            list << document.object();
        }
        return list;
    }
};

// The objects that end a reader's report (they carry a result but name no setting).
QList<QJsonObject> verdicts(const QList<QJsonObject>& objects)
{
    // Of {"setting":"gain","result":"PASS"} and {"identification":"RD-485","result":"PASS"} only
    // the second is kept. Objects about single writes carry an "outcome" instead of a "result" and
    // drop out as well.
    QList<QJsonObject> list;
    for (const QJsonObject& o : objects) {
        if (o.contains("result") && !o.contains("setting"))
            list << o;
    }
    return list;
}

// Returns the first match only, so with several readers in one run it speaks for the first of them
// that reports the setting. An empty object means that the setting was not reported, which the key
// tests rely on.
QJsonObject settingObject(const QList<QJsonObject>& objects, const QString& setting)
{
    for (const QJsonObject& o : objects) {
        if (o.value("setting") == setting)
            return o;
    }
    return {};
}

// Gives the commands in the order the reader got them, repeats included, since it was added or
// since clearRecord(). As a QStringList the record can be compared whole, and count() then matches
// complete commands only: "AT+P" does not count "AT+P?".
QStringList commandsOf(const sim::VirtualReader& reader)
{
    QStringList commands;
    for (const std::string& command : reader.commands())
        commands << QString::fromStdString(command);
    return commands;
}

// Taken from the program's own list of queries, so a query added there does not break the tests
// that compare whole command records. What they check is when the configuration is read, not which
// queries make it up.
QStringList readQueries()
{
    QStringList queries;
    for (const QByteArray& query : configurationQueries())
        queries << QString::fromLatin1(query);
    return queries;
}

// "address identification", one a reader, from a run's JSON objects.
QStringList readerLines(const Run& run)
{
    QStringList lines;
    for (const QJsonObject& o : run.objects()) {
        if (!o.contains("address"))
            continue; // a scan's summary
        // A reader that was found but not identified gives its address and a trailing space, as
        // the "2 " in portLostDuringAScan. Progress objects keep their address one level deeper
        // and are passed over by the check above.
        lines << QString("%1 %2")
                     .arg(o.value("address").toInt())
                     .arg(o.value("identification").toString());
    }
    return lines;
}

// Sorted, so the expected lists are written in alphabetical order.
QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// One bus, a directory for the files of a test, and the ways to run the program on them. The bus
// has to be started before run() or port() is used, because the device path comes from the running
// bus. Readers may be added before or after that.
struct CliFixture
{
    sim::VirtualBus bus;
    QTemporaryDir dir;

    // The body runs before the members are destroyed, so the bus has stopped by the time the
    // directory goes, along with a device link that a test published in it.
    ~CliFixture() { bus.stop(); }

    // May be called again while the bus runs. The reason for a failure goes to the log, since the
    // QVERIFY around the call only shows that it returned false.
    bool start()
    {
        std::string error;
        if (bus.isRunning() || bus.start(&error))
            return true;
        qWarning("bus: %s", error.c_str());
        return false;
    }

    QString port() const { return QString::fromStdString(bus.devicePath()); }

    // Writes the text into the fixture's directory and returns the path. A second call with the
    // same name replaces the first file, so a test that needs two profiles at once gives them
    // different names. The file is closed, and with that flushed, on return, before the program
    // can be started on it.
    QString profile(const QByteArray& text, const QString& name = "door.profile") const
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qWarning("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    // Switches Qt's Modbus log lines off, replacing any rules set where the tests are run. Tests
    // that compare the whole standard error, or match every line of it, depend on that. The tests
    // about those log lines build an environment of their own.
    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "qt.modbus*=false");
        return env;
    }

    // Runs the program on the bus's port (unless the arguments name one).
    Run run(QStringList arguments, const QByteArray& input = QByteArray()) const
    {
        // Searching the joined arguments finds the option wherever it stands. The bus's port goes
        // in front, ahead of the command and its options. A test that names several ports must
        // list the bus's own among them, as errorsAsJsonObjects does.
        if (!arguments.join(' ').contains("--port"))
            arguments = QStringList{"--port", port()} + arguments;
        return runProgram(arguments, environment(), input);
    }

    // Runs the program to its end and blocks meanwhile without an event loop, so a test can do
    // nothing to the readers during the run. Where it must act in between, it uses RunningCli.
    static Run runProgram(const QStringList& arguments, const QProcessEnvironment& env,
                          const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(CLI_PROGRAM, arguments);
        // The start is not waited for: QProcess holds the input back until the program is up.
        process.write(input);
        // Ends the standard input. Without it "apply -" would wait for more of the profile until
        // the time limit below.
        process.closeWriteChannel();
        Run run;
        // Two minutes leave room for full scans. A program that hangs is killed, and the second
        // wait collects it, so that its exit status and what it had written so far can be read.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            qWarning("zoduvaziru-cli did not finish");
        }
        // A killed or crashed program has no exit code worth comparing, so it becomes -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }
};

// The objects of a run on several buses by their "port" member, which is taken off.
QMap<QString, QList<QJsonObject>> objectsByPort(const QList<QJsonObject>& objects)
{
    // The objects keep their order within each port, whatever way the buses' output was mixed.
    // Without the "port" member they can be compared with the same literals as those of a run on a
    // single port.
    QMap<QString, QList<QJsonObject>> byPort;
    // Copied on purpose: take() removes the member from the object at hand.
    for (QJsonObject o : objects) {
        const QString port = o.take("port").toString();
        // Such an object is still filed, under the empty name, where a lookup by port does not
        // find it.
        if (port.isEmpty())
            qWarning("an object without a port: %s", QJsonDocument(o).toJson().constData());
        byPort[port] << o;
    }
    return byPort;
}

// The lines of a run on several buses by their "[port] " prefix, which is taken off.
QMap<QString, QStringList> linesByPort(const QByteArray& text)
{
    // "[/dev/pts/5] exit status 1" is filed as "exit status 1" under /dev/pts/5. Just one blank
    // after the bracket is taken off, so the indent of a report's lines survives. Lines without a
    // prefix go under the empty name, which lets a test check that there were none.
    const QRegularExpression prefix("^\\[([^]]+)\\] (.*)$");
    QMap<QString, QStringList> byPort;
    for (const QString& line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = prefix.match(line);
        if (match.hasMatch())
            byPort[match.captured(1)] << match.captured(2);
        else
            byPort[QString()] << line;
    }
    return byPort;
}

// Several buses, each with its own readers, for one run of the program on all of them.
struct BusesFixture
{
    // Held by pointer because a CliFixture cannot be copied, and so that each one stays where it
    // is while the vector grows.
    std::vector<std::unique_ptr<CliFixture>> buses;

    explicit BusesFixture(int count)
    {
        for (int i = 0; i < count; ++i)
            buses.push_back(std::make_unique<CliFixture>());
    }

    sim::VirtualBus& bus(int i) { return buses.at(size_t(i))->bus; }
    QString port(int i) const { return buses.at(size_t(i))->port(); }

    // Stops at the first bus that fails. Those already started are stopped by their own
    // destructors.
    bool start()
    {
        for (const std::unique_ptr<CliFixture>& f : buses) {
            if (!f->start())
                return false;
        }
        return true;
    }

    // "--port" for each bus (`ports` as given instead, where one is not empty).
    QStringList portArguments(const QStringList& ports = {}) const
    {
        // value() yields an empty text past the end of the list, so an empty `ports` means every
        // bus's own port. With {"", "/nonexistent/ttyUSB1"} the first bus keeps its port and the
        // second gets the one given.
        QStringList arguments;
        for (int i = 0; i < int(buses.size()); ++i)
            arguments << "--port" << (ports.value(i).isEmpty() ? port(i) : ports.value(i));
        return arguments;
    }

    // Each bus has its own --port in front of the command. Start the buses first, because the port
    // names come from them.
    Run run(const QStringList& arguments, const QStringList& ports = {}) const
    {
        return CliFixture::runProgram(portArguments(ports) + arguments, CliFixture::environment());
    }
};

// A program that keeps running (apply --loop, or one that is interrupted), read as it goes.
struct RunningCli
{
    // The two buffers hold only what pump() has fetched so far. A test starts the program, polls
    // with verdictCount() or errCount() until the step it waits for has shown, acts on the
    // readers, and ends with finish().
    QProcess process;
    QByteArray out;
    QByteArray err;

    void start(const QStringList& arguments,
               const QProcessEnvironment& env = CliFixture::environment())
    {
        // Returns once the program has started, so that processId() is valid for the tests that
        // send it a signal.
        process.setProcessEnvironment(env);
        process.start(CLI_PROGRAM, arguments);
        process.waitForStarted();
    }

    // Adds to what is there already, so counts cover the whole run and not just the time since the
    // last poll.
    void pump()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }

    // Counts the readers reported on so far, over all buses. It is meant to be polled: the QTRY
    // macros run the event loop between calls, which lets new output arrive.
    int verdictCount()
    {
        pump();
        return verdicts(Run::jsonLines(out)).size();
    }

    // Counts every occurrence since the start. A message that comes round again is therefore
    // awaited by its next number, as the second "waiting for a reader" is.
    int errCount(const QByteArray& text)
    {
        pump();
        return err.count(text);
    }

    // Fetches the output once more after the exit, as the tally is written last. Death by a signal
    // gives -1, so a test that calls terminate() and expects 0 also checks that the program
    // handles the signal and ends by itself.
    int finish()
    {
        process.waitForFinished(30000);
        pump();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // A failed check leaves the test function at once, perhaps with the program still looping.
    // Killed here, it does not outlive its test. Declare it after the fixture, so that it is gone
    // before the bus stops.
    ~RunningCli()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// What an operator or the line does to the virtual readers, in the simulator's own words.
bool control(sim::VirtualBus& bus, const sim::ControlSetup& setup, const std::string& line)
{
    // Parsing and carrying out both report through the same text, so the warning names whichever
    // failed. `setup` holds the link and the TCP port that "vanish" takes away and "return" brings
    // back.
    std::string error;
    const auto command = sim::parseControlCommand(line, error);
    if (command && sim::applyControlCommand(*command, bus, setup, &error))
        return true;
    qWarning("%s: %s", line.c_str(), error.c_str());
    return false;
}

} // namespace

// Each test builds its own buses and files and shares nothing with the others, so they run in any
// order. The exit codes they agree on are 0 for success, 1 for a reader that refuses, differs or
// was interrupted, 2 when no reader answers, and 3 for a bad option, file or port.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoDisplay()
    {
        // With the display variables gone, a program that needed a window system would fail to
        // start. No bus is started either, so both options must also do without a port.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        const Run help = CliFixture::runProgram({"--help"}, env);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: zoduvaziru-cli"));
        QVERIFY(help.err.isEmpty());
        const Run version = CliFixture::runProgram({"--version"}, env);
        QCOMPARE(version.exitCode, 0);
        // The version is joined into the literal when the test is compiled, so the program and its
        // test have to be built with the same one.
        QCOMPARE(version.out, QByteArray("zoduvaziru-cli " ZODUVAZIRU_VERSION "\n"));
    }

    void scanListsEveryReader()
    {
        // 1 and 247 are the two ends of the address range, so a scan that stops one short loses a
        // reader. The line break inside the last identification must come out as a blank, to keep
        // one reader on one line.
        CliFixture f;
        f.bus.addReader(1).setIdentification("Gate A");
        f.bus.addReader(95);
        f.bus.addReader(247).setIdentification("Gate Z\r\nfw 3");
        QVERIFY(f.start());
        const Run run = f.run({"--json", "scan", "--quick"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readerLines(run), (QStringList{"1 Gate A", "95 RD-485", "247 Gate Z fw 3"}));
    }

    // The reader's line settings are unknown: find tries them until it answers.
    void findSearchesTheLineSettings()
    {
        CliFixture f;
        // Odd parity at 9600 baud, where a fresh reader has no parity and 115200 baud, so the
        // first settings tried by default do not get an answer.
        f.bus.addReader(95).setLineSettings(9600, 'O');
        QVERIFY(f.start());
        Run run = f.run({"--json", "find"});
        QCOMPARE(run.exitCode, 0);
        // Compared as raw text, which also fixes the types: address and baud are numbers, while
        // the stop bits are a text because they can be a fraction.
        QCOMPARE(run.out, QByteArray("{\"address\":95,\"baud\":9600,\"identification\":"
                                     "\"RD-485\",\"parity\":\"odd\",\"stopbits\":\"1\"}\n"));
        run = f.run({"find"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QByteArray("reader 95 (0x5f) answers at 9600 baud, parity odd, 1 stop bit(s): "
                            "RD-485\n"));
        run = f.run({"-a", "17", "find"});
        // The bus is alive, but nobody has address 17, so every line setting is tried in vain and
        // the result is "no reader" and not a port error.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("no reader answered at address 17"), run.err);
    }

    // Nothing answered: the message says what the line showed, as the window does.
    void silenceIsExplained()
    {
        CliFixture f;
        // There is no reader on this bus at all. The only thing that comes back is the request
        // itself, which is what the message has to recognise.
        f.bus.setEcho(true);
        QVERIFY(f.start());
        const Run run = f.run({"identify"});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(
                     "The program's own request came back: the adapter echoes what it sends."),
                 run.err);
    }

    void identify()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        Run run = f.run({"identify"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("reader 95 (0x5f): RD-485\n"));

        // The address is also taken in hexadecimal: 0x5F is 95, and the output gives it in
        // decimal.
        run = f.run({"-a", "0x5F", "--json", "identify"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("{\"address\":95,\"identification\":\"RD-485\"}\n"));

        // The reader is there and answers, only with ERROR. That makes it exit code 1 and not the
        // 2 of a silent address, and nothing may appear on the standard output.
        reader.setCommandFault("ATI", sim::Fault::ErrorReply);
        run = f.run({"identify"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("did not identify itself: the reader answered ERROR"), run.err);
    }

    void readGivesAProfileAndKeysOnlyOnRequest()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        sim::ReaderSettings s = reader.settings();
        s.gain = 41;
        s.classicKey = classicKey.toStdString();
        s.plusKey = plusKey.toStdString();
        // Blanks at both ends, and characters that could be mistaken for a comment or a separator
        // in a profile. Each of them has to survive the way through the file and back.
        s.format = " %U;#= ";
        reader.setSettings(s);
        QVERIFY(f.start());

        Run run = f.run({"read"});
        QCOMPARE(run.exitCode, 0);
        ProfileError error;
        // The output has to be a valid profile itself, so it is read back with the same parser
        // that "apply" depends on.
        std::optional<Profile> profile = parseProfile(run.out, "stdout", &error);
        QVERIFY2(profile, qPrintable(error.message()));
        QCOMPARE(profile->gain.value_or(0), 41);
        QCOMPARE(profile->format.value_or(QString()), QString(" %U;#= "));
        // Checked twice: the parsed profile has no key, and neither key stands anywhere in the
        // text, for example in a comment.
        QVERIFY(!profile->hasKeys());
        QVERIFY(!run.out.contains(classicKey.toLatin1()) && !run.out.contains(plusKey.toLatin1()));

        run = f.run({"read", "--with-keys"});
        profile = parseProfile(run.out, "stdout", &error);
        QVERIFY(profile);
        QCOMPARE(profile->key.value_or(QString()), classicKey);
        QCOMPARE(profile->plusKey.value_or(QString()), plusKey);

        run = f.run({"--json", "read"});
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> objects = run.objects();
        QCOMPARE(keysOf(objects.first()), (QStringList{"address", "identification"}));
        QCOMPARE(settingObject(objects, "gain"),
                 (QJsonObject{{"address", 95}, {"setting", "gain"}, {"value", "41"}}));
        QCOMPARE(settingObject(objects, "format").value("value").toString(), QString(" %U;#= "));
        QVERIFY(settingObject(objects, "key").isEmpty());
        QVERIFY(!run.out.contains(classicKey.toLatin1()) && !run.out.contains(plusKey.toLatin1()));

        // A file with keys is its owner's alone, also where it replaces one others could read.
        const QString file = f.profile("gain=20\n", "saved.profile");
        // Others may read the file beforehand. Overwriting it in place would keep those
        // permissions and leave the keys open to them.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
        run = f.run({"read", "-o", file, "--with-keys"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(classicKey.toLatin1()));
        QVERIFY(readProfileFile(file, &error)->key == classicKey);
        // The mask leaves out 0x0F00, the bits in which Qt repeats the rights of the current user.
        // What remains must be 0x6000, read and write for the owner, and nothing for group or
        // others.
        QCOMPARE(QFile::permissions(file) & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner);
    }

    void readToAFileThatCannotTakeIt_data()
    {
        QTest::addColumn<QString>("target"); // "full": a file on a full file system
        QTest::addColumn<QString>("reason");
        // The text is taken from the C library, so the check does not depend on how the system
        // words it.
        QTest::newRow("full file system") << "full" << QString::fromLocal8Bit(strerror(ENOSPC));
        QTest::newRow("named pipe") << "fifo"
                                    << "it is a named pipe, not a regular file";
        QTest::newRow("device") << "device"
                                << "it is a device, not a regular file";
    }

    void readToAFileThatCannotTakeIt()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const QByteArray old = "gain=20\nled=on\n";
        // Built for every row, though only "full" writes there. On a machine where no such file
        // system can be made, that row alone is skipped.
        FullFileSystem full({{"door.profile", old}});
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        if (target == "full") {
            if (!full.isValid())
                QSKIP(qPrintable(full.why()));
            target = full.path("door.profile");
        } else if (target == "fifo") {
            target = f.dir.filePath("door.profile");
            // Opening a named pipe for writing blocks until someone reads from it. A program that
            // opened it before looking at its kind would run into the time limit and end with -1.
            QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        } else {
            // A node like /dev/full of the test's own: a program that replaced it must not
            // take the system's.
            target = f.dir.filePath("full");
            if (mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
                QSKIP("no device node can be made here: it needs root");
        }
        // The state beforehand is kept, because the kind of the file must not change: a pipe or
        // device that was replaced by a regular file would show as isFile() turning true.
        const QFileInfo before(target);

        const Run run = f.run({"read", "-o", target, "--with-keys"});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QByteArray()); // no "written"
        // The whole standard error is compared, so there is one message and no more.
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 QString("zoduvaziru-cli: %1: %2").arg(target, reason));
        const QFileInfo after(target);
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.size(), before.size());
        // On the full file system the old profile must still be complete, and it must be the only
        // entry: neither a cut-off file nor a temporary one may stay behind.
        if (target == full.path("door.profile")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
            QCOMPARE(full.entries(), QStringList{"door.profile"});
        }
    }

    void applyWritesThenVerifies_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QStringList>("writes");

        // The settings that the profiles below leave out. They are written too, so even a profile
        // with a single setting sends the whole configuration after the gain.
        const QStringList rest{"AT+T250", "AT+SCAN2", "AT+KAFFFFFFFFFFFF"};
        QTest::newRow("partial profile")
            << QByteArray("gain=33\nled=off\nformat=\" %U;#\"\n")
            << QStringList{"AT+L0", "AT+Z0", "AT+G=33"} + rest + QStringList{"AT+F= %U;#", "AT+P"};
        // The line settings go out first, in one command, in which 17 and 9600 come from the
        // profile.
        QTest::newRow("new address and baud rate")
            << QByteArray("address=17\nbaud=9600\ngain=33\n")
            << QStringList{"AT+[=17,10,0,8,9600,10", "AT+L1", "AT+Z0", "AT+G=33"} + rest +
                   QStringList{"AT+F=%U", "AT+P"};
        // The address and parity named here are those the reader has already, so the row expects
        // no AT+[= command, although the profile mentions them.
        QTest::newRow("connectivity as the reader has it")
            << QByteArray("address=95\nparity=none\ngain=33\n")
            << QStringList{"AT+L1", "AT+Z0", "AT+G=33"} + rest + QStringList{"AT+F=%U", "AT+P"};
    }

    void applyWritesThenVerifies()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QStringList, writes);
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        const QString path = f.profile(profile);

        Run run = f.run({"--json", "apply", path});
        QCOMPARE(run.exitCode, 0);
        // The whole exchange in order: identify, read the configuration, write, read it again to
        // compare. The second reading still reaches the reader when the profile changes its
        // address and baud rate, as the new line settings count only after a reset.
        QCOMPARE(commandsOf(reader), QStringList{"ATI"} + readQueries() + writes + readQueries());

        const QList<QJsonObject> objects = run.objects();
        QCOMPARE(objects.first(), (QJsonObject{{"address", 95}, {"identification", "RD-485"}}));
        QCOMPARE(objects.at(1).value("outcome").toString(), QString("confirmed"));
        // A confirmed write has no "reason" member. Only one that went wrong has it.
        QCOMPARE(keysOf(objects.at(1)), (QStringList{"address", "outcome", "write"}));
        // Expected and actual values are texts in the spelling of a profile, not numbers.
        QCOMPARE(settingObject(objects, "gain"), (QJsonObject{{"address", 95},
                                                              {"setting", "gain"},
                                                              {"expected", "33"},
                                                              {"actual", "33"},
                                                              {"result", "PASS"}}));
        QCOMPARE(objects.last(),
                 (QJsonObject{{"address", 95}, {"identification", "RD-485"}, {"result", "PASS"}}));

        // Forgets the commands of "apply", so the record below is that of "verify" alone: it
        // identifies and reads, and writes nothing.
        reader.clearRecord();
        run = f.run({"verify", path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(commandsOf(reader), QStringList{"ATI"} + readQueries());
        QVERIFY2(run.out.contains("PASS gain: 33\n"), run.out);
        QVERIFY(run.out.endsWith("reader 95 (0x5f): PASS\n"));
    }

    void refusedSettingIsNamed()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The fault goes by the beginning of a command: it hits AT+G=33 but not the query AT+G?,
        // so the reading before the write still works.
        reader.setCommandFault("AT+G=", sim::Fault::ErrorReply);
        QVERIFY(f.start());
        const QString path = f.profile("gain=33\nled=off\n");

        Run run = f.run({"apply", path});
        QCOMPARE(run.exitCode, 1);
        // The four lists between them name each setting once. Writing follows a fixed order, led,
        // buzzer, gain and so on, so everything after the refused gain counts as never sent, the
        // final save included.
        QVERIFY2(run.out.contains("  confirmed by the reader: led, buzzer\n"
                                  "  sent, but not confirmed: none\n"
                                  "  refused by the reader: gain\n"
                                  "  never sent: interval, scanning, keytype, key, format, save\n"
                                  "reader 95 (0x5f): FAIL: the write stopped at gain: the reader "
                                  "answered ERROR\n"),
                 run.out);
        // After the refusal nothing more is sent: no save and no second reading.
        QVERIFY(commandsOf(reader).last().startsWith("AT+G="));

        run = f.run({"--json", "apply", path});
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> objects = run.objects();
        // Position 3 follows from the order of writing: the reader itself is 0, led is 1, buzzer 2
        // and the refused gain 3. The first write not sent comes after it, at 4.
        QCOMPARE(objects.at(3), (QJsonObject{{"address", 95},
                                             {"write", QJsonArray{"gain"}},
                                             {"outcome", "refused"},
                                             {"reason", "the reader answered ERROR"}}));
        QCOMPARE(objects.at(4).value("outcome").toString(), QString("not sent"));
        QCOMPARE(verdicts(objects).last().value("result").toString(), QString("FAIL"));
    }

    void readerKeepingAnOldValueFails()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The reader takes the write but goes on reporting its old gain.
        reader.setCannedReply("AT+G?", "+G=30\r\nOK\r\n");
        QVERIFY(f.start());
        const Run run = f.run({"--json", "apply", f.profile("gain=33\nbuzzer=on\n")});
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> objects = run.objects();
        // Every write was confirmed here, so only the reading afterwards can find the difference.
        // This is why "apply" does not end with the last OK.
        QCOMPARE(settingObject(objects, "gain"), (QJsonObject{{"address", 95},
                                                              {"setting", "gain"},
                                                              {"expected", "33"},
                                                              {"actual", "30"},
                                                              {"result", "FAIL"}}));
        QCOMPARE(settingObject(objects, "buzzer").value("result").toString(), QString("PASS"));
        // Only the two settings the profile names are compared, although more were written.
        QCOMPARE(verdicts(objects).last().value("reason").toString(),
                 QString("1 of 2 settings differ: gain"));
    }

    void keysAreNeverShown()
    {
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        const QString path = f.profile("key=" + classicKey.toLatin1() +
                                       "\npluskey=" + plusKey.toLower().toLatin1() + "\ngain=20\n");
        // The order matters: "verify" comes last and passes because the runs before it put these
        // keys into the reader.
        for (const QStringList& arguments :
             {QStringList{"--json", "apply", path}, QStringList{"apply", path},
              QStringList{"verify", path}}) {
            const Run run = f.run(arguments);
            QCOMPARE(run.exitCode, 0);
            // The short fragment catches a key that is masked only at its end. Both spellings of
            // the second key are looked for, since the file has it in lower case.
            for (const QByteArray& secret : {classicKey.toLatin1(), plusKey.toLatin1(),
                                             plusKey.toLower().toLatin1(), QByteArray("A0A1A2")}) {
                QVERIFY2(!run.out.contains(secret), run.out);
                QVERIFY2(!run.err.contains(secret), run.err);
            }
            // For a key the result stands alone, without the expected and actual values that other
            // settings have.
            if (arguments.first() == "--json")
                QCOMPARE(
                    settingObject(run.objects(), "pluskey"),
                    (QJsonObject{{"address", 95}, {"setting", "pluskey"}, {"result", "PASS"}}));
            else
                QVERIFY(run.out.contains("PASS key\n") && run.out.contains("PASS pluskey\n"));
        }
    }

    void sendHidesKeysUnlessAsked()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        sim::ReaderSettings s = reader.settings();
        s.classicKey = classicKey.toStdString();
        s.plusKey = plusKey.toStdString();
        reader.setSettings(s);
        QVERIFY(f.start());

        Run run = f.run({"send", "AT+K?"});
        QCOMPARE(run.exitCode, 0);
        // One star for each digit, 12 for the first key and 32 for the second. The key type in
        // front of the first one stays readable.
        QCOMPARE(run.out, "+A************\n+X" + QByteArray(32, '*') + "\nOK\n");

        // The command's key as well, read as a reader reads it: blanks before it count for
        // nothing (this reader refuses such a command).
        run = f.run({"--json", "send", " at+kbA0A1A2A3A4A5"});
        // The reader answered ERROR, hence the 1. The command is repeated in the output with its
        // blank and its small letters, so the mask must not depend on how the command is typed.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.objects(), (QList<QJsonObject>{{{"address", 95},
                                                     {"command", " at+kb************"},
                                                     {"reply", "ERROR\r\n"}}}));
        run = f.run({"send", "AT+KBA0A1A2A3A4A5"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains("A0A1") && !run.err.contains("A0A1"));
        // The mask is applied to the output only: the reader took the command as typed and now has
        // key type B.
        QCOMPARE(reader.settings().keyType, 'B');

        run = f.run({"--json", "send", "AT+K?"});
        // The raw JSON text is searched, in which the reply's line end stands as the escapes \r\n.
        QVERIFY2(!run.out.contains("A0A1A2") && run.out.contains("+B************\\r\\n"), run.out);
        run = f.run({"send", "AT+K?", "--show-keys"});
        // The option also works after the command. The key is the one written above, now under
        // type B.
        QCOMPARE(run.out, "+B" + classicKey.toLatin1() + "\n+X" + plusKey.toLatin1() + "\nOK\n");
        run = f.run({"--json", "send", "--show-keys", "AT+KAFFFFFFFFFFFF"});
        QCOMPARE(run.objects().value(0).value("command").toString(), QString("AT+KAFFFFFFFFFFFF"));
    }

    // Text from the reader cannot act on the terminal: its control characters are written out.
    void readerTextIsPrintedWithControlCharactersEscaped()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The identification carries an escape sequence that would clear the screen if it reached
        // a terminal unchanged.
        reader.setIdentification("RD\x1b[2J-485");
        reader.setCannedReply("AT+G?", "+G=30\x1b]0;x\x07\r\nOK\r\n");
        QVERIFY(f.start());

        Run run = f.run({"identify"});
        // The escape character comes out as four visible characters, \x1b, and the harmless rest
        // of the sequence stays as it is.
        QCOMPARE(run.out, QByteArray("reader 95 (0x5f): RD\\x1b[2J-485\n"));
        run = f.run({"send", "AT+G?"});
        QCOMPARE(run.out, QByteArray("+G=30\\x1b]0;x\\x07\nOK\n"));
        // JSON escapes them itself.
        run = f.run({"--json", "send", "AT+G?"});
        // Once the JSON is parsed, the original characters are back, so a program that reads the
        // output loses nothing.
        QCOMPARE(run.objects().value(0).value("reply").toString(),
                 QString("+G=30\x1b]0;x\x07\r\nOK\r\n"));

        // So do a profile's messages, which quote the file.
        run = f.run({"verify", f.profile("gain=30\n\x1b[31mled=on\n", "x\x1b.profile")});
        // The second line of the file is no known setting. Both the file's name and the quoted
        // line hold an escape character, and both have to be written out in the message.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(!run.err.contains('\x1b') && run.err.contains("x\\x1b.profile:2: unknown setting "
                                                               "\"\\x1b[31mled\""),
                 run.err);
    }

    // A typed command is sent once: the reader may have taken it though its confirmation was
    // lost ("AT+X" would reach a reader already in its boot loader).
    void sendGoesOutOnce()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The reader gets the command but does not answer, which to the program looks the same as
        // a command that was lost.
        reader.setCommandFault("AT+X", sim::Fault::Silent);
        QVERIFY(f.start());
        const Run run = f.run({"send", "AT+X"});
        QCOMPARE(run.exitCode, 2);
        // One entry in the record means neither a repeat nor an ATI ahead of it. "identify"
        // behaves differently: waitsAndRetriesAsAsked shows its request sent again by default.
        QCOMPARE(commandsOf(reader), QStringList{"AT+X"});
    }

    void profilesLeaveOutTheBusSettingsUnlessAsked()
    {
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        Run run = f.run({"read"});
        QCOMPARE(run.exitCode, 0);
        // These settings describe the line. A profile that carried them would give every reader it
        // is applied to the same address.
        for (const char* name : {"address=", "baud=", "parity=", "stopbits=", "timeout="})
            QVERIFY2(!run.out.contains(name), run.out);
        QVERIFY2(run.out.contains("gain=30\n"), run.out);

        const QString file = f.dir.filePath("line.profile");
        run = f.run({"read", "--with-line-settings", "-o", file});
        QCOMPARE(run.exitCode, 0);
        ProfileError error;
        const std::optional<Profile> profile = readProfileFile(file, &error);
        QVERIFY(profile);
        // With the option they are there, with the values of a reader that nobody has changed.
        QCOMPARE(profile->address, std::optional<int>(95));
        QCOMPARE(profile->baud, std::optional<int>(115200));
    }

    // A profile that moves a reader onto an address where another answers is refused: after
    // the reset two readers would answer there.
    void addressClashIsRefused()
    {
        CliFixture f;
        sim::VirtualReader& seven = f.bus.addReader(7);
        f.bus.addReader(95);
        QVERIFY(f.start());
        // Reader 7 is told to move to 95, where the other reader sits.
        const QString path = f.profile("address=95\ngain=33\n");

        Run run = f.run({"-a", "7", "apply", path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("reader 7 (0x07): FAIL: nothing was written: a device already "
                                  "answers at address 95 (0x5f)"),
                 run.out);
        // Queries may reach the reader, writes may not: neither the new address nor the harmless
        // gain that stands in the same profile.
        for (const QString& command : commandsOf(seven))
            QVERIFY2(!command.startsWith("AT+[=") && !command.startsWith("AT+G="),
                     qPrintable(command));
        QCOMPARE(seven.settings().address, 7);

        run = f.run({"-a", "7", "apply", path, "--force"});
        // With --force the clash becomes a warning on the standard error, and the address is
        // written.
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(seven.settings().address, 95);
        QVERIFY2(run.err.contains("already answers at address 95"), run.err);
    }

    void applyToEveryReaderOnTheBus()
    {
        CliFixture f;
        QList<sim::VirtualReader*> readers;
        for (int address : {1, 95, 247})
            readers << &f.bus.addReader(address);
        QVERIFY(f.start());
        const Run run = f.run({"--json", "apply", f.profile("gain=44\n"), "--all", "--quick"});
        QCOMPARE(run.exitCode, 0);
        QStringList results;
        for (const QJsonObject& o : verdicts(run.objects()))
            results << QString("%1 %2")
                           .arg(o.value("address").toInt())
                           .arg(o.value("result").toString());
        // In ascending order of address, one verdict for each reader.
        QCOMPARE(results, (QStringList{"1 PASS", "95 PASS", "247 PASS"}));
        for (sim::VirtualReader* reader : readers)
            QCOMPARE(reader->settings().gain, 44);

        // One profile's address for every reader would put them all on one address.
        const Run refused = f.run({"apply", f.profile("address=5\n", "moved.profile"), "--all"});
        // Refused as a usage error, with 3, and not as the failure of a reader.
        QCOMPARE(refused.exitCode, 3);
    }

    void loopProvisionsReadersOneAfterAnother()
    {
        CliFixture f;
        sim::VirtualReader& first = f.bus.addReader(95);
        QVERIFY(f.start());
        RunningCli cli;
        cli.start({"--port", f.port(), "--json", "apply", f.profile("address=17\ngain=35\n"),
                   "--loop", "--force"});

        // The program is still running, so the output is polled until the first verdict shows.
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 1, 20000);
        // The first reader is taken off the line (and would come back at its new address).
        first.powerCycle();
        first.setSilent(true); // off the line: nothing answers at its new address either
        // The first message came at the start. The second shows that the program has noticed the
        // empty line, and only then is the next reader put on it. The comma fetches new output
        // before each count.
        QTRY_COMPARE_WITH_TIMEOUT((cli.pump(), cli.err.count("waiting for a reader")), 2, 20000);
        // Address 95 is free again, as the first reader came back from its power cycle at 17.
        sim::VirtualReader& second = f.bus.addReader(95);
        QVERIFY(&second != &first);
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);

        // A request to terminate is the regular end of a production line, so the exit code is 0
        // when all readers passed.
        cli.process.terminate();
        QCOMPARE(cli.finish(), 0);
        for (const QJsonObject& o : verdicts(Run::jsonLines(cli.out)))
            QCOMPARE(o.value("result").toString(), QString("PASS"));
        for (sim::VirtualReader* reader : {&first, &second}) {
            QCOMPARE(reader->settings().address, 17);
            QCOMPARE(reader->settings().gain, 35);
            // Saved once each: no reader was served twice while it waited to be taken off.
            QCOMPARE(commandsOf(*reader).count("AT+P"), 1);
        }
    }

    // The operator swaps readers faster than the line polls: the new one is served all the
    // same, whether it identifies itself otherwise or only has other settings.
    void loopServesAQuicklySwappedReader_data()
    {
        QTest::addColumn<QString>("swap");
        QTest::newRow("another identification") << "swap 95 RD-485 SN 0002";
        QTest::newRow("the same identification") << "swap 95";
    }

    void loopServesAQuicklySwappedReader()
    {
        QFETCH(QString, swap);
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        const sim::ControlSetup setup;
        RunningCli cli;
        cli.start(
            {"--port", f.port(), "--json", "apply", f.profile("gain=35\nled=off\n"), "--loop"});
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 1, 20000);
        // The swap must not come before the program is done with the first reader, or it would
        // interrupt that one instead of testing the change.
        QTRY_VERIFY_WITH_TIMEOUT(cli.errCount("take it off the line") == 1, 20000);
        // Off the line and the next one on within half a second.
        QVERIFY(control(f.bus, setup, "silent 95"));
        QTest::qWait(300);
        QVERIFY(control(f.bus, setup, swap.toStdString()));
        // The swapped reader has its default gain again. Without this check the 35 further down
        // could be left over from the first reader.
        QCOMPARE(reader.settings().gain, sim::ReaderSettings().gain);
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);
        QCOMPARE(reader.settings().gain, 35);
        QVERIFY(!reader.settings().led);
        // One save, although two readers were served through this object: the swap also starts its
        // record anew.
        QCOMPARE(commandsOf(reader).count("AT+P"), 1);
        // Served once: it is not taken for yet another reader while it waits to go.
        QTest::qWait(1000);
        // The extra second gives the program time to make the mistake, so the count has to be the
        // same afterwards.
        QCOMPARE(cli.verdictCount(), 2);
        QCOMPARE(cli.errCount("another reader is at address 95"), 1);

        cli.process.terminate();
        QCOMPARE(cli.finish(), 0);
        const QList<QJsonObject> objects = Run::jsonLines(cli.out);
        for (const QJsonObject& o : verdicts(objects))
            QCOMPARE(o.value("result").toString(), QString("PASS"));
        // The last object is the tally of the whole line.
        QCOMPARE(objects.last().value("served").toInt(), 2);
        QCOMPARE(objects.last().value("passed").toInt(), 2);
    }

    // The adapter is pulled out, or the gateway goes away: the line waits for it and goes on.
    void loopWaitsForThePortToReturn_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::newRow("adapter unplugged") << false;
        QTest::newRow("gateway gone") << true;
    }

    void loopWaitsForThePortToReturn()
    {
        QFETCH(bool, gateway);
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        f.bus.setGatewayTimeout(30);
        QVERIFY(f.start());
        sim::ControlSetup setup;
        // The program opens the bus through a link in the test's directory. "vanish" can take that
        // name away and "return" put it back, as happens to the device of an adapter that is
        // unplugged.
        setup.link = f.dir.filePath("ttyLINE").toStdString();
        QVERIFY(f.bus.publishLink(setup.link));
        QString port = QString::fromStdString(setup.link);
        if (gateway) {
            std::string error;
            // Port 0 lets the system pick a free one. The number goes into `setup`, so that the
            // gateway comes back under the address the program knows.
            QVERIFY2(f.bus.startTcp(0, &error), error.c_str());
            setup.tcpPort = f.bus.tcpPort();
            port = QString("tcp://127.0.0.1:%1").arg(setup.tcpPort);
        }
        RunningCli cli;
        cli.start({"--port", port, "--json", "apply", f.profile("gain=35\n"), "--loop"});
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 1, 20000);

        QVERIFY(control(f.bus, setup, "vanish"));
        QTRY_COMPARE_WITH_TIMEOUT(cli.errCount("waiting for the port to return"), 1, 20000);
        // The port stays away for a while, so the program has to go on waiting and not just try
        // once more.
        QTest::qWait(1500);
        QVERIFY(control(f.bus, setup, "return"));
        QTRY_COMPARE_WITH_TIMEOUT(cli.errCount("is back"), 1, 20000);
        if (gateway) {
            // A dropped connection is a gateway lost too.
            QVERIFY(control(f.bus, setup, "drop"));
            QTRY_COMPARE_WITH_TIMEOUT(cli.errCount("is back"), 2, 20000);
        }
        // The reader that was there all along is not served again; the next one is.
        QCOMPARE(cli.verdictCount(), 1);
        // Shows that the line works again after the interruption: a different reader is noticed
        // and served.
        QVERIFY(control(f.bus, setup, "swap 95 RD-485 SN 0002"));
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);
        QCOMPARE(reader.settings().gain, 35);

        cli.process.terminate();
        QCOMPARE(cli.finish(), 0);
        // The gateway was lost twice, by "vanish" and by the dropped connection, the adapter once.
        // Each loss is announced once, however long it lasts.
        QCOMPARE(cli.err.count("waiting for the port to return"), gateway ? 2 : 1);
        // Losing the port must not be taken for the reader having left the line.
        QVERIFY2(!cli.err.contains("is gone\n"), cli.err);
        QCOMPARE(Run::jsonLines(cli.out).last().value("served").toInt(), 2);
    }

    // A reader that failed is told apart from one that passed, at once and in the tally; every
    // object of the line says when it was made.
    void loopNamesFailedReaders()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("Gate 1");
        // The reader confirms the new gain but goes on reporting 30, so it fails in the comparison
        // at the end.
        reader.setCannedReply("AT+G?", "+G=30\r\nOK\r\n");
        QVERIFY(f.start());
        const sim::ControlSetup setup;
        QProcessEnvironment env = CliFixture::environment();
        // In this notation the sign counts westward, so XST-5:30 is five and a half hours ahead of
        // UTC and has to appear as +05:30. No time zone files are needed for it.
        env.insert("TZ", "XST-5:30");
        RunningCli cli;
        cli.start(
            {"--port", f.port(), "--json", "apply", f.profile("gain=35\nled=off\n"), "--loop"},
            env);
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            cli.errCount("the reader at 95 (0x5f) FAILED (gain): take it off the line and set "
                         "it aside\n") == 1,
            20000);
        QVERIFY(!cli.err.contains("done with the reader"));
        // The swap also takes away the canned reply, so the second reader can pass with the same
        // profile.
        QVERIFY(control(f.bus, setup, "swap 95 Gate 2"));
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(cli.errCount("done with the reader at 95 (0x5f)") == 1, 20000);

        cli.process.terminate();
        // One failed reader makes the exit code 1, although the line was stopped in the regular
        // way.
        QCOMPARE(cli.finish(), 1);
        const QList<QJsonObject> objects = Run::jsonLines(cli.out);
        const QList<QJsonObject> results = verdicts(objects);
        QCOMPARE(results.at(0).value("failed").toArray(), QJsonArray{"gain"});
        QCOMPARE(results.at(1).value("result").toString(), QString("PASS"));
        // The time differs from run to run. It is taken out for the comparison here, and its form
        // is checked for every object below.
        QJsonObject tally = objects.last();
        tally.remove("time");
        QCOMPARE(
            tally,
            (QJsonObject{{"served", 2},
                         {"passed", 1},
                         {"failed", 1},
                         {"failedReaders",
                          QJsonArray{QJsonObject{{"identification", "Gate 1"},
                                                 {"failed", QJsonArray{"gain"}},
                                                 {"reason", "1 of 2 settings differ: gain"}}}}}));
        const QRegularExpression stamp(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\+05:30$");
        for (const QJsonObject& o : objects)
            QVERIFY2(stamp.match(o.value("time").toString()).hasMatch(),
                     QJsonDocument(o).toJson().constData());
    }

    // An impatient double Ctrl+C still gets the report.
    void loopReportsAfterADoubleInterrupt()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The gain's write takes a while: both signals arrive during it.
        reader.setCommandReplyDelay("AT+G=", 400);
        QVERIFY(f.start());
        RunningCli cli;
        cli.start({"--port", f.port(), "apply", f.profile("gain=35\n"), "--loop"});
        // Waits until the write has reached the reader. Its answer takes 400 ms, and the two
        // signals, 30 ms apart, fall within that time.
        QTRY_VERIFY_WITH_TIMEOUT(commandsOf(reader).contains("AT+G=35"), 20000);
        const pid_t pid = pid_t(cli.process.processId());
        // With 0 the signal would go to the test's own process group.
        QVERIFY(pid > 0);
        ::kill(pid, SIGINT);
        ::usleep(30000);
        ::kill(pid, SIGINT);
        QCOMPARE(cli.finish(), 1);
        // The write under way is finished first, so the report names the setting that was due
        // next: interval comes after gain.
        QVERIFY2(cli.out.endsWith("readers served: 1, passed: 0, failed: 1\n"
                                  "  failed: RD-485 (interrupted before interval)\n"),
                 cli.out);
    }

    void interruptedApplyReportsWhatWasWritten()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The interval's write takes a while, long enough for Ctrl+C to arrive meanwhile.
        reader.setCommandReplyDelay("AT+T2", 400);
        QVERIFY(f.start());
        RunningCli cli;
        cli.start({"--port", f.port(), "apply", f.profile("interval=2000\n")});
        // From here the reader takes 400 ms to answer, in which the signal arrives.
        QTRY_VERIFY_WITH_TIMEOUT(commandsOf(reader).contains("AT+T2000"), 20000);
        ::kill(pid_t(cli.process.processId()), SIGINT);
        QCOMPARE(cli.finish(), 1);
        // The interval counts as confirmed: the program waits for the answer to what it has sent
        // and stops only before the next write. What the reader was told is therefore known for
        // certain.
        QVERIFY2(cli.out.contains("  confirmed by the reader: led, buzzer, gain, interval\n"
                                  "  sent, but not confirmed: none\n"
                                  "  refused by the reader: none\n"
                                  "  never sent: scanning, keytype, key, format, save\n"
                                  "reader 95 (0x5f): FAIL: interrupted before scanning\n"),
                 cli.out);
        // Nothing follows, not even the save.
        QCOMPARE(commandsOf(reader).last(), QString("AT+T2000"));
    }

    void readerThatStopsAnswering()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // Only this one command goes unanswered; everything up to it works.
        reader.setCommandFault("AT+SCAN0", sim::Fault::Silent);
        QVERIFY(f.start());
        const Run run = f.run({"apply", f.profile("scanning=off\n")});
        QCOMPARE(run.exitCode, 2);
        // The reader may have taken the setting although no answer came. It is therefore listed
        // neither as confirmed nor as refused, and the exit code is that of a silent reader.
        QVERIFY2(run.out.contains("  confirmed by the reader: led, buzzer, gain, interval\n"
                                  "  sent, but not confirmed: scanning\n"
                                  "  refused by the reader: none\n"
                                  "  never sent: keytype, key, format, save\n"),
                 run.out);
        QVERIFY(run.out.contains("FAIL: the write stopped at scanning: the reader did not answer"));
    }

    // One run, three buses with readers of their own: each bus's readers under its port, in
    // address order, whatever order the buses finished in.
    void scanOverSeveralBuses()
    {
        BusesFixture f(3);
        f.bus(0).addReader(1).setIdentification("Gate A");
        f.bus(0).addReader(95);
        f.bus(1).addReader(17).setIdentification("Hall");
        f.bus(2).addReader(200);
        f.bus(2).addReader(247).setIdentification("Gate Z");
        QVERIFY(f.start());
        const QMap<QString, QStringList> expected{
            {f.port(0), {"1 Gate A", "95 RD-485"}},
            {f.port(1), {"17 Hall"}},
            {f.port(2), {"200 RD-485", "247 Gate Z"}},
        };

        const Run run = f.run({"--json", "scan", "--quick"});
        QCOMPARE(run.exitCode, 0);
        const QMap<QString, QList<QJsonObject>> byPort = objectsByPort(run.objects());
        // Both maps are sorted by port name, so the lists of keys can be compared as they are.
        QCOMPARE(byPort.keys(), expected.keys());
        QMap<QString, QStringList> found;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QList<QJsonObject> objects = byPort.value(it.key());
            QVERIFY2(!objects.isEmpty(), run.out);
            // Each bus ends with its own exit status.
            QCOMPARE(objects.last(), (QJsonObject{{"exit", 0}}));
            // Before it, the bus's scan summary.
            const QJsonObject summary = objects.value(objects.size() - 2);
            QCOMPARE(summary.value("found").toInt(), it.value().size());
            // Without the summary and the exit status only the readers remain. For the first bus
            // that is 4 objects less 2: Gate A and the reader at 95.
            for (const QJsonObject& o : objects.mid(0, objects.size() - 2))
                found[it.key()] << QString("%1 %2")
                                       .arg(o.value("address").toInt())
                                       .arg(o.value("identification").toString());
        }
        QCOMPARE(found, expected);
    }

    void applyToEveryReaderOnSeveralBuses()
    {
        BusesFixture f(2);
        // Address 95 exists on both buses, so the verdicts can only be told apart by their port.
        QList<sim::VirtualReader*> readers{&f.bus(0).addReader(5), &f.bus(0).addReader(95),
                                           &f.bus(1).addReader(95)};
        QVERIFY(f.start());
        // Its bus is not started. The fixture only lends its directory for the profile.
        CliFixture profileDir;
        const Run run =
            f.run({"--json", "apply", profileDir.profile("gain=44\n"), "--all", "--quick"});
        QCOMPARE(run.exitCode, 0);
        const QMap<QString, QList<QJsonObject>> byPort = objectsByPort(run.objects());
        QStringList results;
        for (int i = 0; i < 2; ++i) {
            for (const QJsonObject& o : verdicts(byPort.value(f.port(i))))
                results << QString("%1 %2 %3")
                               .arg(i)
                               .arg(o.value("address").toInt())
                               .arg(o.value("result").toString());
        }
        QCOMPARE(results, (QStringList{"0 5 PASS", "0 95 PASS", "1 95 PASS"}));
        for (sim::VirtualReader* reader : readers)
            QCOMPARE(reader->settings().gain, 44);
    }

    // Every bus is served to its end, whatever the others do; the exit status is the worst
    // bus's, a port error before a mismatch before no reader.
    void outcomesOfSeveralBuses_data()
    {
        // Each row lists what is to happen on each bus; the test derives the ports, the readers
        // and each bus's own exit code from these words. The worst bus decides in the order 3, 1,
        // 2, 0, which is not the order of the numbers.
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a bad port among good ones") << QStringList{"good", "bad port", "good"} << 3;
        QTest::newRow("a port error before a mismatch") << QStringList{"refusing", "bad port"} << 3;
        QTest::newRow("a mismatch before no reader") << QStringList{"no reader", "refusing"} << 1;
        QTest::newRow("no reader before passed") << QStringList{"good", "no reader"} << 2;
    }

    void outcomesOfSeveralBuses()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, exitCode);
        const QMap<QString, int> exitOf{
            {"good", 0}, {"refusing", 1}, {"no reader", 2}, {"bad port", 3}};
        BusesFixture f(kinds.size());
        QStringList ports;
        for (int i = 0; i < kinds.size(); ++i) {
            const QString& kind = kinds.at(i);
            if (kind != "no reader")
                f.bus(i).addReader(95);
            if (kind == "refusing")
                f.bus(i).reader(95)->setCommandFault("AT+G=", sim::Fault::ErrorReply);
            // For a bad port the program gets a name that leads nowhere in place of the bus's own.
            // An empty text keeps the bus's port.
            ports << (kind == "bad port" ? QString("/nonexistent/ttyUSB%1").arg(i) : QString());
        }
        QVERIFY(f.start());
        CliFixture profileDir;
        const Run run = f.run({"--json", "apply", profileDir.profile("gain=33\n")}, ports);
        QCOMPARE(run.exitCode, exitCode);

        const QMap<QString, QList<QJsonObject>> byPort = objectsByPort(run.objects());
        for (int i = 0; i < kinds.size(); ++i) {
            const QString& kind = kinds.at(i);
            // The objects are filed under the name the program was given, which for a bad port is
            // not that of the bus.
            const QString port = ports.at(i).isEmpty() ? f.port(i) : ports.at(i);
            const QList<QJsonObject> objects = byPort.value(port);
            QVERIFY2(!objects.isEmpty(), qPrintable(kind));
            QCOMPARE(objects.last().value("exit").toInt(), exitOf.value(kind));
            // A bus that could not be served says why in its last object.
            QCOMPARE(objects.last().contains("error"), kind == "bad port" || kind == "no reader");
            // The other buses' trouble must not show here: the reader on a good bus has its
            // verdict and its new gain.
            if (kind == "good") {
                QCOMPARE(verdicts(objects).value(0).value("result").toString(), QString("PASS"));
                QCOMPARE(f.bus(i).reader(95)->settings().gain, 33);
            } else if (kind == "refusing") {
                QCOMPARE(verdicts(objects).value(0).value("result").toString(), QString("FAIL"));
            } else if (kind == "bad port") {
                QVERIFY2(run.err.contains("[" + port.toUtf8() +
                                          "] zoduvaziru-cli: The serial port " + port.toUtf8() +
                                          " could not be opened"),
                         run.err);
            } else {
                QVERIFY2(run.err.contains("[" + port.toUtf8() +
                                          "] zoduvaziru-cli: no reader answers at address 95"),
                         run.err);
            }
        }
    }

    // Ctrl+C reaches every bus: each reports what its reader was told.
    void interruptStopsEveryBus()
    {
        BusesFixture f(2);
        QList<sim::VirtualReader*> readers;
        for (int i = 0; i < 2; ++i) {
            readers << &f.bus(i).addReader(95);
            // Twice the delay of the test with one bus. The readers are waited for one after the
            // other below, and both must still be busy with the write when the signal comes.
            readers.last()->setCommandReplyDelay("AT+T2", 800);
        }
        QVERIFY(f.start());
        CliFixture profileDir;
        RunningCli cli;
        cli.start(f.portArguments() + QStringList{"apply", profileDir.profile("interval=2000\n")});
        for (sim::VirtualReader* reader : readers)
            QTRY_VERIFY_WITH_TIMEOUT(commandsOf(*reader).contains("AT+T2000"), 20000);
        ::kill(pid_t(cli.process.processId()), SIGINT);
        QCOMPARE(cli.finish(), 1);
        const QMap<QString, QStringList> lines = linesByPort(cli.out);
        for (int i = 0; i < 2; ++i) {
            const QStringList busLines = lines.value(f.port(i));
            // The last five lines of each bus are its report, the same as on a single port once
            // the prefix is off.
            QCOMPARE(
                busLines.mid(busLines.size() - 5),
                (QStringList{"  confirmed by the reader: led, buzzer, gain, interval",
                             "  sent, but not confirmed: none", "  refused by the reader: none",
                             "  never sent: scanning, keytype, key, format, save",
                             "reader 95 (0x5f): FAIL: interrupted before scanning"}));
            QCOMPARE(commandsOf(*readers.at(i)).last(), QString("AT+T2000"));
            QVERIFY2(cli.err.contains("[" + f.port(i).toUtf8() + "] exit status 1\n"), cli.err);
        }
        // Every line on either stream names its bus.
        QVERIFY2(!linesByPort(cli.out).contains(QString()), cli.out);
        QVERIFY2(!linesByPort(cli.err).contains(QString()), cli.err);
    }

    // Each bus runs its own production line until the program is stopped.
    void loopOnSeveralBuses()
    {
        BusesFixture f(2);
        for (int i = 0; i < 2; ++i)
            f.bus(i).addReader(95);
        QVERIFY(f.start());
        CliFixture profileDir;
        RunningCli cli;
        cli.start(f.portArguments() +
                  QStringList{"--json", "apply", profileDir.profile("gain=36\n"), "--loop"});
        // The count covers both buses, so one verdict from each makes two.
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);
        cli.process.terminate();
        QCOMPARE(cli.finish(), 0);
        const QMap<QString, QList<QJsonObject>> byPort = objectsByPort(Run::jsonLines(cli.out));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(verdicts(byPort.value(f.port(i))).value(0).value("result").toString(),
                     QString("PASS"));
            QCOMPARE(f.bus(i).reader(95)->settings().gain, 36);
        }
    }

    // Behind a gateway: the same commands, the address as the unit identifier; a gateway
    // with nobody behind the address counts as no reader, and says where to look.
    void throughANetworkGateway()
    {
        CliFixture f;
        f.bus.addReader(7).setIdentification("Gate 7");
        sim::VirtualReader& reader = f.bus.addReader(95);
        // Absent units get the gateway's exception soon, so a scan of 247 is quick.
        f.bus.setGatewayTimeout(30);
        QVERIFY(f.start());
        std::string error;
        QVERIFY2(f.bus.startTcp(0, &error), error.c_str());
        const QString gateway = QString("tcp://127.0.0.1:%1").arg(f.bus.tcpPort());

        // A full scan, without --quick, over all 247 addresses.
        Run run = f.run({"--port", gateway, "--json", "scan"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readerLines(run), (QStringList{"7 Gate 7", "95 RD-485"}));

        const QString path = f.profile("gain=35\n");
        // The scan has left its own requests in the record.
        reader.clearRecord();
        run = f.run({"--port", gateway, "apply", path});
        QVERIFY2(run.exitCode == 0, run.err);
        QCOMPARE(reader.settings().gain, 35);
        QVERIFY(commandsOf(reader).contains("AT+G=35"));

        run = f.run({"--port", gateway, "-a", "17", "identify"});
        // The gateway itself answers, so this is a missing reader, 2. Once the gateway is stopped
        // below, the same command is a port error, 3.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("no reader behind it did at address 17"), run.err);

        f.bus.stopTcp();
        run = f.run({"--port", gateway, "identify"});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("could not be reached"), run.err);
    }

    // A quick scan finds the readers that answer late and says what it heard; Qt's own lines
    // about the replies it dropped stay off the standard error unless they are asked for.
    void quickScanFindsLateReaders()
    {
        CliFixture f;
        for (int address : {1, 2, 3})
            f.bus.addReader(address).setReplyDelay(40);
        // Far slower than the other three, so its answer can come in when the scan is already at a
        // later address.
        f.bus.addReader(4).setReplyDelay(300);
        QVERIFY(f.start());
        // Not the fixture's environment, which silences Qt's Modbus lines itself. Here the program
        // has to do that on its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_LOGGING_RULES");
        const Run run =
            CliFixture::runProgram({"--port", f.port(), "--json", "scan", "--quick"}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readerLines(run), (QStringList{"1 RD-485", "2 RD-485", "3 RD-485", "4 RD-485"}));
        const QJsonObject summary = run.objects().last();
        QCOMPARE(summary.value("found").toInt(), 4);
        // At least one: how many replies come late depends on the timing of the machine.
        QVERIFY(summary.value("lateReplies").toInt() >= 1);
        const QJsonArray warnings = summary.value("warnings").toArray();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.at(0).toString().contains("a full scan (without --quick)"));
        // The warning is told twice, in the summary for programs and on the standard error for
        // people.
        QVERIFY2(run.err.contains(warnings.at(0).toString().toUtf8()), run.err);
        QVERIFY2(!run.err.contains("qt.modbus") && !run.err.contains("Cannot match"), run.err);
    }

    void qtModbusLinesOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES; empty: not set
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not asked") << QString() << QStringList() << false;
        QTest::newRow("asked") << QString("qt.modbus*=true") << QStringList() << true;
        // Qt's warnings name no frame bytes; its debug lines, which do, stay off.
        QTest::newRow("trace") << QString() << QStringList{"--trace"} << true;
    }

    void qtModbusLinesOnlyWhenAsked()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, options);
        QFETCH(bool, shown);
        CliFixture f;
        // One answer is spoilt and the next is sound. The program recovers and exits with 0, while
        // Qt logs a line about the discarded answer, and that line is what the rows are about.
        f.bus.addReader(95).setFault(sim::Request::PendingRead, sim::Fault::BadCrc, 1);
        QVERIFY(f.start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_LOGGING_RULES");
        if (!rules.isEmpty())
            env.insert("QT_LOGGING_RULES", rules);
        const Run run = CliFixture::runProgram(
            QStringList{"--port", f.port()} + options + QStringList{"identify"}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err.contains("Discarding response with wrong CRC"), shown);
        // Only the --trace row has options. Qt's debug lines would show the frames without masked
        // keys, so they must stay off there.
        if (!options.isEmpty())
            QVERIFY2(!run.err.contains("Sent Serial ADU") && !run.err.contains("Response buffer"),
                     run.err);
    }

    // The adapter goes away while the scan probes: a port error, with what was found before.
    void portLostDuringAScan()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(2);
        QVERIFY(f.start());
        RunningCli cli;
        cli.start({"--port", f.port(), "--json", "scan", "--quick"});
        // Waits until the scan has got as far as the reader at 2, so that there is something found
        // before the port is lost.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const sim::Received& r : reader.received())
                    if (r.function == 4)
                        return true;
                return false;
            },
            20000));
        f.bus.stop();
        QCOMPARE(cli.finish(), 3);
        // Only the output is filled in, to use readerLines() on it.
        Run run;
        run.out = cli.out;
        // The reader had answered the probe but was not identified any more, hence nothing after
        // the blank.
        QCOMPARE(readerLines(run), QStringList{"2 "});
        QVERIFY2(cli.err.contains("went away during the scan"), cli.err);
        QVERIFY2(!cli.err.contains("no reader was found"), cli.err);
    }

    // What a gateway does is named for what it is: one that takes the connection and closes it,
    // one dropped during a write; IPv6 literals and host names reach it; find is for serial ports.
    void gatewayReasons()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        f.bus.setGatewayTimeout(30);
        QVERIFY(f.start());
        std::string error;
        // A machine without IPv6 only loses this part of the test; the rest goes on with IPv4.
        if (f.bus.startTcp(0, &error, "::1")) {
            const Run run =
                f.run({"--port", QString("tcp://[::1]:%1").arg(f.bus.tcpPort()), "identify"});
            QVERIFY2(run.exitCode == 0, run.err);
            f.bus.stopTcp();
        } else {
            qWarning("no IPv6 loopback here (%s): the literal is not tried", error.c_str());
        }
        QVERIFY2(f.bus.startTcp(0, &error), error.c_str());
        const QString gateway = QString("tcp://127.0.0.1:%1").arg(f.bus.tcpPort());
        Run run = f.run({"--port", QString("tcp://localhost:%1").arg(f.bus.tcpPort()), "identify"});
        QVERIFY2(run.exitCode == 0, run.err);

        run = f.run({"--port", gateway, "find"});
        // The line settings behind a gateway cannot be searched from here, so "find" is refused as
        // a usage error.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("are the gateway's own"), run.err);

        // Dropped in the middle of a write.
        reader.setCommandReplyDelay("AT+G=", 300);
        RunningCli cli;
        cli.start({"--port", gateway, "apply", f.profile("gain=35\nled=off\n")});
        QVERIFY(QTest::qWaitFor([&] { return commandsOf(reader).contains("AT+G=35"); }, 20000));
        f.bus.dropTcpConnections();
        QCOMPARE(cli.finish(), 3);
        // The reason may stand in the report or among the errors, depending on where the loss is
        // noticed, so both streams are accepted.
        QVERIFY2(cli.err.contains("the gateway closed the connection") ||
                     cli.out.contains("the gateway closed the connection"),
                 cli.out + cli.err);
        // Whoever uses a gateway must not be told to look for a serial port.
        QVERIFY2(!(cli.out + cli.err).contains("serial port"), cli.out + cli.err);

        // Its only connection slot taken by another client.
        f.bus.setTcpClosesAtOnce(true);
        for (const QStringList& command : {QStringList{"scan"}, QStringList{"identify"}}) {
            run = f.run(QStringList{"--port", gateway} + command);
            QCOMPARE(run.exitCode, 3);
            QVERIFY2(run.err.contains("closed the connection at once; another client may be "
                                      "holding it"),
                     run.err);
        }
    }

    // A gateway that stays silent for absent units: the scan waits --gateway-wait at each
    // address, and a scan that takes a while reports its progress.
    void silentGatewayWaitAndProgress()
    {
        CliFixture f;
        f.bus.addReader(7);
        f.bus.addReader(95);
        f.bus.setGatewayTimeout(20, false); // silent for absent units, after 20 ms
        QVERIFY(f.start());
        std::string error;
        QVERIFY2(f.bus.startTcp(0, &error), error.c_str());
        const QString gateway = QString("tcp://127.0.0.1:%1").arg(f.bus.tcpPort());
        // The wait of 25 ms is just longer than the gateway's 20. For the 245 addresses without a
        // reader that adds up to about six seconds.
        const Run run =
            f.run({"--port", gateway, "--gateway-wait", "25", "--json", "--progress", "scan"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readerLines(run), (QStringList{"7 RD-485", "95 RD-485"}));
        QList<int> addresses;
        for (const QJsonObject& o : run.objects()) {
            if (o.contains("progress")) {
                const QJsonObject p = o.value("progress").toObject();
                QCOMPARE(p.value("of").toInt(), 247);
                addresses << p.value("address").toInt();
            }
        }
        // One progress object for each address, starting at 1, whether a reader is there or not.
        QCOMPARE(addresses.size(), 247);
        QCOMPARE(addresses.first(), 1);

        const Run refused = f.run({"--port", gateway, "--gateway-wait", "0", "scan"});
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains("Invalid gateway wait 0"), refused.err);
    }

    void portChosenWithoutThePortOption()
    {
        // The ports the system enumerates count along with the extra ones, as in the window.
        const int enumerated = QSerialPortInfo::availablePorts().size();
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        QProcessEnvironment env = CliFixture::environment();
        // The bus's port is offered through the environment, since a pseudo-terminal is not among
        // the ports the system enumerates.
        env.insert("ZODUVAZIRU_EXTRA_PORTS", f.port());
        Run run = CliFixture::runProgram({"identify"}, env);
        // What is right depends on the machine. With no ports of its own the bus's is the only one
        // and is used. Otherwise there is a choice, and the program has to ask for --port instead
        // of picking one.
        if (enumerated == 0) {
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(run.err.contains("using " + f.port().toUtf8() + ", the only serial port"),
                     run.err);
        } else {
            QCOMPARE(run.exitCode, 3);
            QVERIFY2(run.err.contains("several serial ports (") &&
                         run.err.contains(f.port().toUtf8() + "): choose one with --port"),
                     run.err);
        }

        // Only where nothing else is there to be opened instead.
        if (enumerated == 0) {
            env.remove("ZODUVAZIRU_EXTRA_PORTS");
            run = CliFixture::runProgram({"identify"}, env);
            QCOMPARE(run.exitCode, 3);
            QVERIFY2(run.err.contains("no serial port found; name one with --port"), run.err);
        }
    }

    // The waits a Modbus user sets: a reader that answers late, or drops a request now and then.
    void waitsAndRetriesAsAsked_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("replyDelayMs");
        QTest::addColumn<int>("lostRequests"); // the first ATI writes the reader ignores
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a late reader within the default wait") << QStringList{} << 300 << 0 << 0;
        QTest::newRow("a late reader beyond a short wait")
            << QStringList{"--timeout", "100"} << 300 << 0 << 2;
        // One request is ignored and the repeat is answered, without any option given.
        QTest::newRow("a lost request sent again by default") << QStringList{} << 0 << 1 << 0;
        QTest::newRow("a lost request, no retries")
            << QStringList{"--retries", "0", "--timeout", "200"} << 0 << 1 << 2;
        // The third attempt is the first to be answered: one request and two retries are just
        // enough for two losses.
        QTest::newRow("two lost requests, two retries")
            << QStringList{"--retries", "2", "--timeout", "200"} << 0 << 2 << 0;
    }

    void waitsAndRetriesAsAsked()
    {
        QFETCH(QStringList, options);
        QFETCH(int, replyDelayMs);
        QFETCH(int, lostRequests);
        QFETCH(int, exitCode);
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setReplyDelay(replyDelayMs);
        if (lostRequests > 0)
            reader.setCommandFault("ATI", sim::Fault::Silent, lostRequests);
        QVERIFY(f.start());
        const Run run = f.run(options + QStringList{"identify"});
        QVERIFY2(run.exitCode == exitCode, run.err);
        // After a success the reader has got each ignored ATI and the answered one, so two losses
        // make 3. After a failure it has got the ignored ones alone. With the short wait that is
        // 0, because the program gives up before any ATI is sent.
        QCOMPARE(commandsOf(reader).count("ATI"), exitCode == 0 ? lostRequests + 1 : lostRequests);
    }

    // --addresses: only those addresses are asked, whatever else is on the bus.
    void onlyTheAddressesGivenAreScanned()
    {
        CliFixture f;
        QList<sim::VirtualReader*> readers;
        for (int address : {1, 40, 95})
            readers << &f.bus.addReader(address);
        QVERIFY(f.start());
        // A range and a single address in one list. Reader 40 lies between them and must be left
        // alone.
        Run run = f.run({"--json", "scan", "--quick", "--addresses", "1-32,95"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readerLines(run), (QStringList{"1 RD-485", "95 RD-485"}));
        // The broadcast buffer reset that starts a scan reaches it, nothing else.
        for (const sim::Received& request : readers.at(1)->received())
            QVERIFY(request.broadcast);

        run = f.run({"apply", f.profile("gain=44\n"), "--all", "--addresses", "40"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readers.at(1)->settings().gain, 44);
        // Reader 1 was not in the list and keeps the default gain, although --all was given.
        QCOMPARE(readers.at(0)->settings().gain, sim::ReaderSettings().gain);
    }

    // --trace shows every frame both ways with its time, keys masked.
    void traceShowsEveryFrame()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        const Run run =
            f.run({"--trace", "apply", f.profile("key=" + classicKey.toLatin1() + "\n")});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
        // A time, a direction and then the bytes, in hexadecimal or as stars where a key is
        // masked. As every line has to match, nothing else may stand on the standard error of such
        // a run.
        const QRegularExpression frame("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (>>|<<) [0-9A-F*]{2}( |$)");
        int sent = 0;
        int received = 0;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = frame.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            (match.captured(1) == ">>" ? sent : received)++;
        }
        // Every request but the broadcast buffer resets has its reply.
        const int requests = int(reader.received().size());
        // The two counts and the reader's own record must agree, so no frame is left out or shown
        // twice.
        QCOMPARE(sent, requests);
        QCOMPARE(received, requests);
        // The key went out ("AT+KA" and its digits) and came back, masked both ways.
        QVERIFY(commandsOf(reader).contains("AT+KA" + classicKey));
        QVERIFY2(run.err.contains("**"), run.err);
        // The key is sent as text, so in a frame its digits are character codes: 41 30 41 31 is
        // "A0A1", and 30 41 31 41 is the same key starting one digit later. The plain digits and
        // the digits in pairs are looked for as well.
        for (const QByteArray& secret : {classicKey.toLatin1(), QByteArray("A0 A1 A2"),
                                         QByteArray("41 30 41 31"), QByteArray("30 41 31 41")})
            QVERIFY2(!run.err.contains(secret), run.err);
    }

    void profileFromTheStandardInput()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        Run run = f.run({"apply", "-"}, "gain=37\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(reader.settings().gain, 37);
        // The gain matches what was just written, but the led is still on, so one difference makes
        // the exit code 1.
        run = f.run({"verify", "-"}, "gain=37\nled=off\n");
        QCOMPARE(run.exitCode, 1);
        run = f.run({"apply", "-"}, "gain=99\n");
        QCOMPARE(run.exitCode, 3);
        // A profile without a file name is called "standard input" in messages, followed by the
        // number of the line at fault.
        QVERIFY2(run.err.contains("standard input:1:"), run.err);
    }

    // -q: results and errors, nothing else.
    void quietLeavesResultsAndErrors()
    {
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        Run run = f.run({"-q", "--json", "apply", f.profile("gain=37\n"), "--all", "--quick"});
        QCOMPARE(run.exitCode, 0);
        // Not even a progress or scan message is left, while the verdict still goes to the
        // standard output.
        QVERIFY2(run.err.isEmpty(), run.err);
        QCOMPARE(verdicts(run.objects()).size(), 1);
        run = f.run({"-q", "-a", "17", "identify"});
        QCOMPARE(run.exitCode, 2);
        // The error is the first thing on the stream, with no notes before it.
        QVERIFY2(run.err.startsWith("zoduvaziru-cli: no reader answers at address 17"), run.err);
    }

    // With --json every failure ends in an object that says why, on one port or several.
    void errorsAsJsonObjects()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setCommandFault("ATI", sim::Fault::ErrorReply);
        QVERIFY(f.start());
        Run run = f.run({"--json", "identify"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.objects(),
                 (QList<QJsonObject>{{{"error", "the reader at 95 (0x5f) did not identify itself: "
                                                "the reader answered ERROR"},
                                      {"exit", 1}}}));
        // A rate no port keeps is a bad option: refused before anything is sent.
        run = f.run({"--json", "--baud", "4000000", "identify"});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.objects(),
                 (QList<QJsonObject>{{{"error", "Invalid baudrate 4000000 (accepted rates: 300, "
                                                "600, 1200 to 256000, 460800, 921600)"},
                                      {"exit", 3}}}));
        // The one ATI is from the run before. The run with the bad baud rate has added nothing, so
        // it was refused before it reached the line.
        QCOMPARE(commandsOf(reader), QStringList{"ATI"});
        run = f.run({"--json", "apply", f.dir.filePath("none.profile")});
        QCOMPARE(run.objects().value(0).value("exit").toInt(), 3);
        QVERIFY(run.objects().value(0).value("error").toString().contains("none.profile"));

        const QString missing = "/nonexistent/ttyUSB9";
        run = f.run({"--json", "--port", f.port(), "--port", missing, "-a", "17", "identify"});
        // One port is missing (3) and the other has no reader at 17 (2); the port error decides.
        // Each port still reports its own code and reason.
        QCOMPARE(run.exitCode, 3);
        const QMap<QString, QList<QJsonObject>> byPort = objectsByPort(run.objects());
        QCOMPARE(byPort.value(missing).last().value("exit").toInt(), 3);
        QVERIFY(
            byPort.value(missing).last().value("error").toString().contains("could not be opened"));
        QCOMPARE(byPort.value(f.port()).last().value("exit").toInt(), 2);
        QVERIFY(byPort.value(f.port()).last().value("error").toString().contains(
            "no reader answers at address 17"));
    }

    // One record per reader of every bus: what it is and how it is set, keys left out; a
    // reader that could not be read says why.
    void inventoryOfEveryBus()
    {
        BusesFixture f(2);
        sim::VirtualReader& door = f.bus(0).addReader(1);
        // A comma and quotation marks, both of which have a meaning in a CSV file.
        door.setIdentification("Door, hall \"B\"");
        sim::ReaderSettings s = door.settings();
        s.gain = 41;
        s.classicKey = classicKey.toStdString();
        s.format = " %U;";
        door.setSettings(s);
        // This reader identifies itself and fails at one setting. The one below does the opposite:
        // it does not say what it is, but its settings can be read.
        f.bus(0).addReader(95).setCommandFault("AT+G?", sim::Fault::ErrorReply);
        f.bus(1).addReader(17).setCommandFault("ATI", sim::Fault::ErrorReply);
        QVERIFY(f.start());
        CliFixture files;
        const QString csv = files.dir.filePath("site.csv");

        Run run = f.run({"--json", "inventory", "--quick", "--addresses", "1-20,95", "--csv", csv});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.out.contains(classicKey.toLatin1()));
        QMap<QString, QList<QJsonObject>> byPort = objectsByPort(run.objects());
        QJsonObject first = byPort.value(f.port(0)).value(0);
        QCOMPARE(first.value("identification").toString(), QString("Door, hall \"B\""));
        const QJsonObject settings = first.value("settings").toObject();
        QCOMPARE(settings.value("gain").toString(), QString("41"));
        QCOMPARE(settings.value("format").toString(), QString(" %U;"));
        QVERIFY(!settings.contains("key"));
        QVERIFY(!first.contains("error"));
        QCOMPARE(byPort.value(f.port(0)).value(1).value("error").toString(),
                 QString("reading the settings failed: the reader answered ERROR"));
        // If one setting cannot be read, the whole group is left out instead of being given in
        // part.
        QVERIFY(!byPort.value(f.port(0)).value(1).contains("settings"));
        const QJsonObject hall = byPort.value(f.port(1)).value(0);
        // The member is there with the value null, which differs from a missing one: isNull() is
        // false for a member that does not exist.
        QVERIFY(hall.value("identification").isNull());
        QCOMPARE(hall.value("settings").toObject().value("address").toString(), QString("17"));

        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        file.close();
        // The lines end in CR and LF, so splitting at LF leaves the CR on each row.
        QCOMPARE(rows.value(0), QByteArray("port,address,identification,configured address,"
                                           "stopbits,parity,baud,timeout,led,buzzer,gain,"
                                           "interval,scanning,keytype,format,error\r"));
        // Fields with a comma, a quotation mark or blanks at the edge are put in quotes, and a
        // quotation mark inside is doubled. The error column at the end is empty for a reader that
        // was read.
        QCOMPARE(rows.value(1), f.port(0).toUtf8() + ",1,\"Door, hall \"\"B\"\"\",1,1,none,"
                                                     "115200,10,on,off,41,250,on,A,\" %U;\",\r");
        QVERIFY(rows.value(2).startsWith(f.port(0).toUtf8() + ",95,RD-485,,,"));
        QVERIFY(rows.value(2).endsWith(",reading the settings failed: the reader answered "
                                       "ERROR\r"));
        // The empty field between the two 17s is the unknown identification. The second 17 is the
        // address the reader has in its own settings.
        QVERIFY(rows.value(3).startsWith(f.port(1).toUtf8() + ",17,,17,"));
        QCOMPARE(rows.size(), 5); // and the empty rest after the last line end
        QVERIFY(!rows.join().contains(classicKey.toLatin1()));

        // Every reader read: 0; a bus without readers: 2.
        f.bus(0).reader(95)->clearFaults();
        // With the faults gone the same command ends with 0, so the 1 above came from the two
        // readers alone.
        f.bus(1).reader(17)->clearFaults();
        run = f.run({"inventory", "--quick", "--addresses", "1-20,95"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("[" + f.port(1).toUtf8() +
                                  "] reader 17 (0x11): RD-485: "
                                  "address=17 stopbits=1 parity=none baud=115200 "),
                 run.out);
        run = f.run({"inventory", "--quick", "--addresses", "200-210", "--csv", csv});
        // No reader in this range. The old file is still replaced, so it does not go on showing
        // readers that this run did not find.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 1); // the header alone
    }

    // The CSV goes whole into a regular file or nowhere.
    void inventoryRefusesAFileThatIsNone()
    {
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        // The target is a directory. The scan itself works, so only the writing of the file can
        // give the 3.
        const Run run = f.run({"--json", "inventory", "--quick", "--csv", f.dir.path()});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.objects().last().value("error").toString().contains(
                     "the inventory could not be written to " + f.dir.path()),
                 run.out);
    }

    void usageAndPortErrors_data()
    {
        // An argument that begins with @ stands for a profile in the test's directory, whose path
        // is known only once the fixture exists: "@bad" becomes bad.profile there.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no reader at the address")
            << QStringList{"-a", "17", "identify"} << 2 << "no reader answers at address 17";
        QTest::newRow("port that does not exist")
            << QStringList{"--port", "/nonexistent/ttyUSB7", "identify"} << 3
            << "The serial port /nonexistent/ttyUSB7 could not be opened";
        QTest::newRow("empty port") << QStringList{"--port", "", "identify"} << 3
                                    << "--port needs the name of a serial port";
        QTest::newRow("bad parity")
            << QStringList{"-p", "mark", "identify"} << 3 << "Invalid parity value mark";
        QTest::newRow("malformed profile")
            << QStringList{"apply", "@bad"} << 3 << "bad.profile:2: unknown setting \"brightness\"";
        // Only the file's name is expected, as the words after it are the system's own.
        QTest::newRow("missing profile") << QStringList{"verify", "@none"} << 3 << "none.profile: ";
        // An endless file is refused before it is read, a huge one before it fills the memory.
        QTest::newRow("device as profile") << QStringList{"apply", "/dev/zero"} << 3
                                           << "/dev/zero: it is a device, not a regular file";
        QTest::newRow("profile too large")
            << QStringList{"apply", "@huge"} << 3
            << "huge.profile: the file is larger than 1048576 bytes, more than is ever read";
        QTest::newRow("no command") << QStringList{} << 3 << "no command given";
    }

    void usageAndPortErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.start());
        f.profile("gain=33\nbrightness=4\n", "bad.profile");
        if (arguments.contains("@huge"))
            f.profile(QByteArray(ProfileFormat::MaxFileBytes + 1, '#'), "huge.profile");
        // Changed in place by reference, after the files have been written.
        for (QString& argument : arguments) {
            if (argument.startsWith('@'))
                argument = f.dir.filePath(argument.mid(1) + ".profile");
        }
        const Run run = f.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Without a usable result the standard output stays empty, so a script does not read an
        // error as data.
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        // A usage error is found before anything reaches the line.
        if (exitCode == 3)
            QVERIFY(reader.received().empty());
    }
};

// Runs the tests without a GUI application, so like the program itself they need no display.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
