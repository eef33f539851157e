/*
 * Opens a pseudo-terminal pair, makes it raw and holds both descriptors until close(). A step that
 * fails closes whatever was opened before it, so a failed open() leaves no descriptor and an empty
 * path.
 */
#include "sim/pseudoterminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

bool fail(std::string* error, const char* step)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(std::string* error)
{
    close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail(error, "cannot create a pseudo-terminal");
    char name[128];
    // The flags are set after creation, and the slave can only be opened once grantpt() and
    // unlockpt() have succeeded.
    if (fcntl(m_master, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0 ||
        grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0) {
        // The message is built before close(), whose own calls may overwrite errno.
        fail(error, "cannot set up the pseudo-terminal");
        close();
        return false;
    }
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        fail(error, "cannot open the pseudo-terminal's device");
        close();
        return false;
    }
    // Until a client sets its own modes the line must carry bytes unchanged (no echo, no
    // line editing, no CR/LF translation).
    termios modes{};
    if (tcgetattr(m_slave, &modes) != 0) {
        fail(error, "cannot read the pseudo-terminal's modes");
        close();
        return false;
    }
    cfmakeraw(&modes);
    cfsetspeed(&modes, B115200);
    if (tcsetattr(m_slave, TCSANOW, &modes) != 0) {
        fail(error, "cannot set the pseudo-terminal to raw mode");
        close();
        return false;
    }
    m_slavePath = name;
    return true;
}

void PseudoTerminal::releaseSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    // Forgetting the number keeps a later close() from closing an unrelated descriptor that has
    // reused it.
    m_slave = -1;
}

bool PseudoTerminal::hasListener() const
{
    if (m_master < 0)
        return false;
    // poll() reports POLLHUP without being asked, and the zero timeout makes this a mere look.
    // While m_slave is still held there is no hang-up, so the answer means something only after
    // releaseSlave().
    pollfd watched = {m_master, POLLOUT, 0};
    return poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

void PseudoTerminal::close()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
    m_slavePath.clear();
}

} // namespace sim
