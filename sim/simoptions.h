#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the reader simulator's command line asks for.
struct SimOptions
{
    std::vector<int> readers; // empty: one reader at 95
    std::optional<std::string> identification;
    std::string link;
    std::string record;  // empty: no record file
    std::string control; // the control channel's named pipe; empty: none
    int baud = 0;
    int processingUs = 0;
    int replyDelayMs = 0;
    int readerBaud = 0;      // the readers' baud rate; 0: any
    char readerParity = 'N'; // the readers' parity: 'N', 'E' or 'O'
    bool echo = false;       // the adapter echoes what the client sends
    bool garbled = false;    // every answer goes out garbled
    bool tap = false;        // a second pty that hears the line both ways
    int tcpPort = -1;        // the Modbus TCP port (0: any free one); -1: no TCP
    std::string tcpHost = "127.0.0.1";
    int gatewayTimeoutMs = 500; // how long the TCP side waits for a reader's answer
    bool help = false;
};

// Parses the arguments; false with a message for the user when they are not usable.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

std::string simUsage(const std::string& program);

} // namespace sim
