#pragma once

// The simulator's control channel: line commands that change the readers and the line while a
// master talks to them, so that a test outside the process can take the port away, silence a
// reader or spoil a reply at the moment it chooses.

#include "sim/virtualbus.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

// One line of the control channel, its words separated by blanks.
struct ControlCommand
{
    enum class Action
    {
        None,     // a blank line
        Silent,   // silent [ADDR]
        Answer,   // answer [ADDR]
        Vanish,   // vanish
        Return,   // return
        Fault,    // fault ADDR COMMAND-PREFIX NAME [TIMES]
        Clear,    // clear [ADDR]
        Line,     // line [ADDR] BAUD PARITY
        Echo,     // echo on|off
        Garble,   // garble [ADDR] on|off
        Drop,     // drop
        Swap,     // swap ADDR [IDENTIFICATION]
        Delay,    // delay [ADDR] MS
        Refuse,   // refuse on|off: the gateway closes every connection as it accepts it
        Protocol, // protocol-id N: the gateway's answers carry protocol identifier N
    };

    Action action = Action::None;
    std::optional<int> address; // none: every reader
    std::string commandPrefix;  // Fault
    Fault fault = Fault::None;  // Fault; None removes the prefix's fault
    int times = VirtualReader::Always;
    int delayMs = 0;    // Delay
    int baud = 0;       // Line; 0: any rate
    int protocolId = 0; // Protocol
    char parity = 'N';  // Line: 'N', 'E' or 'O'
    bool on = false;    // Echo, Garble, Refuse
    std::string text;   // Swap: the new reader's identification; empty: the factory's
};

// Parses one line; nullopt with a message for the user when it is not a command.
std::optional<ControlCommand> parseControlCommand(const std::string& line, std::string& error);

// What the command line set up, for the commands that go back to it.
struct ControlSetup
{
    std::string link;     // where the device is published (empty: nowhere), again on return
    int replyDelayMs = 0; // the readers' reply delay, kept by clear
    bool garbled = false; // whether the readers garble their answers, restored by clear
    int tcpPort = -1;     // the port the TCP listener takes again on return; -1: no TCP
    std::string tcpHost = "127.0.0.1";
};

// Carries the command out. False with a message when the command names a reader that is not on
// the line, the bus or its TCP listener cannot start again, or there is no TCP to drop.
bool applyControlCommand(const ControlCommand& command, VirtualBus& bus, const ControlSetup& setup,
                         std::string* error);

// The named pipe that control lines are written into. It is created by open() and removed
// again when the channel goes.
class ControlChannel
{
public:
    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Creates the pipe at path; a pipe left there by an earlier run is replaced, any other file
    // is left alone (false).
    bool open(const std::string& path, std::string* error);
    // For poll(); -1 until open.
    int fd() const { return m_fd; }
    // The whole lines that have arrived since the last call, without their line ends.
    std::vector<std::string> readLines();

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_partial; // the start of a line whose end has not arrived yet
};

} // namespace sim
