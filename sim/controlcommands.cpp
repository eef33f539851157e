/*
 * Lets another program steer the running simulator through text lines written into a named pipe.
 * ControlChannel makes the pipe and hands out complete lines without blocking,
 * parseControlCommand() turns a line into a ControlCommand or an error text, and
 * applyControlCommand() carries that out on the bus and its readers. Parsing touches no reader, so
 * a malformed line changes nothing. The address is optional in several commands; left out, the
 * command goes to all readers of the bus.
 */
#include "sim/controlcommands.h"

#include "sim/serialline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// A writer that never ends its line must not make the simulator hoard memory.
constexpr size_t maxLineLength = 64 * 1024;

// Accepts only a whole decimal number from low to high and leaves value alone otherwise. Both
// limits must fit an int, since the result is narrowed after the check.
bool integer(const std::string& text, long low, long high, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not reset it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The end check refuses trailing characters: "12x" stops at the x and is not taken as 12.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool address(const std::string& text, std::optional<int>& value, std::string& error)
{
    int parsed = 0;
    if (!integer(text, 1, 247, parsed)) {
        error = "invalid reader address '" + text + "': use 1 to 247";
        return false;
    }
    value = parsed;
    return true;
}

// An unknown name gives no value, which differs from "none": that one is a valid answer and yields
// Fault::None.
std::optional<Fault> faultNamed(const std::string& name)
{
    if (name == "wrong-count")
        return Fault::WrongByteCount;
    if (name == "silent")
        return Fault::Silent;
    if (name == "exception")
        return Fault::Exception;
    if (name == "error")
        return Fault::ErrorReply;
    if (name == "none")
        return Fault::None;
    return std::nullopt;
}

// Zero passes although it is no serial rate. A number that is in range but no known rate has
// already been stored in value when this returns false, so callers must discard the command on
// failure.
bool baudRate(const std::string& text, int& value, std::string& error)
{
    if (!integer(text, 0, INT_MAX, value) || (value != 0 && !isSerialBaud(value))) {
        error = "invalid baud rate '" + text +
                "': use 0 (any rate) or a serial port's rate such as 9600 or 115200";
        return false;
    }
    return true;
}

bool parity(const std::string& text, char& value, std::string& error)
{
    const std::optional<char> named = parityNamed(text);
    if (!named) {
        error = "unknown parity '" + text + "': use none, even or odd";
        return false;
    }
    value = *named;
    return true;
}

bool onOrOff(const std::string& text, bool& value, std::string& error)
{
    if (text != "on" && text != "off") {
        error = "invalid switch '" + text + "': use on or off";
        return false;
    }
    value = text == "on";
    return true;
}

// Always false, so that a failing caller can store the message, if one is wanted, and return in a
// single statement.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace

// On failure the result is empty and error holds a message for the user. A blank line is no
// failure: it gives a default ControlCommand and leaves error alone.
std::optional<ControlCommand> parseControlCommand(const std::string& line, std::string& error)
{
    // Splitting at white space also drops the carriage return of a line that ends in CR LF.
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);

    ControlCommand command;
    if (words.empty())
        return command;
    const std::string& verb = words[0];
    const size_t arguments = words.size() - 1;
    // Sets the error text itself, so a caller that gets true only has to return.
    const auto tooMany = [&](size_t allowed) {
        if (arguments <= allowed)
            return false;
        error = "too many words after '" + verb + "': " + line;
        return true;
    };

    if (verb == "silent" || verb == "answer" || verb == "clear") {
        command.action = verb == "silent"   ? ControlCommand::Action::Silent
                         : verb == "answer" ? ControlCommand::Action::Answer
                                            : ControlCommand::Action::Clear;
        // The order of the tests matters: words[1] exists only when there is an argument. Without
        // one the address stays unset.
        if (tooMany(1) || (arguments == 1 && !address(words[1], command.address, error)))
            return std::nullopt;
        return command;
    }
    if (verb == "vanish" || verb == "return" || verb == "drop") {
        command.action = verb == "vanish"   ? ControlCommand::Action::Vanish
                         : verb == "return" ? ControlCommand::Action::Return
                                            : ControlCommand::Action::Drop;
        if (tooMany(0))
            return std::nullopt;
        return command;
    }
    if (verb == "fault") {
        command.action = ControlCommand::Action::Fault;
        // Everything below indexes words[1] to words[3], so the count has to be checked first.
        if (arguments < 3) {
            error = "use: fault ADDR COMMAND-PREFIX wrong-count|silent|exception|error|none "
                    "[TIMES]";
            return std::nullopt;
        }
        if (tooMany(4) || !address(words[1], command.address, error))
            return std::nullopt;
        command.commandPrefix = words[2];
        const std::optional<Fault> fault = faultNamed(words[3]);
        if (!fault) {
            error = "unknown fault '" + words[3] +
                    "': use wrong-count, silent, exception, error or none";
            return std::nullopt;
        }
        command.fault = *fault;
        // Without a fourth argument command.times keeps the default it was constructed with.
        if (arguments == 4 && !integer(words[4], 1, INT_MAX, command.times)) {
            error = "invalid number of times '" + words[4] + "': use 1 or more";
            return std::nullopt;
        }
        return command;
    }
    if (verb == "line") {
        command.action = ControlCommand::Action::Line;
        if (arguments < 2 || arguments > 3) {
            error = "use: line [ADDR] BAUD none|even|odd";
            return std::nullopt;
        }
        const size_t first = arguments == 3 ? 2 : 1;
        if ((arguments == 3 && !address(words[1], command.address, error)) ||
            !baudRate(words[first], command.baud, error) ||
            !parity(words[first + 1], command.parity, error))
            return std::nullopt;
        return command;
    }
    if (verb == "delay") {
        command.action = ControlCommand::Action::Delay;
        if (arguments < 1 || arguments > 2) {
            error = "use: delay [ADDR] MS";
            return std::nullopt;
        }
        if (arguments == 2 && !address(words[1], command.address, error))
            return std::nullopt;
        // The delay is the last word in both forms: words[1] in "delay 250", words[2] in "delay 3
        // 250".
        if (!integer(words[arguments], 0, 60000, command.delayMs)) {
            error = "invalid delay '" + words[arguments] + "': use milliseconds, 0 to 60000";
            return std::nullopt;
        }
        return command;
    }
    if (verb == "refuse") {
        command.action = ControlCommand::Action::Refuse;
        if (arguments != 1) {
            error = "use: refuse on|off";
            return std::nullopt;
        }
        if (!onOrOff(words[1], command.on, error))
            return std::nullopt;
        return command;
    }
    if (verb == "protocol-id") {
        command.action = ControlCommand::Action::Protocol;
        // Digits only and at most five of them: std::stoi then cannot throw or overflow, as the
        // largest input is 99999. Signs are refused too. The limit of 65535 is tested separately
        // below.
        bool valid = arguments == 1 && !words[1].empty() && words[1].size() <= 5 &&
                     words[1].find_first_not_of("0123456789") == std::string::npos;
        if (valid)
            command.protocolId = std::stoi(words[1]);
        if (!valid || command.protocolId > 0xFFFF) {
            error = "use: protocol-id N, N from 0 (Modbus) to 65535";
            return std::nullopt;
        }
        return command;
    }
    if (verb == "echo") {
        command.action = ControlCommand::Action::Echo;
        if (arguments != 1) {
            error = "use: echo on|off";
            return std::nullopt;
        }
        if (!onOrOff(words[1], command.on, error))
            return std::nullopt;
        return command;
    }
    if (verb == "garble") {
        command.action = ControlCommand::Action::Garble;
        if (arguments < 1 || arguments > 2) {
            error = "use: garble [ADDR] on|off";
            return std::nullopt;
        }
        // As with delay, the switch is the last word and an address, if given, comes before it.
        if ((arguments == 2 && !address(words[1], command.address, error)) ||
            !onOrOff(words[arguments], command.on, error))
            return std::nullopt;
        return command;
    }
    if (verb == "swap") {
        command.action = ControlCommand::Action::Swap;
        if (arguments < 1) {
            error = "use: swap ADDR [IDENTIFICATION]";
            return std::nullopt;
        }
        if (!address(words[1], command.address, error))
            return std::nullopt;
        // The identification is the rest of the line, its own blanks as they were.
        const size_t start = line.find(words[1], line.find(verb) + verb.size()) + words[1].size();
        // The search starts just behind the address. From "swap 5  AB  1 " the text becomes "AB
        // 1": inner blanks stay, outer ones go. With nothing behind the address the text is not
        // set, and an empty text makes applyControlCommand() use factoryIdentification.
        const size_t first = line.find_first_not_of(" \t\r", start);
        if (first != std::string::npos)
            command.text = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        return command;
    }
    error = "unknown control command: " + line;
    return std::nullopt;
}

// Looks up the readers before acting, so an unknown address fails with nothing changed. The setup
// supplies the start-up values that Clear, Return and Swap go back to. error may be null.
bool applyControlCommand(const ControlCommand& command, VirtualBus& bus, const ControlSetup& setup,
                         std::string* error)
{
    std::vector<VirtualReader*> readers;
    if (command.address) {
        VirtualReader* reader = bus.reader(*command.address);
        if (!reader)
            return fail(error, "no reader at address " + std::to_string(*command.address));
        readers.push_back(reader);
    } else {
        readers = bus.readers();
    }

    switch (command.action) {
    case ControlCommand::Action::None:
        return true;
    case ControlCommand::Action::Silent:
    case ControlCommand::Action::Answer:
        for (VirtualReader* reader : readers)
            reader->setSilent(command.action == ControlCommand::Action::Silent);
        return true;
    case ControlCommand::Action::Clear:
        // Back to the reader the command line made, which may have been a slow one.
        for (VirtualReader* reader : readers) {
            reader->clearFaults();
            reader->setReplyDelay(setup.replyDelayMs);
            reader->setGarbled(setup.garbled);
            reader->setSilent(false);
        }
        return true;
    case ControlCommand::Action::Line:
        for (VirtualReader* reader : readers)
            reader->setLineSettings(command.baud, command.parity);
        return true;
    case ControlCommand::Action::Garble:
        for (VirtualReader* reader : readers)
            reader->setGarbled(command.on);
        return true;
    case ControlCommand::Action::Echo:
        bus.setEcho(command.on);
        return true;
    case ControlCommand::Action::Delay:
        for (VirtualReader* reader : readers)
            reader->setReplyDelay(command.delayMs);
        return true;
    case ControlCommand::Action::Refuse:
        bus.setTcpClosesAtOnce(command.on);
        return true;
    case ControlCommand::Action::Protocol:
        bus.setTcpReplyProtocolId(command.protocolId);
        return true;
    case ControlCommand::Action::Fault:
        for (VirtualReader* reader : readers)
            reader->setCommandFault(command.commandPrefix, command.fault, command.times);
        return true;
    case ControlCommand::Action::Vanish:
        bus.stop();
        return true;
    // Undoes Vanish. The bus has to start first; after that the link and the TCP listener are both
    // attempted, so a link that fails does not keep TCP from coming back. An empty link name or a
    // negative port skips that part.
    case ControlCommand::Action::Return: {
        if (!bus.start(error))
            return false;
        bool ok = setup.link.empty() || bus.publishLink(setup.link, error);
        std::string tcpError;
        if (setup.tcpPort >= 0 && !bus.startTcp(setup.tcpPort, &tcpError, setup.tcpHost)) {
            // When the link has failed as well, its message is already in error and is kept; the
            // result is false either way.
            if (ok)
                fail(error, tcpError);
            ok = false;
        }
        return ok;
    }
    case ControlCommand::Action::Swap:
        // The operator takes the reader off and puts a new one on at once: fresh from the
        // factory but for the address it was given, nothing waiting in its buffers, and no
        // record of what its predecessor heard.
        for (VirtualReader* reader : readers) {
            // Default settings throughout; only the address is carried over, so the new reader is
            // found where the old one was.
            ReaderSettings fresh;
            fresh.address = reader->address();
            reader->setSettings(fresh);
            reader->setIdentification(command.text.empty() ? factoryIdentification : command.text);
            reader->clearFaults();
            reader->clearCannedReplies();
            reader->setReplyDelay(setup.replyDelayMs);
            reader->setGarbled(setup.garbled);
            reader->setSilent(false);
            reader->powerCycle();
            reader->clearRecord();
        }
        return true;
    case ControlCommand::Action::Drop:
        if (!bus.isTcpListening())
            return fail(error, "no TCP listener to drop connections from (see --tcp)");
        bus.dropTcpConnections();
        return true;
    }
    return true;
}

ControlChannel::~ControlChannel()
{
    if (m_fd < 0)
        return;
    // Only the pipe this channel made: a file put there meanwhile is someone else's.
    struct stat own;
    struct stat there;
    // Device and inode number together identify a file. They are compared while the descriptor is
    // still open, because an open pipe keeps its inode number from being given to a new file.
    // lstat looks at a symbolic link itself, not at its target.
    if (fstat(m_fd, &own) == 0 && lstat(m_path.c_str(), &there) == 0 &&
        own.st_dev == there.st_dev && own.st_ino == there.st_ino)
        unlink(m_path.c_str());
    close(m_fd);
}

// Replaces a pipe left at the path by a new one, but refuses any other kind of file. The members
// are set only as the pipe is opened, so after a failure the destructor has nothing to remove and
// open() can be tried again.
bool ControlChannel::open(const std::string& path, std::string* error)
{
    if (m_fd >= 0)
        return fail(error, "the control channel is already open at " + m_path);
    if (path.empty())
        return fail(error, "the control path is empty");
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISFIFO(status.st_mode))
            return fail(error, path + " exists and is not a named pipe; it is left alone");
        if (unlink(path.c_str()) != 0)
            return fail(error, "cannot replace " + path + ": " + std::strerror(errno));
    }
    // mkfifo fails if something has appeared at the path since the check above, so it never takes
    // over a file. The mode lets only the owner read and write.
    if (mkfifo(path.c_str(), 0600) != 0)
        return fail(error, "cannot create " + path + ": " + std::strerror(errno));
    // Open for writing as well: with a writer always there, the pipe never reports an end
    // when the programs writing into it close their ends.
    m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // The reason is saved first because unlink may overwrite errno.
        const std::string why = std::strerror(errno);
        unlink(path.c_str());
        return fail(error, "cannot open " + path + ": " + why);
    }
    m_path = path;
    return true;
}

// Empties the pipe without waiting and returns the lines completed so far, without their newlines.
// An unfinished line stays in m_partial for the next call: after "silent 3\ncle" the result is
// "silent 3", and a later "ar\n" completes "clear".
std::vector<std::string> ControlChannel::readLines()
{
    std::vector<std::string> lines;
    if (m_fd < 0)
        return lines;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe ends the loop here, since a non-blocking read then fails with EAGAIN. Any
        // other read error ends it as well, and the lines received before it are still returned.
        if (n <= 0)
            break;
        m_partial.append(buffer, static_cast<size_t>(n));
    }
    size_t start = 0;
    for (size_t end; (end = m_partial.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(m_partial.substr(start, end - start));
    // Removes the returned lines in one go; start is just behind the last newline, or zero if
    // there was none.
    m_partial.erase(0, start);
    // Tested after the complete lines are taken out, so a large burst of finished commands is kept
    // and the limit applies only to the unfinished rest.
    if (m_partial.size() > maxLineLength)
        m_partial.clear();
    return lines;
}

} // namespace sim
