/*
 * Checks the text commands that steer a simulated bus of readers, from the typed line to its
 * effect. Table-driven tests feed single lines to the parser and compare the resulting command, or
 * the refusal message, with a row's expectation. Further tests apply parsed commands to a running
 * bus and look at the outcome twice: through the reader and bus objects, and as a Modbus client on
 * the pty or the TCP port sees it. The last tests cover the named pipe on which such lines arrive,
 * including lines split over several writers. Bus tests depend on step order, as a reply left
 * unread in one step is often the evidence for a later one.
 */
#include "modbusmaster.h"
#include "sim/controlcommands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using sim::ControlCommand;
using sim::Fault;
using Action = sim::ControlCommand::Action;

// Qt Test keeps table cells as QVariant, so both enums must be registered before addColumn and
// QFETCH use them. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(sim::Fault)
Q_DECLARE_METATYPE(sim::ControlCommand::Action)

namespace {

// Uses lstat, so a symbolic link that points to a pipe does not count as one. A missing path gives
// false as well.
bool isFifo(const QString& path)
{
    // The keyword struct is required here, because the function stat hides the type of the same
    // name.
    struct stat status;
    return lstat(path.toLocal8Bit().constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Writes the text into the pipe the way a shell's "echo ... > pipe" does, and closes it.
bool writeInto(const QString& path, const QByteArray& text)
{
    // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for
    // reading; without it a test would hang here. A false result can therefore mean that the
    // channel is not listening.
    const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure, so a caller that gets true knows the whole text is in the
    // pipe.
    const bool written = write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    // Closing leaves the pipe without a writer, the state in which a reader would normally see end
    // of file. The channel test relies on passing through it between two writes.
    close(fd);
    return written;
}

// Asks without waiting, as the poll timeout is 0. Poll also reports a hang-up or an error unasked,
// so false means that neither data nor a hang-up is pending; a main loop polling this descriptor
// would not spin.
bool readable(int fd)
{
    pollfd watched = {fd, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data is not a test
// of its own: it fills the table, and the slot with the same name without the suffix then runs
// once per row.
class tst_ControlCommands : public QObject
{
    Q_OBJECT

private slots:
    void parsesCommands_data();
    void parsesCommands();
    void parsesLineCommands_data();
    void parsesLineCommands();
    void parsesDelays();
    void refusesMalformedLines_data();
    void refusesMalformedLines();
    void commandsActOnReadersAndLine();
    void swapPutsAFreshReaderInPlace();
    void tcpListenerFollowsTheBus();
    void channelDeliversWholeLines();
    void channelLeavesOtherFilesAlone();
};

// Each row gives a line and the complete command expected from it. Fields the line does not
// mention are listed with their defaults, so a parser that sets too much fails too.
void tst_ControlCommands::parsesCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("address"); // 0: none given
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("times");
    // Expected wherever a line gives no repeat count, including commands that have nothing to
    // repeat.
    const int always = sim::VirtualReader::Always;

    // A line of white space is a valid command that does nothing, not an error; the carriage
    // return counts as white space.
    QTest::newRow("blank") << " \t\r" << Action::None << 0 << "" << Fault::None << always;
    QTest::newRow("silent all") << "silent" << Action::Silent << 0 << "" << Fault::None << always;
    // Extra blanks and a trailing carriage return are ignored. 247 is the highest address
    // accepted; 248 is among the refused lines below.
    QTest::newRow("silent one") << "  silent   247\r" << Action::Silent << 247 << "" << Fault::None
                                << always;
    QTest::newRow("answer one") << "answer 1" << Action::Answer << 1 << "" << Fault::None << always;
    QTest::newRow("answer all") << "answer" << Action::Answer << 0 << "" << Fault::None << always;
    QTest::newRow("vanish") << "vanish" << Action::Vanish << 0 << "" << Fault::None << always;
    QTest::newRow("return") << "return" << Action::Return << 0 << "" << Fault::None << always;
    QTest::newRow("drop") << "drop" << Action::Drop << 0 << "" << Fault::None << always;
    QTest::newRow("clear all") << "clear" << Action::Clear << 0 << "" << Fault::None << always;
    QTest::newRow("clear one") << "clear 95" << Action::Clear << 95 << "" << Fault::None << always;
    QTest::newRow("wrong count") << "fault 95 AT+G? wrong-count" << Action::Fault << 95 << "AT+G?"
                                 << Fault::WrongByteCount << always;
    QTest::newRow("wrong count twice") << "fault 95 AT+G? wrong-count 2" << Action::Fault << 95
                                       << "AT+G?" << Fault::WrongByteCount << 2;
    QTest::newRow("silent command")
        << "fault 7 AT+X silent 1" << Action::Fault << 7 << "AT+X" << Fault::Silent << 1;
    QTest::newRow("exception") << "fault 7 ATI exception" << Action::Fault << 7 << "ATI"
                               << Fault::Exception << always;
    // The prefix is taken literally, with its bracket and equals sign.
    QTest::newRow("error reply") << "fault 7 AT+[= error" << Action::Fault << 7
                                 << "AT+[=" << Fault::ErrorReply << always;
    // The word none still parses as a fault command, with Fault::None as its value, which sets it
    // apart from a fault name that is refused.
    QTest::newRow("removed") << "fault 7 AT+[= none" << Action::Fault << 7 << "AT+[=" << Fault::None
                             << always;
}

// QVERIFY2 leaves the function when parsing failed, so the dereferences after it see a value. The
// table's address 0 is turned into an empty optional: "silent" must yield no address at all, not
// address 0.
void tst_ControlCommands::parsesCommands()
{
    QFETCH(QString, line);
    QFETCH(Action, action);
    QFETCH(int, address);
    QFETCH(QString, prefix);
    QFETCH(Fault, fault);
    QFETCH(int, times);
    std::string error;
    const auto command = sim::parseControlCommand(line.toStdString(), error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->action, action);
    QCOMPARE(command->address, address ? std::optional<int>(address) : std::nullopt);
    QCOMPARE(QString::fromStdString(command->commandPrefix), prefix);
    QCOMPARE(command->fault, fault);
    QCOMPARE(command->times, times);
}

// Covers the commands with a rate, a parity or a switch. Rows for commands without these list the
// defaults: rate 0, parity 'N' and off.
void tst_ControlCommands::parsesLineCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("address"); // 0: none given
    QTest::addColumn<int>("baud");
    QTest::addColumn<char>("parity");
    QTest::addColumn<bool>("on");

    QTest::newRow("line all") << "line 9600 none" << Action::Line << 0 << 9600 << 'N' << false;
    // With three words after the command name stripped to its arguments, the first is the address:
    // 95, then 19200, then odd.
    QTest::newRow("line one") << "line 95 19200 odd" << Action::Line << 95 << 19200 << 'O' << false;
    // With two arguments there is no address, so the 0 is the rate. As a rate 0 is accepted, while
    // as an address it is refused.
    QTest::newRow("line any rate") << "line 0 even" << Action::Line << 0 << 0 << 'E' << false;
    QTest::newRow("fastest rate") << "line 7 4000000 none" << Action::Line << 7 << 4000000 << 'N'
                                  << false;
    QTest::newRow("echo on") << "echo on" << Action::Echo << 0 << 0 << 'N' << true;
    QTest::newRow("echo off") << "echo off" << Action::Echo << 0 << 0 << 'N' << false;
    QTest::newRow("garble all") << "garble on" << Action::Garble << 0 << 0 << 'N' << true;
    QTest::newRow("garble one off") << "garble 7 off" << Action::Garble << 7 << 0 << 'N' << false;
    QTest::newRow("refuse on") << "refuse on" << Action::Refuse << 0 << 0 << 'N' << true;
    QTest::newRow("refuse off") << "refuse off" << Action::Refuse << 0 << 0 << 'N' << false;
}

// Compares the fields that the line, echo, garble and refuse commands fill; as above, address 0 in
// a row stands for an empty optional.
void tst_ControlCommands::parsesLineCommands()
{
    QFETCH(QString, line);
    QFETCH(Action, action);
    QFETCH(int, address);
    QFETCH(int, baud);
    QFETCH(char, parity);
    QFETCH(bool, on);
    std::string error;
    const auto command = sim::parseControlCommand(line.toStdString(), error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->action, action);
    QCOMPARE(command->address, address ? std::optional<int>(address) : std::nullopt);
    QCOMPARE(command->baud, baud);
    QCOMPARE(command->parity, parity);
    QCOMPARE(command->on, on);
}

// The number of arguments decides their meaning: "delay 12 40" is address 12 and 40 ms, while
// "delay 0" is a delay of 0 ms with no address. 65535 is the largest protocol id, as the field has
// 16 bits; 65536 is refused below.
void tst_ControlCommands::parsesDelays()
{
    std::string error;
    auto command = sim::parseControlCommand("delay 12 40", error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->action, Action::Delay);
    QCOMPARE(command->address, std::optional<int>(12));
    QCOMPARE(command->delayMs, 40);
    command = sim::parseControlCommand("delay 0", error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->address, std::nullopt);
    QCOMPARE(command->delayMs, 0);
    command = sim::parseControlCommand("protocol-id 65535", error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->action, Action::Protocol);
    QCOMPARE(command->protocolId, 65535);
}

// Each row pairs a bad line with a piece of text its message must contain: the offending word,
// often in quotes, or part of the usage. This also pins down which word the parser objects to, not
// just that it refuses.
void tst_ControlCommands::refusesMalformedLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("named"); // what the message must mention
    QTest::newRow("unknown") << "louder 95"
                             << "louder";
    QTest::newRow("upper case") << "SILENT"
                                << "SILENT";
    QTest::newRow("address 0") << "silent 0"
                               << "'0'";
    QTest::newRow("address 248") << "answer 248"
                                 << "'248'";
    QTest::newRow("address not a number") << "clear 9x"
                                          << "'9x'";
    QTest::newRow("two addresses") << "silent 5 6"
                                   << "silent";
    QTest::newRow("delay not a number") << "delay 5 soon"
                                        << "'soon'";
    QTest::newRow("delay too long") << "delay 60001"
                                    << "'60001'";
    QTest::newRow("protocol id too big") << "protocol-id 65536"
                                         << "protocol-id";
    QTest::newRow("protocol id not a number") << "protocol-id -1"
                                              << "protocol-id";
    QTest::newRow("protocol id missing") << "protocol-id"
                                         << "protocol-id";
    QTest::newRow("refuse without switch") << "refuse"
                                           << "refuse";
    // Vanish, return and drop concern the whole bus, so an address after them is an error and is
    // not silently ignored.
    QTest::newRow("vanish with address") << "vanish 5"
                                         << "vanish";
    QTest::newRow("return with address") << "return 5"
                                         << "return";
    QTest::newRow("drop with address") << "drop 5"
                                       << "drop";
    QTest::newRow("fault without prefix") << "fault 95"
                                          << "COMMAND-PREFIX";
    QTest::newRow("fault without name") << "fault 95 AT+G"
                                        << "COMMAND-PREFIX";
    // The address is not optional for fault, so AT+G is read in its place and is what the message
    // quotes.
    QTest::newRow("fault without address") << "fault AT+G wrong-count 2"
                                           << "'AT+G'";
    QTest::newRow("unknown fault") << "fault 95 AT+G late"
                                   << "'late'";
    // The names typed in a command are words such as wrong-count; the enumerator's spelling is not
    // an alternative.
    QTest::newRow("kind fault name") << "fault 95 AT+G WrongByteCount"
                                     << "'WrongByteCount'";
    QTest::newRow("zero times") << "fault 95 AT+G wrong-count 0"
                                << "'0'";
    QTest::newRow("negative times") << "fault 95 AT+G wrong-count -1"
                                    << "'-1'";
    QTest::newRow("times not a number") << "fault 95 AT+G error once"
                                        << "'once'";
    QTest::newRow("words after times") << "fault 95 AT+G error 1 2"
                                       << "fault";
    QTest::newRow("line without parity") << "line 9600"
                                         << "line [ADDR]";
    QTest::newRow("line with too many words") << "line 95 9600 odd 1"
                                              << "line [ADDR]";
    QTest::newRow("line at no serial rate") << "line 95 12345 odd"
                                            << "'12345'";
    // Two arguments always mean rate and parity, so 95 is judged as a rate and refused as one,
    // although it would be a valid address.
    QTest::newRow("line address taken for a rate") << "line 95 odd"
                                                   << "'95'";
    QTest::newRow("line rate not a number") << "line fast odd"
                                            << "'fast'";
    QTest::newRow("line negative rate") << "line -9600 odd"
                                        << "'-9600'";
    QTest::newRow("line mark parity") << "line 9600 mark"
                                      << "'mark'";
    QTest::newRow("line parity as a letter") << "line 9600 O"
                                             << "'O'";
    QTest::newRow("line address 248") << "line 248 9600 odd"
                                      << "'248'";
    QTest::newRow("echo without switch") << "echo"
                                         << "echo on|off";
    QTest::newRow("echo with address") << "echo 95 on"
                                       << "echo on|off";
    QTest::newRow("echo yes") << "echo yes"
                              << "'yes'";
    QTest::newRow("garble without switch") << "garble"
                                           << "garble [ADDR]";
    QTest::newRow("garble switch as a number") << "garble 95 1"
                                               << "'1'";
    QTest::newRow("garble address 0") << "garble 0 on"
                                      << "'0'";
    QTest::newRow("swap without address") << "swap"
                                          << "swap ADDR";
    // The first word after swap must be the address, so an identification in that place is
    // reported as a bad address.
    QTest::newRow("swap identification for an address") << "swap RD-485"
                                                        << "'RD-485'";
}

// A refusal is an empty result together with a message; both are checked.
void tst_ControlCommands::refusesMalformedLines()
{
    QFETCH(QString, line);
    QFETCH(QString, named);
    std::string error;
    QVERIFY(!sim::parseControlCommand(line.toStdString(), error));
    QVERIFY2(QString::fromStdString(error).contains(named), error.c_str());
}

// Takes one bus with two readers through a whole session, each step starting from the state the
// previous one left. The reader references taken at the start are used to the end, so they must
// survive adding the second reader as well as vanish and return.
void tst_ControlCommands::commandsActOnReadersAndLine()
{
    // Returns false both for a line that does not parse and for a command that cannot be applied.
    // Only the second case can fill the caller's error; the parser's message is dropped.
    const auto run = [](const std::string& line, sim::VirtualBus& bus,
                        const sim::ControlSetup& setup, std::string* error = nullptr) {
        std::string parseError;
        const auto command = sim::parseControlCommand(line, parseError);
        return command && sim::applyControlCommand(*command, bus, setup, error);
    };
    QTemporaryDir dir;
    sim::ControlSetup setup;
    setup.link = dir.filePath("reader").toStdString();
    // Plays the part of the start-up options: clear goes back to this delay, not to zero.
    setup.replyDelayMs = 100;
    sim::VirtualBus bus;
    sim::VirtualReader& five = bus.addReader(5);
    sim::VirtualReader& ninetyFive = bus.addReader(95);
    QVERIFY(bus.start());
    QVERIFY(bus.publishLink(setup.link));

    QVERIFY(run("silent", bus, setup));
    QVERIFY(five.silent() && ninetyFive.silent());
    QVERIFY(run("answer 95", bus, setup));
    QVERIFY(five.silent() && !ninetyFive.silent());
    std::string error;
    // The line is well formed, but no reader has address 6, so applying it fails and names the
    // address.
    QVERIFY(!run("answer 6", bus, setup, &error));
    QVERIFY2(QString::fromStdString(error).contains("6"), error.c_str());

    {
        // The block ends the client's life, and so closes the port, before the bus is made to
        // vanish.
        ModbusMaster master(setup.link, 95);
        QVERIFY(run("fault 95 AT+G wrong-count", bus, setup));
        QVERIFY(master.writeCommand("AT+G?"));
        // The fault's prefix AT+G also matches AT+G?. The write succeeds and the fault shows when
        // the reply is read, where libmodbus rejects a response whose byte count does not fit.
        QVERIFY(!master.fetchReply());
        QCOMPARE(master.lastError(), int(EMBBADDATA));
        // Clearing brings back the reply delay the command line asked for.
        QVERIFY(run("clear 95", bus, setup));
        QElapsedTimer clock;
        clock.start();
        // The command is not sent again: the failed read left the 11 reply bytes in the reader.
        // This fetch does not reset the buffers either, so they are still there after vanish and
        // return below.
        QCOMPARE(master.fetchReply(), std::optional<std::string>("+G=30\r\nOK\r\n"));
        // The fetch takes two requests, one for the size and one for the six registers that hold
        // 11 bytes. Each is delayed by 100 ms; counting 90 for each leaves room for timer
        // inaccuracy.
        QVERIFY2(clock.elapsed() >= 2 * 90, qPrintable(QString::number(clock.elapsed())));
    }

    // The port goes away and comes back under a new name; the link follows it.
    QVERIFY(run("vanish", bus, setup));
    QVERIFY(!bus.isRunning());
    // The link is removed together with the port, so clients do not find a dangling name.
    QVERIFY(!QFileInfo(dir.filePath("reader")).isSymLink());
    QVERIFY(run("return", bus, setup, &error));
    QVERIFY(bus.isRunning());
    QCOMPARE(QFileInfo(dir.filePath("reader")).symLinkTarget(),
             QString::fromStdString(bus.devicePath()));
    // The readers kept their state: the silence, the reply still waiting.
    QVERIFY(five.silent());
    {
        ModbusMaster master(setup.link, 95);
        QCOMPARE(master.pendingSize(), std::optional<int>(11));
    }
    // Without an address clear reaches both readers, and it ends a silence as well.
    QVERIFY(run("clear", bus, setup));
    QVERIFY(!five.silent());

    // The readers' line, their garbling and the adapter's echo.
    QVERIFY(run("line 95 19200 odd", bus, setup));
    QCOMPARE(ninetyFive.lineBaud(), 19200);
    QCOMPARE(ninetyFive.lineParity(), 'O');
    QCOMPARE(five.lineBaud(), 0);
    // Without an address the line command sets both readers, so 95 loses the 19200 it was given
    // just before.
    QVERIFY(run("line 0 even", bus, setup));
    QCOMPARE(ninetyFive.lineBaud(), 0);
    QCOMPARE(five.lineParity(), 'E');
    QVERIFY(run("garble on", bus, setup));
    QVERIFY(five.garbled() && ninetyFive.garbled());
    QVERIFY(!run("garble 6 off", bus, setup, &error));
    QVERIFY(run("clear 95", bus, setup));
    QVERIFY(five.garbled() && !ninetyFive.garbled());
    // Back to the garbling the command line asked for, as with the reply delay.
    sim::ControlSetup garbling = setup;
    garbling.garbled = true;
    // Clear restores the start-up state, which can switch garbling on: reader 95, ungarbled a
    // moment ago, is garbled again.
    QVERIFY(run("clear", bus, garbling));
    QVERIFY(five.garbled() && ninetyFive.garbled());
    QCOMPARE(five.lineParity(), 'E'); // the line is the reader's, not a fault
    QVERIFY(run("echo on", bus, setup));
    QVERIFY(bus.echo());
    QVERIFY(run("echo off", bus, setup));
    QVERIFY(!bus.echo());

    // A returning bus whose link path has been taken meanwhile says so.
    QVERIFY(run("vanish", bus, setup));
    // Vanish has removed the link, so this creates an ordinary file at the path. Closing it leaves
    // the file in place, and return has to report the path it cannot use.
    QFile squatter(dir.filePath("reader"));
    QVERIFY(squatter.open(QIODevice::WriteOnly));
    squatter.close();
    QVERIFY(!run("return", bus, setup, &error));
    QVERIFY2(QString::fromStdString(error).contains("reader"), error.c_str());
}

// A production line's operator swaps readers faster than a poll: the one at the address is
// another reader from then on.
void tst_ControlCommands::swapPutsAFreshReaderInPlace()
{
    std::string error;
    // Blanks around the text are dropped, but the two blanks inside it are kept, since an
    // identification may contain them.
    auto command = sim::parseControlCommand(" swap 17  Gate 2  fw 3\r", error);
    QVERIFY2(command, error.c_str());
    QCOMPARE(command->action, Action::Swap);
    QCOMPARE(command->address, std::optional<int>(17));
    QCOMPARE(QString::fromStdString(command->text), QString("Gate 2  fw 3"));

    QTemporaryDir dir;
    sim::ControlSetup setup;
    setup.link = dir.filePath("reader").toStdString();
    sim::VirtualBus bus;
    sim::VirtualReader& reader = bus.addReader(17);
    sim::ReaderSettings served = reader.settings();
    served.address = 17;
    // An untouched reader answers +G=30 in the test above, so 41 shows whether the swap really
    // resets the settings.
    served.gain = 41;
    reader.setSettings(served);
    reader.setIdentification("Gate 1");
    // If this fault outlived the swap, the AT+G=33 sent further down would get an error instead of
    // OK.
    reader.setCommandFault("AT+G=", Fault::ErrorReply);
    QVERIFY(bus.start());
    QVERIFY(bus.publishLink(setup.link));
    {
        ModbusMaster master(setup.link, 17);
        // The reply is left unread on purpose, so the old reader has both a recorded command and a
        // waiting reply for the swap to discard.
        QVERIFY(master.writeCommand("AT+G?"));
    }
    QVERIFY(sim::applyControlCommand(*command, bus, setup, &error));
    // The swap renews the reader in place: the bus still has one, and the reference taken before
    // remains usable. The address is kept while the other settings return to their defaults.
    QCOMPARE(bus.readers().size(), size_t(1));
    QCOMPARE(reader.address(), 17);
    QCOMPARE(reader.settings().gain, sim::ReaderSettings().gain);
    QVERIFY(reader.commands().empty());
    QVERIFY(reader.pendingReply().empty());
    ModbusMaster master(setup.link, 17);
    // command() writes, fetches the reply and then resets the buffers, so the next command does
    // not find this one's bytes.
    QCOMPARE(master.command("ATI"), std::optional<std::string>("Gate 2  fw 3\r\nOK\r\n"));
    // No fault of the old reader's came along.
    QCOMPARE(master.command("AT+G=33"), std::optional<std::string>("OK\r\n"));

    // Without a text, the factory's identification.
    command = sim::parseControlCommand("swap 17", error);
    QVERIFY(command && command->text.empty());
    QVERIFY(sim::applyControlCommand(*command, bus, setup, &error));
    QCOMPARE(master.command("ATI"),
             std::optional<std::string>(std::string(sim::factoryIdentification) + "\r\nOK\r\n"));
    // The parse result can be dereferenced unchecked because "swap 18" is well formed; it is the
    // missing reader at 18 that makes applying it fail.
    QVERIFY(
        !sim::applyControlCommand(*sim::parseControlCommand("swap 18", error), bus, setup, &error));
}

// Follows one TCP client through drop, vanish and return. The client's calls block this thread
// until they are answered or time out, so the bus has to answer without the test's help.
void tst_ControlCommands::tcpListenerFollowsTheBus()
{
    const auto run = [](const std::string& line, sim::VirtualBus& bus,
                        const sim::ControlSetup& setup, std::string* error = nullptr) {
        std::string parseError;
        const auto command = sim::parseControlCommand(line, parseError);
        return command && sim::applyControlCommand(*command, bus, setup, error);
    };
    sim::VirtualBus bus;
    bus.addReader(95);
    QVERIFY(bus.start());
    std::string error;
    // Without a listener there is nothing to drop.
    QVERIFY(!run("drop", bus, sim::ControlSetup(), &error));
    QVERIFY2(QString::fromStdString(error).contains("TCP"), error.c_str());

    // Port 0 lets the system pick a free port. The number is read back into the setup, because
    // return must listen on the same port for clients to find it again.
    QVERIFY(bus.startTcp(0));
    sim::ControlSetup setup;
    setup.tcpPort = bus.tcpPort();
    ModbusMaster master(TcpEndpoint{"127.0.0.1", setup.tcpPort}, 95);
    // The reply stays unread as a marker. It is 12 bytes long, six of them the line ends and OK,
    // and finding 12 again after each reconnection shows that the reader kept its state.
    QVERIFY(master.writeCommand("ATI"));

    QVERIFY(run("drop", bus, setup));
    // Drop cuts the existing connection but leaves the listener, so the request fails and the
    // reconnection after it succeeds.
    QVERIFY(!master.pendingSize());
    QVERIFY(master.reconnect());
    QCOMPARE(master.pendingSize(), std::optional<int>(12));

    QVERIFY(run("vanish", bus, setup));
    QVERIFY(!bus.isTcpListening());
    // After vanish the listener is gone too, so the connection is refused.
    QVERIFY(!master.reconnect());
    QVERIFY2(run("return", bus, setup, &error), error.c_str());
    QCOMPARE(bus.tcpPort(), setup.tcpPort);
    QVERIFY(master.reconnect());
    QCOMPARE(master.pendingSize(), std::optional<int>(12));

    // A port taken meanwhile is reported; the pty comes back regardless.
    QVERIFY(run("vanish", bus, setup));
    // A second bus takes the port while the first is away. Return then fails and names the port,
    // yet the pty part is running, so a false result does not mean that nothing was restored.
    sim::VirtualBus squatter;
    QVERIFY(squatter.start());
    QVERIFY(squatter.startTcp(setup.tcpPort));
    QVERIFY(!run("return", bus, setup, &error));
    QVERIFY2(QString::fromStdString(error).contains(QString::number(setup.tcpPort)), error.c_str());
    QVERIFY(bus.isRunning());
    QVERIFY(!bus.isTcpListening());
}

// Sends text in pieces that do not match the line ends, each from a writer that opens and closes
// the pipe, and checks that only complete lines come out.
void tst_ControlCommands::channelDeliversWholeLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("control");
    // A pipe left behind by an earlier run is taken over.
    QCOMPARE(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    {
        sim::ControlChannel channel;
        std::string error;
        QVERIFY2(channel.open(path.toStdString(), &error), error.c_str());
        QVERIFY(isFifo(path));
        // Nothing is pending on a fresh channel, and reading it returns an empty list at once
        // instead of blocking.
        QVERIFY(!readable(channel.fd()));
        QVERIFY(channel.readLines().empty());

        QVERIFY(writeInto(path, "sil"));
        QVERIFY(readable(channel.fd()));
        // The three bytes are taken from the pipe but held back, as no newline has ended the line
        // yet.
        QVERIFY(channel.readLines().empty());
        // The first writer has gone; the channel neither ends nor loses the line's start.
        QVERIFY(writeInto(path, "ent 5\nvanish\nret"));
        // The held "sil" joins "ent 5" to make the first line, and "ret" is held in turn until
        // "urn" arrives.
        QCOMPARE(channel.readLines(), (std::vector<std::string>{"silent 5", "vanish"}));
        QVERIFY(!readable(channel.fd()));
        QVERIFY(writeInto(path, "urn\r\n"));
        // Only the newline is cut off. The carriage return is passed on, and the parser ignores
        // it.
        QCOMPARE(channel.readLines(), std::vector<std::string>{"return\r"});
    }
    // Leaving the block destroyed the channel, which removes the pipe, even though it existed
    // before the channel opened it.
    QVERIFY(!QFileInfo::exists(path));
}

// A path that holds something other than a pipe must be refused without harm. The block destroys
// the channel before the file is read back, so the check also covers its clean-up: a channel that
// failed to open must not delete the file.
void tst_ControlCommands::channelLeavesOtherFilesAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("control");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    {
        sim::ControlChannel channel;
        std::string error;
        QVERIFY(!channel.open(path.toStdString(), &error));
        QVERIFY2(QString::fromStdString(error).contains(path), error.c_str());
        QCOMPARE(channel.fd(), -1);
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));

    // A directory that does not exist.
    sim::ControlChannel channel;
    std::string error;
    // Here the pipe cannot be created because its directory is missing, and that must give a
    // message as well.
    QVERIFY(!channel.open(dir.filePath("none/control").toStdString(), &error));
    QVERIFY(!error.empty());
}

// Builds a main with a QCoreApplication, so no display is needed. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_ControlCommands)
#include "tst_controlcommands.moc"
