#include "sim/readerdevice.h"

#include "sim/linetiming.h"
#include "sim/readercommands.h"
#include "sim/serialline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int holdingRegisterCount = 250;
constexpr int inputRegisterCount = 1;
constexpr int resetRegister = 126;
constexpr size_t maxReplyBytes = 2 * holdingRegisterCount;
constexpr uint16_t oversizedPending = 600;
constexpr auto defaultLateDelay = std::chrono::milliseconds(2500);
constexpr int crcLength = 2;
constexpr int maxServerAddress = 247;

int bigEndian16(const uint8_t* data)
{
    return (data[0] << 8) | data[1];
}

// The command text of a well-formed command write (function 16 from register 0), with the
// fill byte of an odd-length command dropped; nullopt for anything else.
std::optional<std::string> commandText(const uint8_t* request, int length)
{
    if (length < 9 || request[1] != 16 || bigEndian16(request + 2) != 0)
        return std::nullopt;
    const int quantity = bigEndian16(request + 4);
    const int byteCount = request[6];
    if (quantity < 1 || quantity > MODBUS_MAX_WRITE_REGISTERS || byteCount != 2 * quantity ||
        length != 7 + byteCount + crcLength)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(request + 7), byteCount);
    if (text.back() == '\0')
        text.pop_back();
    return text;
}

Received decode(const uint8_t* request, int length)
{
    Received r;
    r.function = request[1];
    r.broadcast = request[0] == MODBUS_BROADCAST_ADDRESS;
    r.pdu.assign(request + 1, request + length - crcLength);
    if (length >= 8) {
        switch (r.function) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 15:
        case 16:
        case 23:
            r.firstRegister = bigEndian16(request + 2);
            r.quantity = bigEndian16(request + 4);
            break;
        case 5:
        case 6:
        case 22:
            r.firstRegister = bigEndian16(request + 2);
            r.quantity = 1;
            break;
        default:
            break;
        }
    }
    if (const auto text = commandText(request, length))
        r.command = *text;
    return r;
}

Request classify(const Received& r)
{
    switch (r.function) {
    case 16:
        return r.firstRegister == 0 ? Request::CommandWrite : Request::Other;
    case 4:
        return r.firstRegister == 0 ? Request::PendingRead : Request::Other;
    case 3:
        return Request::ReplyRead;
    case 6:
        return r.firstRegister == resetRegister && r.pdu.size() == 5 && r.pdu[3] == 0 &&
                       r.pdu[4] == 0
                   ? Request::BufferReset
                   : Request::Other;
    default:
        return Request::Other;
    }
}

// The entry whose key is the longest prefix of the command, or end().
template <typename Map> auto longestPrefix(Map& entries, const std::string& command)
{
    decltype(entries.begin()) best = entries.end();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (command.compare(0, entry->first.size(), entry->first) == 0 &&
            (best == entries.end() || entry->first.size() > best->first.size()))
            best = entry;
    return best;
}

// One use of a counted fault; the last one removes it.
template <typename Map> void spend(Map& faults, typename Map::iterator entry)
{
    if (entry->second.left != VirtualReader::Always && --entry->second.left == 0)
        faults.erase(entry);
}

// The command faults that spoil the command's reply reads rather than its write.
bool actsOnReplyReads(Fault fault)
{
    return fault == Fault::WrongByteCount;
}

std::chrono::milliseconds nonNegative(int ms)
{
    return std::chrono::milliseconds(std::max(ms, 0));
}

// Whether a reader at that parity understands the client, as far as a pty shows it.
bool parityFits(char parity, const ClientLine& client)
{
    if (client.stickParity)
        return false;
    return client.oddParity == (parity == 'O');
}

// What a client at the wrong parity makes of the answer. Flipping the top bit of every byte
// also spoils the CRC of any frame up to Modbus's 256 bytes, so the client can never take the
// result for a frame.
void garble(std::vector<uint8_t>& frame)
{
    for (uint8_t& byte : frame)
        byte ^= 0x80;
}

bool fail(std::string* error, const char* step)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

} // namespace

ReaderDevice::ReaderDevice(int address)
    : m_address(address), m_identification(factoryIdentification), m_lateDelay(defaultLateDelay),
      m_registers(modbus_mapping_new(0, 0, holdingRegisterCount, inputRegisterCount))
{
    m_settings.address = address;
}

ReaderDevice::~ReaderDevice()
{
    stopServing();
    modbus_mapping_free(m_registers);
}

int ReaderDevice::address() const
{
    return m_address;
}

void ReaderDevice::setIdentification(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identification = text;
}

ReaderSettings ReaderDevice::settings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

void ReaderDevice::setSettings(const ReaderSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

void ReaderDevice::setFault(Request kind, Fault fault, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault == Fault::None || times == 0)
        m_faults.erase(kind);
    else
        m_faults[kind] = {fault, times < 0 ? Always : times};
}

void ReaderDevice::setCommandFault(const std::string& commandPrefix, Fault fault, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault == Fault::None || times == 0)
        m_commandFaults.erase(commandPrefix);
    else
        m_commandFaults[commandPrefix] = {fault, times < 0 ? Always : times};
}

void ReaderDevice::setLateDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateDelay = nonNegative(ms);
}

void ReaderDevice::setReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyDelay = nonNegative(ms);
}

void ReaderDevice::setCommandReplyDelay(const std::string& commandPrefix, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ms <= 0)
        m_commandDelays.erase(commandPrefix);
    else
        m_commandDelays[commandPrefix] = std::chrono::milliseconds(ms);
}

void ReaderDevice::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_commandFaults.clear();
    m_lateDelay = defaultLateDelay;
    m_replyDelay = std::chrono::milliseconds(0);
    m_commandDelays.clear();
}

void ReaderDevice::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
    if (silent)
        m_held.clear();
}

bool ReaderDevice::silent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_silent;
}

void ReaderDevice::setCannedReply(const std::string& command, const std::string& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cannedReplies[command] = reply;
}

void ReaderDevice::clearCannedReplies()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cannedReplies.clear();
}

std::string ReaderDevice::pendingReply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reply;
}

void ReaderDevice::report(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setReply(m_reply + text);
}

std::vector<Received> ReaderDevice::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

std::vector<std::string> ReaderDevice::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> list;
    for (const Received& r : m_record)
        if (classify(r) == Request::CommandWrite && !r.command.empty())
            list.push_back(r.command);
    return list;
}

void ReaderDevice::clearRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record.clear();
}

void ReaderDevice::setLineSettings(int baud, char parity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lineBaud = std::max(baud, 0);
    m_lineParity = parity == 'E' || parity == 'O' ? parity : 'N';
}

int ReaderDevice::lineBaud() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineBaud;
}

char ReaderDevice::lineParity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineParity;
}

void ReaderDevice::setGarbled(bool garbled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_garbled = garbled;
}

bool ReaderDevice::garbled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_garbled;
}

bool ReaderDevice::firmwareMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firmwareMode;
}

void ReaderDevice::powerCycle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_address = m_settings.address;
    m_firmwareMode = false;
    m_held.clear();
    m_lastCommand.reset();
    setReply(std::string());
}

void ReaderDevice::setLineEmulation(const LineEmulation& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line = line;
}

bool ReaderDevice::startServing(int lineFd, std::string* error)
{
    stopServing();
    if (!m_registers) {
        errno = ENOMEM;
        return fail(error, "cannot create the reader's registers");
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_frames) != 0) {
        m_frames[0] = m_frames[1] = -1;
        return fail(error, "cannot create the reader's frame channel");
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        fail(error, "cannot create the reader's wake-up event");
        closeDescriptors();
        return false;
    }
    // libmodbus waits with select(), which cannot watch higher descriptors.
    if (m_frames[1] >= FD_SETSIZE) {
        errno = EMFILE;
        fail(error, "too many open descriptors for the reader's server");
        closeDescriptors();
        return false;
    }
    // The server never opens a device: it reads and answers on the frame channel.
    m_server = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    if (!m_server || modbus_set_socket(m_server, m_frames[1]) != 0) {
        fail(error, "cannot create the reader's Modbus server");
        closeDescriptors();
        return false;
    }
    m_lineFd = lineFd;
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ReaderDevice::stopServing()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) {
            // The counter cannot overflow here; the thread also sees m_stopping.
        }
        m_thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.clear();
    }
    closeDescriptors();
}

void ReaderDevice::closeDescriptors()
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_deliveries.clear();
    if (m_server) {
        // Not modbus_close(): the server's socket is closed below, with its peer.
        modbus_free(m_server);
        m_server = nullptr;
    }
    for (int& fd : m_frames) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (m_wake >= 0)
        close(m_wake);
    m_wake = -1;
    m_lineFd = -1;
}

void ReaderDevice::deliver(const uint8_t* frame, size_t size,
                           const std::shared_ptr<AnswerSink>& sink)
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (m_frames[0] < 0)
        return;
    // The line's time is counted from here: the handing over to the reader's thread and
    // libmodbus's reading are the simulator's own delays, which a reader on a real line has
    // not. A reader that has fallen behind loses the frame, as it would on a real line.
    const Clock::time_point arrival = Clock::now();
    if (send(m_frames[0], frame, size, MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
        m_deliveries.push_back({sink, arrival});
}

std::optional<ReaderDevice::Delivery> ReaderDevice::takeDelivery()
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (m_deliveries.empty())
        return std::nullopt;
    Delivery delivery = std::move(m_deliveries.front());
    m_deliveries.pop_front();
    return delivery;
}

void ReaderDevice::serve()
{
    // The waits before an answer are the line's timing: without this the kernel may end each
    // one up to 50 us late (its default timer slack), and the answer with it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A request that came while the reader was still busy with the one before is taken up
    // only once that one is done.
    Clock::time_point free = Clock::now();
    while (!m_stopping) {
        pollfd watched[2] = {{m_frames[1], POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_stopping)
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        // Every frame arrives whole and only when it is addressed to this reader (or to
        // all). Setting the server's address to the frame's own keeps libmodbus from taking
        // it for another server's request, after which it would swallow the next frame as
        // that server's answer.
        uint8_t slave = 0;
        if (recv(m_frames[1], &slave, 1, MSG_PEEK | MSG_DONTWAIT) != 1)
            continue;
        modbus_set_slave(m_server, slave);
        uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        const int length = modbus_receive(m_server, request);
        // The server reads exactly one delivered frame, whatever it makes of it.
        const std::optional<Delivery> delivery = takeDelivery();
        // A bad CRC makes the length negative: the reader ignores such a frame.
        if (length > crcLength + 1)
            handle(request, length, delivery ? std::max(delivery->arrival, free) : Clock::now(),
                   delivery ? delivery->sink : nullptr);
        free = Clock::now();
    }
}

void ReaderDevice::handle(const uint8_t* request, int length, Clock::time_point arrival,
                          const std::shared_ptr<AnswerSink>& sink)
{
    const Received received = decode(request, length);
    const Request kind = classify(received);
    // The client's modes as they are now: it may change them between requests. A gateway's
    // serial side is set up for the readers, so its requests never meet the client's line.
    const std::optional<ClientLine> client = sink ? std::nullopt : clientLine(m_lineFd);
    std::vector<uint8_t> frame;
    std::vector<uint8_t> held;
    AnswerFaults faults;
    LineEmulation line;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds lateDelay{0};
    bool garbled = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // At another rate the reader's receiver sees only noise: there is no request to
        // record or to answer.
        if (client && m_lineBaud != 0 && client->baud != m_lineBaud)
            return;
        garbled = m_garbled || (client && !parityFits(m_lineParity, *client));
        m_record.push_back(received);
        if (m_silent)
            return;
        if (kind == Request::CommandWrite)
            m_lastCommand = received.command;
        held.swap(m_held);
        if (m_firmwareMode)
            return;
        line = m_line;
        delay = extraDelay();
        lateDelay = m_lateDelay;
        faults = faultsFor(kind, received.command, received.broadcast);
        frame = answer(request, length, kind, received, faults);
        if (faults.answer == Fault::OtherAddress && frame.size() > crcLength)
            frame = readdressed(frame);
    }
    // An answer kept back goes out as soon as the reader hears the line again, so it lands
    // inside the new request, ahead of that request's own answer.
    if (!held.empty())
        sendToLine(held.data(), held.size());
    if (received.broadcast || frame.size() <= crcLength)
        return;
    // The gateway does not echo its own requests.
    if (faults.answer == Fault::Echo && !sink)
        sendToLine(request, static_cast<size_t>(length), false);

    Clock::time_point due =
        arrival + delay +
        std::chrono::microseconds(answerDelayUs(line, length, static_cast<int>(frame.size())));
    if (faults.answer == Fault::Late)
        due = std::max(due, arrival + lateDelay);
    if (!waitUntil(due))
        return;
    switch (faults.answer) {
    case Fault::BadCrc:
        frame[frame.size() - 1] ^= 0xFF;
        frame[frame.size() - 2] ^= 0xFF;
        break;
    case Fault::GarbageBefore:
        frame.insert(frame.begin(), {0xFF, 0x00});
        break;
    case Fault::GarbageInside:
        frame.insert(frame.begin() + 3, 0xFF);
        break;
    default:
        break;
    }
    // The whole answer crosses the mismatched line, noise and all.
    if (garbled)
        garble(frame);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Silenced while the answer was held back: it never leaves.
        if (m_silent)
            return;
        if (faults.answer == Fault::LateIntoNext) {
            // The gateway has stopped waiting long before: the answer is lost to it.
            if (!sink)
                m_held = frame;
            return;
        }
    }
    if (sink)
        sink->take(frame.data(), frame.size());
    else
        sendToLine(frame.data(), frame.size());
}

void ReaderDevice::setLineListener(std::function<void(const uint8_t*, size_t)> listener)
{
    m_lineListener = std::move(listener);
}

void ReaderDevice::sendToLine(const uint8_t* bytes, size_t size, bool onWire)
{
    // An echo is the client's adapter hearing itself: it never crosses the wires.
    if (onWire && m_lineListener)
        m_lineListener(bytes, size);
    // A client that does not read loses the bytes, as on a real line.
    if (write(m_lineFd, bytes, size) < 0) {
    }
}

ReaderDevice::AnswerFaults ReaderDevice::faultsFor(Request kind, const std::string& command,
                                                   bool broadcast)
{
    // A counted fault stands for a number of spoilt answers; a broadcast has none to spoil.
    const auto meets = [broadcast](const CountedFault& f) {
        return !broadcast || f.left == Always;
    };

    auto kindEntry = m_faults.find(kind);
    if (kindEntry != m_faults.end() && !meets(kindEntry->second))
        kindEntry = m_faults.end();
    // A command fault meets either the command write or the reply reads that follow it,
    // never both, so that a counted one spoils exactly the requests it was set for.
    const std::string* subject = nullptr;
    if (kind == Request::CommandWrite)
        subject = &command;
    else if (kind == Request::ReplyRead && m_lastCommand)
        subject = &*m_lastCommand;
    auto commandEntry = m_commandFaults.end();
    if (subject) {
        commandEntry = longestPrefix(m_commandFaults, *subject);
        if (commandEntry != m_commandFaults.end() &&
            (!meets(commandEntry->second) ||
             actsOnReplyReads(commandEntry->second.fault) != (kind == Request::ReplyRead)))
            commandEntry = m_commandFaults.end();
    }
    const Fault kindFault = kindEntry != m_faults.end() ? kindEntry->second.fault : Fault::None;
    const Fault commandFault =
        commandEntry != m_commandFaults.end() ? commandEntry->second.fault : Fault::None;

    AnswerFaults faults;
    faults.errorReply = kindFault == Fault::ErrorReply || commandFault == Fault::ErrorReply;
    if (kindFault != Fault::None && kindFault != Fault::ErrorReply)
        faults.answer = kindFault;
    else if (commandFault != Fault::ErrorReply)
        faults.answer = commandFault;

    // Only a fault that acts is spent: a command fault that the request's own fault
    // overrides is kept for a later command.
    if (kindEntry != m_faults.end())
        spend(m_faults, kindEntry);
    if (commandEntry != m_commandFaults.end() &&
        (commandFault == Fault::ErrorReply || kindFault == Fault::None ||
         kindFault == Fault::ErrorReply))
        spend(m_commandFaults, commandEntry);
    return faults;
}

std::chrono::milliseconds ReaderDevice::extraDelay() const
{
    std::chrono::milliseconds delay = m_replyDelay;
    if (m_lastCommand) {
        const auto entry = longestPrefix(m_commandDelays, *m_lastCommand);
        if (entry != m_commandDelays.end())
            delay += entry->second;
    }
    return delay;
}

std::vector<uint8_t> ReaderDevice::answer(const uint8_t* request, int length, Request kind,
                                          const Received& received, const AnswerFaults& faults)
{
    if (faults.answer == Fault::Silent)
        return {};
    if (faults.answer == Fault::Exception) {
        modbus_reply_exception(m_server, request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        return takeAnswer();
    }

    switch (kind) {
    case Request::CommandWrite: {
        modbus_reply(m_server, request, length, m_registers);
        std::vector<uint8_t> frame = takeAnswer();
        if (const auto text = commandText(request, length))
            runReceivedCommand(*text, faults.errorReply);
        return frame;
    }
    case Request::PendingRead: {
        if (faults.answer == Fault::FewerRegisters)
            return rawAnswer({request[0], 4, 0});
        if (faults.answer == Fault::WrongByteCount) {
            const uint16_t size = m_registers->tab_input_registers[0];
            return rawAnswer({request[0], 4, 4, static_cast<uint8_t>(size >> 8),
                              static_cast<uint8_t>(size & 0xFF), 0, 0});
        }
        if (faults.answer == Fault::OversizedPending)
            m_registers->tab_input_registers[0] = oversizedPending;
        modbus_reply(m_server, request, length, m_registers);
        m_registers->tab_input_registers[0] = static_cast<uint16_t>(m_reply.size());
        return takeAnswer();
    }
    case Request::ReplyRead: {
        const int first = received.firstRegister;
        const int quantity = received.quantity;
        const bool inRange = quantity >= 1 && quantity <= MODBUS_MAX_READ_REGISTERS &&
                             first + quantity <= holdingRegisterCount;
        int carried = quantity;
        if (faults.answer == Fault::WrongByteCount)
            carried = quantity - 1;
        else if (faults.answer == Fault::FewerRegisters)
            carried = quantity / 2;
        if (inRange && carried != quantity) {
            std::vector<uint8_t> raw = {request[0], 3, static_cast<uint8_t>(2 * carried)};
            for (int i = first; i < first + carried; ++i) {
                raw.push_back(static_cast<uint8_t>(m_registers->tab_registers[i] >> 8));
                raw.push_back(static_cast<uint8_t>(m_registers->tab_registers[i] & 0xFF));
            }
            return rawAnswer(raw);
        }
        modbus_reply(m_server, request, length, m_registers);
        return takeAnswer();
    }
    case Request::BufferReset:
        modbus_reply(m_server, request, length, m_registers);
        setReply(std::string());
        return takeAnswer();
    case Request::Other:
        break;
    }
    modbus_reply(m_server, request, length, m_registers);
    return takeAnswer();
}

std::vector<uint8_t> ReaderDevice::takeAnswer()
{
    // libmodbus wrote its answer into the frame channel; it comes out at the bus's end.
    std::vector<uint8_t> frame;
    uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const ssize_t n = recv(m_frames[0], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        frame.insert(frame.end(), buffer, buffer + n);
    }
    return frame;
}

std::vector<uint8_t> ReaderDevice::rawAnswer(const std::vector<uint8_t>& addressAndPdu)
{
    modbus_send_raw_request(m_server, addressAndPdu.data(), static_cast<int>(addressAndPdu.size()));
    return takeAnswer();
}

std::vector<uint8_t> ReaderDevice::readdressed(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> raw(frame.begin(), frame.end() - crcLength);
    raw[0] = static_cast<uint8_t>(raw[0] % maxServerAddress + 1);
    return rawAnswer(raw);
}

void ReaderDevice::runReceivedCommand(const std::string& command, bool errorReply)
{
    if (errorReply) {
        setReply("ERROR\r\n");
        return;
    }
    const CommandOutcome outcome = runCommand(command, m_identification, m_settings);
    const auto canned = m_cannedReplies.find(command);
    setReply(canned != m_cannedReplies.end() ? canned->second : outcome.reply);
    if (outcome.entersFirmwareMode)
        m_firmwareMode = true;
}

void ReaderDevice::setReply(const std::string& reply)
{
    m_reply = reply.substr(0, maxReplyBytes);
    if (!m_registers)
        return;
    std::fill(m_registers->tab_registers, m_registers->tab_registers + holdingRegisterCount, 0);
    for (size_t k = 0; k < m_reply.size(); ++k) {
        const uint16_t byte = static_cast<uint8_t>(m_reply[k]);
        m_registers->tab_registers[k / 2] |= (k % 2 == 0) ? byte << 8 : byte;
    }
    m_registers->tab_input_registers[0] = static_cast<uint16_t>(m_reply.size());
}

bool ReaderDevice::waitUntil(Clock::time_point due)
{
    // Waking from a sleep takes a thread tens of microseconds (more on a busy machine); the
    // last stretch is waited awake so that the answer leaves when the line says, not later.
    constexpr auto awake = std::chrono::microseconds(100);
    for (;;) {
        if (m_stopping)
            return false;
        const auto left = due - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        if (left <= awake) {
            sched_yield();
            continue;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left - awake).count();
        timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
        pollfd wake = {m_wake, POLLIN, 0};
        ppoll(&wake, 1, &timeout, nullptr);
    }
}

} // namespace sim
