/*
 * Feeds AT command strings to sim::runCommand together with a ReaderSettings object and checks the
 * reply text and what became of the settings. No bus takes part, so the command language is tested
 * apart from Modbus. Three tests run on tables filled by their _data partners: queries must leave
 * the settings as they were, setting commands must show up in a following query, and malformed
 * ones must give ERROR and change nothing. Every row starts from default-constructed settings, so
 * the replies expected of the queries also pin down those defaults.
 */
#include "sim/readercommands.h"

#include <QtTest>

#include <tuple>

namespace {

// Copies the settings into a tuple, whose == compares them member by member. A setting left out
// here could be changed by a query or a rejected command without the comparisons below noticing,
// so a new member of ReaderSettings belongs in this list too.
auto fields(const sim::ReaderSettings& s)
{
    return std::make_tuple(s.address, s.stopCode, s.parityCode, s.dataBits, s.baud, s.timeoutMs,
                           s.led, s.buzzer, s.gain, s.intervalMs, s.scanMode, s.keyType,
                           s.classicKey, s.ultralightKey, s.plusKey, s.format);
}

// Takes the settings by reference, so a change made by one call is there for the next. The
// outcome's entersFirmwareMode is dropped here, which is why the tests that check it call
// runCommand directly.
std::string run(const std::string& command, sim::ReaderSettings& settings)
{
    return sim::runCommand(command, "RD-485", settings).reply;
}

} // namespace

class tst_ReaderCommands : public QObject
{
    Q_OBJECT

private slots:
    void queriesReportStoredSettings_data();
    void queriesReportStoredSettings();
    void settingCommandsAreStored_data();
    void settingCommandsAreStored();
    void malformedCommandsChangeNothing_data();
    void malformedCommandsChangeNothing();
    void firmwareCommand();
};

void tst_ReaderCommands::queriesReportStoredSettings_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::newRow("identification") << "ATI"
                                    << "RD-485\r\nOK\r\n";
    QTest::newRow("connectivity") << "AT+[?"
                                  << "+[=95,10,0,8,115200,10\r\nOK\r\n";
    QTest::newRow("led") << "AT+L?"
                         << "+L1\r\nOK\r\n";
    QTest::newRow("buzzer") << "AT+Z?"
                            << "+Z0\r\nOK\r\n";
    QTest::newRow("gain") << "AT+G?"
                          << "+G=30\r\nOK\r\n";
    QTest::newRow("interval") << "AT+T?"
                              << "+T250\r\nOK\r\n";
    QTest::newRow("scan") << "AT+SCAN?"
                          << "+SCAN=2\r\nOK\r\n";
    QTest::newRow("keys") << "AT+K?"
                          << "+AFFFFFFFFFFFF\r\nOK\r\n";
    QTest::newRow("format") << "AT+F?"
                            << "+F=%U\r\nOK\r\n";
    QTest::newRow("apply") << "AT+P"
                           << "OK\r\n";
}

void tst_ReaderCommands::queriesReportStoredSettings()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    sim::ReaderSettings settings;
    const sim::ReaderSettings before = settings;
    QCOMPARE(QString::fromStdString(run(command.toStdString(), settings)), reply);
    QVERIFY(fields(settings) == fields(before));
}

void tst_ReaderCommands::settingCommandsAreStored_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    QTest::newRow("connectivity") << "AT+[=17,15,1,8,19200,20"
                                  << "AT+[?"
                                  << "+[=17,15,1,8,19200,20\r\nOK\r\n";
    // The upper ends of accepted ranges: one step further, an address of 248 or a last value of
    // 65536, stands among the malformed commands.
    QTest::newRow("connectivity limits") << "AT+[=247,20,2,8,1,65535"
                                         << "AT+[?"
                                         << "+[=247,20,2,8,1,65535\r\nOK\r\n";
    QTest::newRow("led off") << "AT+L0"
                             << "AT+L?"
                             << "+L0\r\nOK\r\n";
    QTest::newRow("buzzer on") << "AT+Z1"
                               << "AT+Z?"
                               << "+Z1\r\nOK\r\n";
    QTest::newRow("gain low") << "AT+G=18"
                              << "AT+G?"
                              << "+G=18\r\nOK\r\n";
    QTest::newRow("gain high") << "AT+G=48"
                               << "AT+G?"
                               << "+G=48\r\nOK\r\n";
    QTest::newRow("interval") << "AT+T65535"
                              << "AT+T?"
                              << "+T65535\r\nOK\r\n";
    // The reply carries an equals sign but the command does not: AT+SCAN0 is accepted, while
    // AT+SCAN=2 must be refused. AT+G is the reverse, with AT+G=18 accepted and AT+G30 refused.
    QTest::newRow("scan off") << "AT+SCAN0"
                              << "AT+SCAN?"
                              << "+SCAN=0\r\nOK\r\n";
    QTest::newRow("key b, lower case stored upper") << "AT+KB0123456789ab"
                                                    << "AT+K?"
                                                    << "+B0123456789AB\r\nOK\r\n";
    // A B key takes the place of the A key in the reply, but a U or X key is listed on a line of
    // its own after it.
    QTest::newRow("ultralight key") << "AT+KU89ABCDEF"
                                    << "AT+K?"
                                    << "+AFFFFFFFFFFFF\r\n+U89ABCDEF\r\nOK\r\n";
    QTest::newRow("plus key") << "AT+KX00112233445566778899AABBCCDDEEFF"
                              << "AT+K?"
                              << "+AFFFFFFFFFFFF\r\n+X00112233445566778899AABBCCDDEEFF\r\nOK\r\n";
    QTest::newRow("format of 32") << "AT+F=" + QString(32, 'x') << "AT+F?"
                                  << "+F=" + QString(32, 'x') + "\r\nOK\r\n";
    QTest::newRow("empty format") << "AT+F="
                                  << "AT+F?"
                                  << "+F=\r\nOK\r\n";
}

void tst_ReaderCommands::settingCommandsAreStored()
{
    QFETCH(QString, command);
    QFETCH(QString, query);
    QFETCH(QString, reply);
    sim::ReaderSettings settings;
    // The same settings object goes through both calls, so the second reply proves that the value
    // was stored and not just acknowledged.
    QCOMPARE(QString::fromStdString(run(command.toStdString(), settings)), QString("OK\r\n"));
    QCOMPARE(QString::fromStdString(run(query.toStdString(), settings)), reply);
}

void tst_ReaderCommands::malformedCommandsChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    // The rows around AT+[=1,10,0,8,9600,10 break its six values one at a time.
    // AT+[=17,,15,1,8,19200 still splits into six fields, so the empty one has to be refused
    // rather than skipped. The x characters below AT+F= are part of that same string, because
    // adjacent literals are joined.
    const char* const commands[] = {
        "AT",
        "at+g?",
        "AT+Q",
        "AT+[=17,15,1,8,19200",
        "AT+[=17,15,1,8,19200,20,1",
        "AT+[=17,,15,1,8,19200",
        "AT+[=0,10,0,8,9600,10",
        "AT+[=248,10,0,8,9600,10",
        "AT+[=1,12,0,8,9600,10",
        "AT+[=1,10,3,8,9600,10",
        "AT+[=1,10,0,7,9600,10",
        "AT+[=1,10,0,8,0,10",
        "AT+[=1,10,0,8,9600,65536",
        "AT+[=1,10,0,8,96x0,10",
        "AT+[=1,10,0,8,-9600,10",
        "AT+L2",
        "AT+L",
        "AT+Z10",
        "AT+G=17",
        "AT+G=49",
        "AT+G30",
        "AT+G=",
        "AT+T=100",
        "AT+T65536",
        "AT+T",
        "AT+SCAN",
        "AT+SCAN=2",
        "AT+KA0123456789A",
        "AT+KA0123456789ABC",
        "AT+KA0123456789AG",
        "AT+KC0123456789AB",
        "AT+K",
        "AT+KU1234567",
        "AT+KX00112233445566778899AABBCCDDEEF",
        "AT+F="
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
        "AT+F=a\r\nOK",
        "AT+P1",
        "ATI?",
    };
    for (const char* command : commands)
        QTest::newRow(command) << QString::fromLatin1(command);
}

void tst_ReaderCommands::malformedCommandsChangeNothing()
{
    QFETCH(QString, command);
    sim::ReaderSettings settings;
    const sim::ReaderSettings before = settings;
    const sim::CommandOutcome outcome = sim::runCommand(command.toStdString(), "RD-485", settings);
    QCOMPARE(QString::fromStdString(outcome.reply), QString("ERROR\r\n"));
    QVERIFY(!outcome.entersFirmwareMode);
    QVERIFY(fields(settings) == fields(before));
}

void tst_ReaderCommands::firmwareCommand()
{
    sim::ReaderSettings settings;
    const sim::CommandOutcome outcome = sim::runCommand("AT+X", "RD-485", settings);
    // The command is acknowledged with OK like a setting, and the change of mode comes back as a
    // flag in the outcome for the caller to act on.
    QVERIFY(outcome.entersFirmwareMode);
    QCOMPARE(outcome.reply, std::string("OK\r\n"));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code is not compiled in and the program does not link.
QTEST_GUILESS_MAIN(tst_ReaderCommands)
#include "tst_readercommands.moc"
