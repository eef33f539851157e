#pragma once

// A virtual RS-485 line with one or more RFID readers on it, served over a pseudo-terminal
// and, as through a gateway, over Modbus TCP. The Modbus side of every reader is libmodbus, so
// the utility's own client is checked against an independent implementation of the protocol.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The kinds of request the reader's register map knows.
enum class Request
{
    CommandWrite, // function 16 into the command buffer (holding registers from 0)
    PendingRead,  // function 4, input register 0
    ReplyRead,    // function 3 (the reply buffer: holding registers from 0 or 125)
    BufferReset,  // function 6, value 0 into holding register 126
    Other,        // anything else
};

// A request that meets Silent or Exception is not carried out (the reader lost it, or failed);
// with every other fault it is carried out and only its answer suffers. As a command fault
// (see setCommandFault) ErrorReply acts on the command's reply, WrongByteCount on the reply
// reads that fetch it, and every other fault on the command write.
enum class Fault
{
    None,
    Silent,           // no answer at all
    Late,             // the right answer, but only after the late delay (see setLateDelay)
    Exception,        // exception response (code 4, server device failure)
    WrongByteCount,   // ReplyRead: byte count and data one register short; PendingRead: two
                      // registers where one was asked for; command faults: the command's
                      // reply reads, as on ReplyRead
    BadCrc,           // the right answer with a corrupted CRC
    ErrorReply,       // command faults: the command's reply is "ERROR\r\n" (the command fails)
    OversizedPending, // PendingRead: reports 600 bytes waiting
    FewerRegisters,   // PendingRead, ReplyRead: fewer registers than asked for (none for the
                      // pending size, half for a reply read), with a byte count that says so
    GarbageBefore,    // line noise (0xFF 0x00) just before the answer
    GarbageInside,    // a noise byte (0xFF) inside the answer, after its third byte
    OtherAddress,     // the answer comes from the next address up, with a valid CRC
    Echo,             // the request comes back on the line before the answer, as from an
                      // adapter that hears its own transmitter (for every request on the
                      // line, see VirtualBus::setEcho)
    LateIntoNext,     // the answer is held back until the reader hears its next request and
                      // goes out just before that request's own answer
};

// One request as the reader received it (broadcasts included).
struct Received
{
    int function = 0;
    int firstRegister = 0;
    int quantity = 0;         // registers asked for or written; 1 for a single-register write
    std::vector<uint8_t> pdu; // function code and data, as received
    std::string command;      // CommandWrite: the command text with the fill byte dropped
    bool broadcast = false;
};

// The reader's stored configuration, as its command set reports and changes it.
struct ReaderSettings
{
    int address = 95; // the connectivity record's address (takes effect after a reset)
    int stopCode = 10;
    int parityCode = 0;
    int dataBits = 8;
    int baud = 115200;
    int timeoutMs = 10;
    bool led = true;
    bool buzzer = false;
    int gain = 30;
    int intervalMs = 250;
    int scanMode = 2;
    char keyType = 'A';
    std::string classicKey = "FFFFFFFFFFFF";
    std::optional<std::string> ultralightKey; // 8 hex digits when the reader has one
    std::optional<std::string> plusKey;       // 32 hex digits when the reader has one
    std::string format = "%U";
};

// What a reader fresh from the factory answers to "ATI" (a 12-byte reply).
inline constexpr const char* factoryIdentification = "RD-485";

class VirtualReader
{
public:
    virtual ~VirtualReader() = default;

    // The address the reader answers on now (see powerCycle).
    virtual int address() const = 0;

    // Text of the "ATI" reply before the final "\r\nOK\r\n".
    virtual void setIdentification(const std::string& text) = 0;
    virtual ReaderSettings settings() const = 0;
    virtual void setSettings(const ReaderSettings& settings) = 0;

    // For `times`: the fault stays until cleared.
    static constexpr int Always = -1;

    // A fault acts on every request of its kind. A command fault acts on every command that
    // starts with the prefix (the longest matching prefix decides): ErrorReply replaces the
    // command's reply; WrongByteCount spoils the reply reads (function 3) that fetch the
    // command's reply, that is every reply read after the command's write up to the next
    // command write, as it does on Request::ReplyRead; every other fault (Silent, Late,
    // Exception, BadCrc, ...) acts on the command write itself. A fault set on the request's
    // kind takes precedence over a command fault (except ErrorReply, which adds to it).
    // With times > 0 the fault spoils only that many of the requests it meets (for
    // WrongByteCount: reply reads) and then clears itself, so a master's retry finds a sound
    // reader. Broadcasts, which get no answer, neither meet nor spend such a fault. Fault::None
    // or times 0 removes the fault.
    virtual void setFault(Request kind, Fault fault, int times = Always) = 0;
    virtual void setCommandFault(const std::string& commandPrefix, Fault fault,
                                 int times = Always) = 0;
    // How long after its request a Late answer goes out; 2500 ms unless set.
    virtual void setLateDelay(int ms) = 0;
    // A slow reader: every answer goes out ms later than it would otherwise (0: off). Like
    // real firmware, the reader handles one request at a time: requests that arrive while it
    // holds an answer back are taken up after it, in order.
    virtual void setReplyDelay(int ms) = 0;
    // A slow command: the answers to a command that starts with the prefix and to every
    // request after it up to the next command write (the pending size, reply reads, the
    // reset) go out ms later, on top of the reply delay. The longest matching prefix
    // decides; ms 0 removes the entry.
    virtual void setCommandReplyDelay(const std::string& commandPrefix, int ms) = 0;
    // Removes every fault and delay and restores the late delay. Silence (see setSilent) is a
    // state of the reader rather than a fault and stays as it is.
    virtual void clearFaults() = 0;

    // A silent reader hears and records every request but answers none and carries none out,
    // like a reader whose transceiver lost power; answers it was holding back are lost too.
    // Requests it hears meanwhile neither meet nor spend a counted fault and do not count as
    // the latest command. setSilent(false) makes it answer again; powerCycle() leaves it.
    virtual void setSilent(bool silent) = 0;
    virtual bool silent() const = 0;

    // The exact command gets these reply bytes (at most 500 are kept) instead of its normal
    // reply; the command itself is still carried out.
    virtual void setCannedReply(const std::string& command, const std::string& reply) = 0;
    virtual void clearCannedReplies() = 0;

    // The reply bytes waiting in the reader's buffer (what input register 0 counts).
    virtual std::string pendingReply() const = 0;
    // Adds text to the waiting reply bytes as the reader does on its own (a card was read),
    // for a poll to fetch.
    virtual void report(const std::string& text) = 0;

    // What the reader received, oldest first.
    virtual std::vector<Received> received() const = 0;
    // The commands among them, in order.
    virtual std::vector<std::string> commands() const = 0;
    virtual void clearRecord() = 0;

    // The line the reader is set to. With baud 0 (the default) it follows the client at any
    // rate; otherwise a client whose port is set to another rate sends it nothing but noise,
    // so the reader records and answers nothing. parity is 'N', 'E' or 'O' (default 'N'; any
    // other value counts as 'N'). A client at the right rate but with the wrong parity is
    // heard and served, but gets every answer garbled (see setGarbled), as on a real line.
    // Through a pty only odd parity shows (the pty driver drops PARENB), so 'N' and 'E' cannot
    // be told apart: a reader at either suits a client at no or even parity, a reader at 'O'
    // a client at odd parity, and neither a client at mark or space parity. The client's modes
    // are read for every request, so a client may change them between requests.
    virtual void setLineSettings(int baud, char parity) = 0;
    virtual int lineBaud() const = 0;
    virtual char lineParity() const = 0;

    // Every answer goes out garbled, as a client at the wrong parity receives it: as many
    // bytes as the answer, each with its top bit flipped, so that neither the address, the
    // function nor the CRC fits. Requests are carried out as usual. Like silence it is a state
    // of the reader: clearFaults() and powerCycle() leave it.
    virtual void setGarbled(bool garbled) = 0;
    virtual bool garbled() const = 0;

    // True after "AT+X": the reader then answers nothing more (it still records what it hears).
    virtual bool firmwareMode() const = 0;

    // Switches the reader off and on: it answers on the stored address from now on, its
    // buffers are empty and it has left the firmware mode. Settings, line settings, faults,
    // silence, garbling and the record stay.
    virtual void powerCycle() = 0;
};

// Makes the instant pty behave like a real line: each answer is held back until the
// request's and the answer's wire time, the inter-frame gaps and the processing time
// have passed.
//
// With compliantGaps, the line keeps the silence the Modbus serial line asks for: the reader
// answers no sooner than the gap after the request's last byte (1.75 ms above 19200 baud, 3.5
// characters below), and its answer reaches the client with its last byte, so the gap after the
// answer is the client's to keep. Without, every frame is followed by 3.5 characters and the
// answer is held back until the gap after it has passed too.
struct LineEmulation
{
    int baud = 0;              // 0: off
    int bitsPerCharacter = 10; // start + 8 data + parity + stop bits
    int processingUs = 0;
    bool compliantGaps = false;
};

class VirtualBus
{
public:
    VirtualBus();
    ~VirtualBus(); // stops the bus
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    // Readers may be added before or after start. Addresses 1..247 (others are clamped into
    // that range); adding an address that a reader already answers on returns that reader.
    VirtualReader& addReader(int address);
    // The reader answering on that address now, or null.
    VirtualReader* reader(int address);
    // Every reader on the line, in the order they were added.
    std::vector<VirtualReader*> readers();

    // An adapter that hears its own transmitter, as many RS-485 adapters do: every byte the
    // client sends comes straight back to it, ahead of any answer, whether or not a reader
    // answers (default off).
    void setEcho(bool echo);
    bool echo() const;

    void setLineEmulation(const LineEmulation& emulation);
    // Wire time of a frame of n bytes plus the gap after it, in microseconds (0 when off).
    int64_t frameTimeUs(int bytes) const;

    // Opens the pty and starts serving; a stopped bus can be started again (the readers keep
    // their state, the device path changes).
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const;

    // The device path of the pty's slave side, for example /dev/pts/7.
    std::string devicePath() const;
    // A listen-only adapter on the same wires: a second pseudo-terminal that hears every byte
    // of the line, both ways (the client's requests and the readers' answers, each as it goes
    // out), and whose own writes go nowhere. Bytes pass to it only while someone has it open,
    // as a real adapter hears nothing before it is plugged in. The adapter echo (setEcho and
    // the Echo fault) stays inside the client's adapter and is not heard. Asked for before
    // start(); tapPath() is empty without it.
    void setTap(bool tap);
    std::string tapPath() const;
    // The bytes listeners wrote into the tap (they go nowhere): a listen-only program's stays 0.
    uint64_t tapBytesWritten() const;

    // Publishes the device path as a symlink; removed again by stop(). Only while running;
    // an existing symlink at that path is replaced, any other file is left alone (false).
    bool publishLink(const std::string& path, std::string* error = nullptr);

    // Modbus TCP, as through a gateway in front of the same RS-485 line: every request's unit
    // identifier selects the reader at that address, and the requests from TCP and from the
    // pty are served one after another by the same readers, with the same state, faults,
    // delays and record (line settings aside: the gateway's serial side always suits the
    // readers). Unit identifier 0 is a broadcast and gets no answer. An answer that does not
    // come within the gateway's timeout, or comes corrupted (BadCrc, GarbageBefore,
    // GarbageInside, garbling), is turned into exception 0x0B (gateway target device failed to
    // respond) after the timeout; so is a request to an address without a reader, to a silent
    // reader, a Silent or LateIntoNext fault, and a Late one beyond the timeout. An answer
    // from another address (OtherAddress) goes back under that address's unit identifier.
    // Echo (the fault and setEcho) concerns the pty's adapter only. Several clients may be
    // connected at once (up to TcpGateway::maxConnections; more are closed at once).
    //
    // Listens on host (an IPv4 or IPv6 address) and port (0: a free one, see tcpPort()); only while
    // the bus runs, and stop() stops it too. False with a message when the port cannot be listened
    // on.
    bool startTcp(int port, std::string* error = nullptr, const std::string& host = "127.0.0.1");
    // Closes the listener and every connection; startTcp() with the same port listens again.
    void stopTcp();
    bool isTcpListening() const;
    // The port listened on, also when 0 was asked for; 0 when not listening.
    int tcpPort() const;
    std::string tcpHost() const;
    // Closes every TCP connection, as a gateway that drops them; the listener stays.
    void dropTcpConnections();
    // How long the gateway waits for a reader's answer before exception 0x0B (default
    // 500 ms); with reportTimeouts off it answers nothing then.
    void setGatewayTimeout(int ms, bool reportTimeouts = true);
    // The gateway accepts every connection and closes it at once, as one whose only
    // connection slot another client holds (default off).
    void setTcpClosesAtOnce(bool closes);
    // The protocol identifier of every answer a reader gave through the gateway (default 0,
    // Modbus), as a gateway that garbles its headers would send.
    void setTcpReplyProtocolId(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
