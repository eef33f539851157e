#pragma once

#include "sim/virtualbus.h"

#include <modbus.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

// Where the answer to a request goes when the request did not come from the line but from a
// gateway in front of it (see TcpGateway). The reader hands over the answer's bytes as they
// would go out on the line, with every fault applied; take() may be called from any thread
// and long after the gateway stopped waiting.
class AnswerSink
{
public:
    virtual ~AnswerSink() = default;
    virtual void take(const uint8_t* bytes, size_t size) = 0;
};

// One reader on the line: a libmodbus RTU server in a thread of its own, fed whole request
// frames by the bus and writing its answers straight to the line.
class ReaderDevice final : public VirtualReader
{
public:
    explicit ReaderDevice(int address);
    ~ReaderDevice() override;
    ReaderDevice(const ReaderDevice&) = delete;
    ReaderDevice& operator=(const ReaderDevice&) = delete;

    int address() const override;
    void setIdentification(const std::string& text) override;
    ReaderSettings settings() const override;
    void setSettings(const ReaderSettings& settings) override;
    void setFault(Request kind, Fault fault, int times = Always) override;
    void setCommandFault(const std::string& commandPrefix, Fault fault,
                         int times = Always) override;
    void setLateDelay(int ms) override;
    void setReplyDelay(int ms) override;
    void setCommandReplyDelay(const std::string& commandPrefix, int ms) override;
    void clearFaults() override;
    void setSilent(bool silent) override;
    bool silent() const override;
    void setCannedReply(const std::string& command, const std::string& reply) override;
    void clearCannedReplies() override;
    std::string pendingReply() const override;
    void report(const std::string& text) override;
    std::vector<Received> received() const override;
    std::vector<std::string> commands() const override;
    void clearRecord() override;
    void setLineSettings(int baud, char parity) override;
    int lineBaud() const override;
    char lineParity() const override;
    void setGarbled(bool garbled) override;
    bool garbled() const override;
    bool firmwareMode() const override;
    void powerCycle() override;

    void setLineEmulation(const LineEmulation& line);
    // Called with every answer byte the reader puts on the line (set before serving).
    void setLineListener(std::function<void(const uint8_t*, size_t)> listener);

    // Serves requests until stopServing(); answers go to lineFd, which must stay open
    // until then.
    bool startServing(int lineFd, std::string* error);
    void stopServing();

    // Hands one whole request frame to the reader (any thread). Without a sink the frame came
    // from the line and the answer goes back to it; with one, the answer goes to the sink.
    // Frames from either source are handled one after another, in the order they arrive.
    void deliver(const uint8_t* frame, size_t size,
                 const std::shared_ptr<AnswerSink>& sink = nullptr);

private:
    using Clock = std::chrono::steady_clock;

    struct AnswerFaults
    {
        Fault answer = Fault::None;
        bool errorReply = false;
    };

    struct CountedFault
    {
        Fault fault = Fault::None;
        int left = Always; // requests it still spoils; Always: no limit
    };

    // A frame in the channel: where its answer goes (null: the line) and when the bus handed
    // it over, the moment its last byte reached the reader.
    struct Delivery
    {
        std::shared_ptr<AnswerSink> sink;
        Clock::time_point arrival;
    };

    void serve();
    std::optional<Delivery> takeDelivery();
    void handle(const uint8_t* request, int length, Clock::time_point arrival,
                const std::shared_ptr<AnswerSink>& sink);
    AnswerFaults faultsFor(Request kind, const std::string& command, bool broadcast);
    std::chrono::milliseconds extraDelay() const;
    std::vector<uint8_t> answer(const uint8_t* request, int length, Request kind,
                                const Received& received, const AnswerFaults& faults);
    std::vector<uint8_t> takeAnswer();
    std::vector<uint8_t> rawAnswer(const std::vector<uint8_t>& addressAndPdu);
    std::vector<uint8_t> readdressed(const std::vector<uint8_t>& frame);
    void sendToLine(const uint8_t* bytes, size_t size, bool onWire = true);
    void runReceivedCommand(const std::string& command, bool errorReply);
    void setReply(const std::string& reply);
    bool waitUntil(Clock::time_point due);
    void closeDescriptors();

    mutable std::mutex m_mutex;
    std::atomic<int> m_address;
    std::string m_identification;
    ReaderSettings m_settings;
    std::map<Request, CountedFault> m_faults;
    std::map<std::string, CountedFault> m_commandFaults;
    std::chrono::milliseconds m_lateDelay;
    std::chrono::milliseconds m_replyDelay{0};
    std::map<std::string, std::chrono::milliseconds> m_commandDelays;
    // The latest command written: the requests up to the next one are its follow-up.
    std::optional<std::string> m_lastCommand;
    std::map<std::string, std::string> m_cannedReplies;
    std::vector<Received> m_record;
    std::string m_reply;
    std::vector<uint8_t> m_held; // an answer kept back until the next request (LateIntoNext)
    bool m_firmwareMode = false;
    bool m_silent = false;
    int m_lineBaud = 0; // 0: any
    char m_lineParity = 'N';
    bool m_garbled = false;
    LineEmulation m_line;
    modbus_mapping_t* m_registers = nullptr;

    // Serving: the bus writes frames into m_frames[0], the server reads m_frames[1]; its
    // answers come back out of m_frames[0] before they go to the line.
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    modbus_t* m_server = nullptr;
    int m_frames[2] = {-1, -1};
    int m_wake = -1;
    int m_lineFd = -1;
    std::function<void(const uint8_t*, size_t)> m_lineListener;
    // Every frame in the channel, in order; guarded by m_channelMutex, which also keeps a frame
    // and its delivery together.
    std::mutex m_channelMutex;
    std::deque<Delivery> m_deliveries;
};

} // namespace sim
