// zoduvaziru-cli as a user runs it: the real program in its own process, on the pseudo-terminal
// of virtual readers served by this test.

#include "config/profile.h"
#include "sim/virtualbus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString classicKey = "A0A1A2A3A4A5";
const QString plusKey = "00112233445566778899AABBCCDDEEFF";

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QList<QJsonObject> objects() const { return jsonLines(out); }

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
    QList<QJsonObject> list;
    for (const QJsonObject& o : objects) {
        if (o.contains("result") && !o.contains("setting"))
            list << o;
    }
    return list;
}

QJsonObject settingObject(const QList<QJsonObject>& objects, const QString& setting)
{
    for (const QJsonObject& o : objects) {
        if (o.value("setting") == setting)
            return o;
    }
    return {};
}

QStringList commandsOf(const sim::VirtualReader& reader)
{
    QStringList commands;
    for (const std::string& command : reader.commands())
        commands << QString::fromStdString(command);
    return commands;
}

QStringList readQueries()
{
    QStringList queries;
    for (const QByteArray& query : configurationQueries())
        queries << QString::fromLatin1(query);
    return queries;
}

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

struct CliFixture
{
    sim::VirtualBus bus;
    QTemporaryDir dir;

    ~CliFixture() { bus.stop(); }

    bool start()
    {
        std::string error;
        if (bus.isRunning() || bus.start(&error))
            return true;
        qWarning("bus: %s", error.c_str());
        return false;
    }

    QString port() const { return QString::fromStdString(bus.devicePath()); }

    QString profile(const QByteArray& text, const QString& name = "door.profile") const
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qWarning("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "qt.modbus*=false");
        return env;
    }

    // Runs the program on the bus's port (unless the arguments name one).
    Run run(QStringList arguments) const
    {
        if (!arguments.join(' ').contains("--port"))
            arguments = QStringList{"--port", port()} + arguments;
        return runProgram(arguments, environment());
    }

    static Run runProgram(const QStringList& arguments, const QProcessEnvironment& env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(CLI_PROGRAM, arguments);
        Run run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            qWarning("zoduvaziru-cli did not finish");
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }
};

// A program that keeps running (apply --loop, or one that is interrupted), read as it goes.
struct RunningCli
{
    QProcess process;
    QByteArray out;
    QByteArray err;

    void start(const QStringList& arguments)
    {
        process.setProcessEnvironment(CliFixture::environment());
        process.start(CLI_PROGRAM, arguments);
        process.waitForStarted();
    }

    void pump()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }

    int verdictCount()
    {
        pump();
        return verdicts(Run::jsonLines(out)).size();
    }

    int finish()
    {
        process.waitForFinished(30000);
        pump();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    ~RunningCli()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        const Run help = CliFixture::runProgram({"--help"}, env);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: zoduvaziru-cli"));
        QVERIFY(help.err.isEmpty());
        const Run version = CliFixture::runProgram({"--version"}, env);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QByteArray("zoduvaziru-cli " ZODUVAZIRU_VERSION "\n"));
    }

    void scanListsEveryReader()
    {
        CliFixture f;
        f.bus.addReader(1).setIdentification("Gate A");
        f.bus.addReader(95);
        f.bus.addReader(247).setIdentification("Gate Z\r\nfw 3");
        QVERIFY(f.start());
        const Run run = f.run({"--json", "scan", "--quick"});
        QCOMPARE(run.exitCode, 0);
        QStringList lines;
        for (const QJsonObject& o : run.objects())
            lines << QString("%1 %2")
                         .arg(o.value("address").toInt())
                         .arg(o.value("identification").toString());
        QCOMPARE(lines, (QStringList{"1 Gate A", "95 RD-485", "247 Gate Z fw 3"}));
    }

    // The reader's line settings are unknown: find tries them until it answers.
    void findSearchesTheLineSettings()
    {
        CliFixture f;
        f.bus.addReader(95).setLineSettings(9600, 'O');
        QVERIFY(f.start());
        Run run = f.run({"--json", "find"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("{\"address\":95,\"baud\":9600,\"identification\":"
                                     "\"RD-485\",\"parity\":\"odd\",\"stopBits\":\"1\"}\n"));
        run = f.run({"find"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QByteArray("reader 95 (0x5f) answers at 9600 baud, parity odd, 1 stop bit(s): "
                            "RD-485\n"));
        run = f.run({"-a", "17", "find"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("no reader answered at address 17"), run.err);
    }

    // Nothing answered: the message says what the line showed, as the window does.
    void silenceIsExplained()
    {
        CliFixture f;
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

        run = f.run({"-a", "0x5F", "--json", "identify"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("{\"address\":95,\"identification\":\"RD-485\"}\n"));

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
        s.format = " %U;#= ";
        reader.setSettings(s);
        QVERIFY(f.start());

        Run run = f.run({"read"});
        QCOMPARE(run.exitCode, 0);
        ProfileError error;
        std::optional<Profile> profile = parseProfile(run.out, "stdout", &error);
        QVERIFY2(profile, qPrintable(error.message()));
        QCOMPARE(profile->gain.value_or(0), 41);
        QCOMPARE(profile->format.value_or(QString()), QString(" %U;#= "));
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

        const QString file = f.dir.filePath("saved.profile");
        run = f.run({"read", "-o", file, "--with-keys"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(classicKey.toLatin1()));
        QVERIFY(readProfileFile(file, &error)->key == classicKey);
    }

    void applyWritesThenVerifies_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QStringList>("writes");

        const QStringList rest{"AT+T250", "AT+SCAN2", "AT+KAFFFFFFFFFFFF"};
        QTest::newRow("partial profile")
            << QByteArray("gain=33\nled=off\nformat=\" %U;#\"\n")
            << QStringList{"AT+L0", "AT+Z0", "AT+G=33"} + rest + QStringList{"AT+F= %U;#", "AT+P"};
        QTest::newRow("new address and baud rate")
            << QByteArray("address=17\nbaud=9600\ngain=33\n")
            << QStringList{"AT+[=17,10,0,8,9600,10", "AT+L1", "AT+Z0", "AT+G=33"} + rest +
                   QStringList{"AT+F=%U", "AT+P"};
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
        QCOMPARE(commandsOf(reader), QStringList{"ATI"} + readQueries() + writes + readQueries());

        const QList<QJsonObject> objects = run.objects();
        QCOMPARE(objects.first(), (QJsonObject{{"address", 95}, {"identification", "RD-485"}}));
        QCOMPARE(objects.at(1).value("outcome").toString(), QString("confirmed"));
        QCOMPARE(keysOf(objects.at(1)), (QStringList{"address", "outcome", "write"}));
        QCOMPARE(settingObject(objects, "gain"), (QJsonObject{{"address", 95},
                                                              {"setting", "gain"},
                                                              {"expected", "33"},
                                                              {"actual", "33"},
                                                              {"result", "PASS"}}));
        QCOMPARE(objects.last(),
                 (QJsonObject{{"address", 95}, {"identification", "RD-485"}, {"result", "PASS"}}));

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
        reader.setCommandFault("AT+G=", sim::Fault::ErrorReply);
        QVERIFY(f.start());
        const QString path = f.profile("gain=33\nled=off\n");

        Run run = f.run({"apply", path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("  confirmed by the reader: led, buzzer\n"
                                  "  sent, but not confirmed: none\n"
                                  "  refused by the reader: gain\n"
                                  "  never sent: interval, scanning, keytype, key, format, save\n"
                                  "reader 95 (0x5f): FAIL: the write stopped at gain: the reader "
                                  "answered ERROR\n"),
                 run.out);
        QVERIFY(commandsOf(reader).last().startsWith("AT+G="));

        run = f.run({"--json", "apply", path});
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> objects = run.objects();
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
        QCOMPARE(settingObject(objects, "gain"), (QJsonObject{{"address", 95},
                                                              {"setting", "gain"},
                                                              {"expected", "33"},
                                                              {"actual", "30"},
                                                              {"result", "FAIL"}}));
        QCOMPARE(settingObject(objects, "buzzer").value("result").toString(), QString("PASS"));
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
        for (const QStringList& arguments :
             {QStringList{"--json", "apply", path}, QStringList{"apply", path},
              QStringList{"verify", path}}) {
            const Run run = f.run(arguments);
            QCOMPARE(run.exitCode, 0);
            for (const QByteArray& secret : {classicKey.toLatin1(), plusKey.toLatin1(),
                                             plusKey.toLower().toLatin1(), QByteArray("A0A1A2")}) {
                QVERIFY2(!run.out.contains(secret), run.out);
                QVERIFY2(!run.err.contains(secret), run.err);
            }
            if (arguments.first() == "--json")
                QCOMPARE(
                    settingObject(run.objects(), "pluskey"),
                    (QJsonObject{{"address", 95}, {"setting", "pluskey"}, {"result", "PASS"}}));
            else
                QVERIFY(run.out.contains("PASS key\n") && run.out.contains("PASS pluskey\n"));
        }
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
        QCOMPARE(results, (QStringList{"1 PASS", "95 PASS", "247 PASS"}));
        for (sim::VirtualReader* reader : readers)
            QCOMPARE(reader->settings().gain, 44);

        // One profile's address for every reader would put them all on one address.
        const Run refused = f.run({"apply", f.profile("address=5\n", "moved.profile"), "--all"});
        QCOMPARE(refused.exitCode, 3);
    }

    void loopProvisionsReadersOneAfterAnother()
    {
        CliFixture f;
        sim::VirtualReader& first = f.bus.addReader(95);
        QVERIFY(f.start());
        RunningCli cli;
        cli.start(
            {"--port", f.port(), "--json", "apply", f.profile("address=17\ngain=35\n"), "--loop"});

        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 1, 20000);
        // The first reader is taken off the line (and would come back at its new address).
        first.setSilent(true);
        first.powerCycle();
        QTRY_COMPARE_WITH_TIMEOUT((cli.pump(), cli.err.count("waiting for a reader")), 2, 20000);
        sim::VirtualReader& second = f.bus.addReader(95);
        QVERIFY(&second != &first);
        QTRY_COMPARE_WITH_TIMEOUT(cli.verdictCount(), 2, 20000);

        cli.process.terminate();
        QCOMPARE(cli.finish(), 0);
        for (const QJsonObject& o : verdicts(Run::jsonLines(cli.out)))
            QCOMPARE(o.value("result").toString(), QString("PASS"));
        for (sim::VirtualReader* reader : {&first, &second}) {
            QCOMPARE(reader->settings().address, 17);
            QCOMPARE(reader->settings().gain, 35);
            QCOMPARE(commandsOf(*reader).count("AT+P"), 1);
        }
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
        QTRY_VERIFY_WITH_TIMEOUT(commandsOf(reader).contains("AT+T2000"), 20000);
        ::kill(pid_t(cli.process.processId()), SIGINT);
        QCOMPARE(cli.finish(), 1);
        QVERIFY2(cli.out.contains("  confirmed by the reader: led, buzzer, gain, interval\n"
                                  "  sent, but not confirmed: none\n"
                                  "  refused by the reader: none\n"
                                  "  never sent: scanning, keytype, key, format, save\n"
                                  "reader 95 (0x5f): FAIL: interrupted before scanning\n"),
                 cli.out);
        QCOMPARE(commandsOf(reader).last(), QString("AT+T2000"));
    }

    void readerThatStopsAnswering()
    {
        CliFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setCommandFault("AT+SCAN0", sim::Fault::Silent);
        QVERIFY(f.start());
        const Run run = f.run({"apply", f.profile("scanning=off\n")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.out.contains("  confirmed by the reader: led, buzzer, gain, interval\n"
                                  "  sent, but not confirmed: scanning\n"
                                  "  refused by the reader: none\n"
                                  "  never sent: keytype, key, format, save\n"),
                 run.out);
        QVERIFY(run.out.contains("FAIL: the write stopped at scanning: the reader did not answer"));
    }

    void portChosenWithoutThePortOption()
    {
        // The ports the system enumerates count along with the extra ones, as in the window.
        const int enumerated = QSerialPortInfo::availablePorts().size();
        CliFixture f;
        f.bus.addReader(95);
        QVERIFY(f.start());
        QProcessEnvironment env = CliFixture::environment();
        env.insert("ZODUVAZIRU_EXTRA_PORTS", f.port());
        Run run = CliFixture::runProgram({"identify"}, env);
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

    void usageAndPortErrors_data()
    {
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
        QTest::newRow("missing profile") << QStringList{"verify", "@none"} << 3 << "none.profile: ";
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
        for (QString& argument : arguments) {
            if (argument.startsWith('@'))
                argument = f.dir.filePath(argument.mid(1) + ".profile");
        }
        const Run run = f.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        // A usage error is found before anything reaches the line.
        if (exitCode == 3)
            QVERIFY(reader.received().empty());
    }
};

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
