#pragma once

// What the client's end of the pseudo-terminal is set to, as a reader at the other end of a
// real line would notice it: the baud rate, and whether the parity is odd.

#include <optional>
#include <string>

namespace sim {

// The client's line as its termios say. The pty driver drops PARENB (and the character
// size), so even and no parity cannot be told apart; PARODD and CMSPAR do come through.
struct ClientLine
{
    int baud = 0;             // 0: a rate that has no number
    bool oddParity = false;   // PARODD: odd parity (mark parity together with stickParity)
    bool stickParity = false; // CMSPAR: mark or space parity, which no reader speaks
};

// Reads the client's modes through either end of the pty; nullopt when they cannot be read.
std::optional<ClientLine> clientLine(int ptyFd);

// True when a client can set this baud rate on a serial port (one of termios' B rates).
bool isSerialBaud(int baud);

// 'N', 'E' or 'O' for the words none, even and odd.
std::optional<char> parityNamed(const std::string& word);

} // namespace sim
