/*
 * Turns a pty's termios modes into a plain baud number and two parity flags. The rate table serves
 * both directions: clientLine() looks up a number by its speed constant, and isSerialBaud() tests
 * whether a number is listed. parityNamed() stands apart and only maps words to letters.
 */
#include "sim/serialline.h"

#include <termios.h>

namespace sim {

namespace {

struct Rate
{
    speed_t speed;
    int baud;
};

// B0 has no entry, so a hung-up line reads as baud 0 in clientLine() and isSerialBaud(0) is false.
const Rate rates[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

} // namespace

std::optional<ClientLine> clientLine(int ptyFd)
{
    // On a pty master, tcgetattr reports the slave's modes, which are the ones the client set.
    termios modes{};
    if (ptyFd < 0 || tcgetattr(ptyFd, &modes) != 0)
        return std::nullopt;
    ClientLine line;
    // Only the output speed is looked up; a speed without a table entry leaves line.baud at 0.
    const speed_t speed = cfgetospeed(&modes);
    for (const Rate& rate : rates)
        if (rate.speed == speed)
            line.baud = rate.baud;
    line.oddParity = (modes.c_cflag & PARODD) != 0;
    line.stickParity = (modes.c_cflag & CMSPAR) != 0;
    return line;
}

bool isSerialBaud(int baud)
{
    for (const Rate& rate : rates)
        if (rate.baud == baud)
            return true;
    return false;
}

// The match is exact and case-sensitive: "even" gives 'E', while "Even" or an empty word gives
// nullopt.
std::optional<char> parityNamed(const std::string& word)
{
    if (word == "none")
        return 'N';
    if (word == "even")
        return 'E';
    if (word == "odd")
        return 'O';
    return std::nullopt;
}

} // namespace sim
