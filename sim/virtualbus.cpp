/*
 * Emulates a serial line on a pseudoterminal. A relay thread reads the client's bytes, cuts them
 * into request frames and delivers each to the readers it addresses; frames from the TCP gateway
 * enter through the same dispatch(), with a sink for the answer. The bus must be running before a
 * link can be published or TCP started, and stop() ends both with it. One mutex serializes the
 * control calls, a second guards the readers and line settings that the relay, the gateway and
 * callers share. An optional tap gets a copy of the traffic.
 */
#include "sim/virtualbus.h"

#include "sim/linetiming.h"
#include "sim/pseudoterminal.h"
#include "sim/readerdevice.h"
#include "sim/requestframing.h"
#include "sim/tcpgateway.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// Address 0 lies outside the range because dispatch() treats it as a broadcast. addReader() clamps
// to these bounds: 0 becomes 1 and 300 becomes 247.
constexpr int minAddress = 1;
constexpr int maxAddress = 247;
// A frame that stays incomplete this long is noise; the line starts afresh after it.
constexpr int incompleteFrameMs = 50;
// How often the relay looks whether a listener has opened the tap, whose master can only be
// watched while one has.
constexpr int tapCheckMs = 100;

bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// readlink() adds no terminating zero, so the string is built from the returned length. A path
// that cannot be read as a link gives an empty string.
std::string linkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

} // namespace

struct VirtualBus::Impl
{
    // Guards start, stop and the link; taken before `readersMutex` when both are needed.
    std::mutex controlMutex;
    // Guards the reader list and the line emulation; the relay takes it for each frame.
    mutable std::mutex readersMutex;
    std::vector<std::unique_ptr<ReaderDevice>> readers;
    LineEmulation line;

    PseudoTerminal pty;
    // Changes only with both mutexes held, so holding either one is enough to keep it steady.
    std::atomic<bool> running{false};
    std::atomic<bool> echo{false};
    // Read by start() alone: a change while the bus runs takes effect at the next start.
    bool tapWanted = false;
    PseudoTerminal tap;
    // What listeners wrote into the tap, which a listen-only adapter never does.
    std::atomic<uint64_t> tapBytesWritten{0};
    // Keeps a frame written to the tap whole against the other threads' frames.
    std::mutex tapMutex;
    // The event that ends the relay's poll(); -1 while the bus is stopped.
    int wake = -1;
    std::thread relay;
    std::string link;
    // As the last member it is destroyed first, while the readers and the mutex that its thread
    // reaches through dispatch() still exist.
    TcpGateway gateway{
        [this](const uint8_t* frame, size_t size, const std::shared_ptr<AnswerSink>& sink) {
            dispatch(frame, size, sink);
        }};

    void relayLoop();
    void dispatch(const uint8_t* frame, size_t size,
                  const std::shared_ptr<AnswerSink>& sink = nullptr);
    void removeLink();
    void toTap(const uint8_t* bytes, size_t size);
    void drainTap();
};

// Called by the relay for the client's bytes and through each reader's line listener. stop()
// closes the tap under the same mutex, so the descriptor cannot go away between the check and the
// write.
void VirtualBus::Impl::toTap(const uint8_t* bytes, size_t size)
{
    std::lock_guard<std::mutex> lock(tapMutex);
    if (!tap.isOpen() || !tap.hasListener())
        return;
    // A listener that does not read loses the bytes, as on a real line.
    if (write(tap.masterFd(), bytes, size) < 0) {
    }
}

// Left unread, these bytes would keep poll() reporting the tap as readable, and the relay would
// spin.
void VirtualBus::Impl::drainTap()
{
    // What a listener writes goes nowhere.
    uint8_t discarded[256];
    ssize_t n = 0;
    while ((n = read(tap.masterFd(), discarded, sizeof discarded)) > 0)
        tapBytesWritten += static_cast<uint64_t>(n);
}

void VirtualBus::Impl::relayLoop()
{
    // Bytes from the client are cut into request frames, and each frame is handed to the
    // readers it is addressed to (all of them for a broadcast).
    std::vector<uint8_t> pending;
    uint8_t buffer[4096];
    for (;;) {
        // The tap's master is watched only while a listener has it open: it hangs up otherwise.
        const bool listened = tap.isOpen() && tap.hasListener();
        // poll() skips a negative descriptor and clears its revents, so the tap keeps index 2
        // whether or not it is watched.
        pollfd watched[3] = {{pty.masterFd(), POLLIN, 0},
                             {wake, POLLIN, 0},
                             {listened ? tap.masterFd() : -1, POLLIN, 0}};
        // A partial frame takes precedence with 50 ms; otherwise an open tap is looked at every
        // 100 ms, and without one the relay sleeps until something happens.
        const int timeout = pending.empty() ? (tap.isOpen() ? tapCheckMs : -1) : incompleteFrameMs;
        const int ready = poll(watched, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The event is not read, so it stays signalled until the loop sees it, even if the pause
        // further down was what it interrupted.
        if (watched[1].revents & POLLIN)
            return;
        if (watched[2].revents & POLLIN)
            drainTap();
        if (!(watched[0].revents & POLLIN)) {
            // Only a full timeout discards the fragment; an event on the tap leaves it in place
            // and starts the wait again.
            if (ready == 0 && !pending.empty())
                pending.clear();
            continue;
        }
        const ssize_t n = read(pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0) {
            // The pause watches the wake event alone, so stop() still cuts it short.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                poll(watched + 1, 1, 10); // no client side: do not spin
            continue;
        }
        // The adapter's receiver hears its own transmitter: the client gets back what it sent
        // before any reader has had the request.
        if (echo && write(pty.masterFd(), buffer, static_cast<size_t>(n)) < 0) {
            // A client that does not read loses the echo, as it would the answers.
        }
        toTap(buffer, static_cast<size_t>(n));
        pending.insert(pending.end(), buffer, buffer + n);
        // One read may hold several frames or part of one. With 20 bytes pending and a length of
        // 8, the first 8 are dispatched and the other 12 examined again. A length of 0, or one
        // beyond what is pending, keeps the bytes for the next read; a negative one drops them
        // all.
        while (!pending.empty()) {
            const int length = requestFrameLength(pending.data(), pending.size());
            if (length < 0) {
                pending.clear();
                break;
            }
            if (length == 0 || static_cast<size_t>(length) > pending.size())
                break;
            dispatch(pending.data(), static_cast<size_t>(length));
            pending.erase(pending.begin(), pending.begin() + length);
        }
    }
}

// Runs on the relay's thread and on the gateway's, one frame at a time under the lock. The frame
// needs at least its address byte. The loop does not stop at the first match, and a frame that
// matches no reader is simply not delivered.
void VirtualBus::Impl::dispatch(const uint8_t* frame, size_t size,
                                const std::shared_ptr<AnswerSink>& sink)
{
    std::lock_guard<std::mutex> lock(readersMutex);
    for (const auto& reader : readers)
        if (frame[0] == 0 || frame[0] == reader->address())
            reader->deliver(frame, size, sink);
}

// Deletes the link only if it is still a symbolic link to this bus's pty, so one that has since
// been pointed elsewhere survives. It compares with the slave path, which is why stop() calls it
// before closing the pty.
void VirtualBus::Impl::removeLink()
{
    if (link.empty())
        return;
    struct stat status;
    if (lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
        linkTarget(link) == pty.slavePath())
        unlink(link.c_str());
    link.clear();
}

VirtualBus::VirtualBus() : d(std::make_unique<Impl>()) {}

VirtualBus::~VirtualBus()
{
    stop();
}

// Returns the existing reader when the clamped address is taken, so 247 and 300 give the same one.
// The list holds pointers, so the reference stays valid when the list grows.
VirtualReader& VirtualBus::addReader(int address)
{
    address = std::clamp(address, minAddress, maxAddress);
    std::lock_guard<std::mutex> lock(d->readersMutex);
    for (const auto& reader : d->readers)
        if (reader->address() == address)
            return *reader;
    d->readers.push_back(std::make_unique<ReaderDevice>(address));
    ReaderDevice& reader = *d->readers.back();
    reader.setLineEmulation(d->line);
    reader.setLineListener(
        [impl = d.get()](const uint8_t* bytes, size_t size) { impl->toTap(bytes, size); });
    // start() sets the flag under the same lock in which it starts the listed readers, so a new
    // reader is started either there or here, not twice.
    if (d->running)
        reader.startServing(d->pty.masterFd(), nullptr);
    return reader;
}

VirtualReader* VirtualBus::reader(int address)
{
    std::lock_guard<std::mutex> lock(d->readersMutex);
    for (const auto& reader : d->readers)
        if (reader->address() == address)
            return reader.get();
    return nullptr;
}

std::vector<VirtualReader*> VirtualBus::readers()
{
    std::lock_guard<std::mutex> lock(d->readersMutex);
    std::vector<VirtualReader*> list;
    for (const auto& reader : d->readers)
        list.push_back(reader.get());
    return list;
}

void VirtualBus::setEcho(bool echo)
{
    d->echo = echo;
}

bool VirtualBus::echo() const
{
    return d->echo;
}

// The settings are also kept for readers added later.
void VirtualBus::setLineEmulation(const LineEmulation& emulation)
{
    std::lock_guard<std::mutex> lock(d->readersMutex);
    d->line = emulation;
    for (const auto& reader : d->readers)
        reader->setLineEmulation(emulation);
}

int64_t VirtualBus::frameTimeUs(int bytes) const
{
    std::lock_guard<std::mutex> lock(d->readersMutex);
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return sim::frameTimeUs(d->line, bytes);
}

// Does nothing and succeeds when already running. Each failure closes what was opened before it,
// so a later call can begin afresh.
bool VirtualBus::start(std::string* error)
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    if (d->running)
        return true;
    std::string reason;
    if (!d->pty.open(&reason))
        return fail(error, reason);
    if (d->tapWanted) {
        if (!d->tap.open(&reason)) {
            d->pty.close();
            return fail(error, "tap: " + reason);
        }
        d->tap.releaseSlave();
    }
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0) {
        const std::string why = std::strerror(errno);
        d->pty.close();
        d->tap.close();
        return fail(error, "cannot create the bus's wake-up event: " + why);
    }
    {
        std::lock_guard<std::mutex> lock(d->readersMutex);
        for (const auto& reader : d->readers) {
            if (!reader->startServing(d->pty.masterFd(), &reason)) {
                for (const auto& started : d->readers)
                    started->stopServing();
                close(d->wake);
                d->wake = -1;
                d->pty.close();
                d->tap.close();
                return fail(error, reason);
            }
        }
        d->running = true;
    }
    // Started last, since the loop uses the pty, the tap and the wake event from its first round.
    d->relay = std::thread([this] { d->relayLoop(); });
    return true;
}

void VirtualBus::stop()
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    if (!d->running)
        return;
    // Goes first: once its thread is joined, no TCP request can reach the readers being stopped.
    d->gateway.stop();
    const uint64_t one = 1;
    if (write(d->wake, &one, sizeof one) < 0) {
        // Cannot fail for a fresh counter; the relay would otherwise stay blocked.
    }
    // Joined without readersMutex, which the relay may need to finish a frame; holding it here
    // would deadlock.
    d->relay.join();
    {
        std::lock_guard<std::mutex> lock(d->readersMutex);
        for (const auto& reader : d->readers)
            reader->stopServing();
        d->running = false;
    }
    close(d->wake);
    d->wake = -1;
    d->removeLink();
    d->pty.close();
    std::lock_guard<std::mutex> tapLock(d->tapMutex);
    d->tap.close();
}

void VirtualBus::setTap(bool tap)
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    d->tapWanted = tap;
}

uint64_t VirtualBus::tapBytesWritten() const
{
    return d->tapBytesWritten;
}

std::string VirtualBus::tapPath() const
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    return d->tap.slavePath();
}

bool VirtualBus::isRunning() const
{
    return d->running;
}

std::string VirtualBus::devicePath() const
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    return d->pty.slavePath();
}

// Replaces an existing symbolic link whatever it points to, but refuses any other kind of file.
bool VirtualBus::publishLink(const std::string& path, std::string* error)
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    if (!d->running)
        return fail(error, "the virtual bus is not running");
    if (path.empty())
        return fail(error, "the link path is empty");
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode))
            return fail(error, path + " exists and is not a symbolic link; it is left alone");
        if (unlink(path.c_str()) != 0)
            return fail(error, "cannot replace " + path + ": " + std::strerror(errno));
    }
    if (symlink(d->pty.slavePath().c_str(), path.c_str()) != 0)
        return fail(error, "cannot create " + path + ": " + std::strerror(errno));
    // The previous link goes only once the new one exists. With an unchanged path, removing it
    // would delete the link just made.
    if (d->link != path)
        d->removeLink();
    d->link = path;
    return true;
}

bool VirtualBus::startTcp(int port, std::string* error, const std::string& host)
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    if (!d->running)
        return fail(error, "the virtual bus is not running");
    return d->gateway.start(host, port, error);
}

void VirtualBus::stopTcp()
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    d->gateway.stop();
}

bool VirtualBus::isTcpListening() const
{
    return d->gateway.isListening();
}

int VirtualBus::tcpPort() const
{
    return d->gateway.port();
}

std::string VirtualBus::tcpHost() const
{
    return d->gateway.host();
}

// Blocks until the gateway's thread has closed the connections, or returns at once when it is not
// serving.
void VirtualBus::dropTcpConnections()
{
    d->gateway.dropConnections();
}

// A request already waiting keeps its old deadline, but the reporting choice is read after the
// wait and so applies to it too. A negative time counts as 0.
void VirtualBus::setGatewayTimeout(int ms, bool reportTimeouts)
{
    d->gateway.setTimeout(ms);
    d->gateway.setReportsTimeouts(reportTimeouts);
}

// Affects new connections only; those already open are still served.
void VirtualBus::setTcpClosesAtOnce(bool closes)
{
    d->gateway.setClosesAtOnce(closes);
}

// Only the low 16 bits are kept: 65537 is sent as 1.
void VirtualBus::setTcpReplyProtocolId(int id)
{
    d->gateway.setReplyProtocolId(id);
}

} // namespace sim
