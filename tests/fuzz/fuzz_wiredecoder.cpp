// The wire view's decoder: what the client wrote and the bytes it read, in any order and cut
// anywhere, through the serial line's or the TCP connection's assembler (the first byte
// chooses), and every frame that comes out read and masked as the view shows it. No byte that
// was read may be lost or doubled, serial frames stay within the RTU limit, and the digits of a
// key command never show in its serial reading.

#include "fuzzsupport.h"
#include "link/tcpwireassembler.h"
#include "link/wireassembler.h"
#include "link/wiredecoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

struct Sink : FrameAssembler::Sink
{
    bool tcp = false;
    QList<WireFrame> frames;
    QByteArray receivedFrames; // every frame that came from the line, joined

    qint64 add(const WireFrame& frame) override
    {
        FUZZ_CHECK(!frame.bytes.isEmpty());
        FUZZ_CHECK(tcp || frame.bytes.size() <= WireDecoder::MaxFrameSize || frame.sent ||
                   frame.outcome == WireOutcome::Echo);
        FUZZ_CHECK(frame.tcp == tcp);
        FUZZ_CHECK(frame.keyMask.isEmpty() || frame.keyMask.size() == frame.bytes.size());
        FUZZ_CHECK(frame.request < frames.size());
        if (!frame.sent)
            receivedFrames += frame.bytes;
        frames.append(frame);
        show(frame);
        return frames.size() - 1;
    }

    void setOutcome(qint64 id, WireOutcome outcome, quint8) override
    {
        FUZZ_CHECK(id >= 0 && id < frames.size());
        frames[int(id)].outcome = outcome;
    }

    void show(const WireFrame& frame) const
    {
        const QByteArray request =
            frame.request >= 0 ? frames.at(int(frame.request)).bytes : QByteArray();
        const bool asRequest = frame.sent || frame.outcome == WireOutcome::Echo;
        const QString bytes = WireDecoder::spacedHex(frame.bytes, frame.keyMask);
        FUZZ_CHECK(bytes.size() == frame.bytes.size() * 3 - 1);
        FUZZ_CHECK(bytes.count(QLatin1String("**")) == frame.keyMask.count('\1'));
        if (tcp) {
            if (WireDecoder::isAdu(frame.bytes))
                WireDecoder::describeAdu(frame.bytes, asRequest, request, frame.keyMask);
            return;
        }
        const QString text = WireDecoder::describe(frame.bytes, asRequest, request, frame.keyMask);
        // A key command's digits never show in its reading.
        if (frame.sent && frame.bytes.size() >= 9 && frame.bytes.mid(7, 4) == "AT+K" &&
            frame.bytes.size() > 16) {
            const QByteArray digits = frame.bytes.mid(12, 4);
            const bool plain = !digits.contains('\0') && !digits.contains('\r') &&
                               !digits.contains('\n') && !digits.contains('\\') &&
                               !digits.contains('"');
            bool printable = true;
            for (const char c : digits)
                printable = printable && c >= 0x20 && c < 0x7F;
            if (plain && printable && frame.bytes.at(11) != '?')
                FUZZ_CHECK(!text.contains(QString::fromLatin1(digits)));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    Sink sink;
    sink.tcp = provider.ConsumeBool();
    WireAssembler serial(&sink);
    TcpWireAssembler network(&sink);
    FrameAssembler& assembler =
        sink.tcp ? static_cast<FrameAssembler&>(network) : static_cast<FrameAssembler&>(serial);
    QByteArray received;
    qint64 now = 0;
    while (provider.remaining_bytes() > 0) {
        ++now;
        switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const std::string frame =
                provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<size_t>(1, 260));
            if (!frame.empty())
                assembler.sent(QByteArray(frame.data(), int(frame.size())), now);
            break;
        }
        case 1: {
            const std::string bytes =
                provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<size_t>(1, 300));
            const QByteArray piece(bytes.data(), int(bytes.size()));
            received += piece;
            if (!piece.isEmpty())
                assembler.received(piece, now);
            break;
        }
        case 2:
            assembler.idle();
            break;
        default:
            assembler.timedOut(now, sink.tcp ? provider.ConsumeIntegralInRange<int>(-1, 3) : -1);
            break;
        }
    }
    assembler.idle();
    // Half an ADU waits for its rest until the connection is made again.
    if (sink.tcp)
        assembler.reset();
    FUZZ_CHECK(!assembler.hasWaitingBytes());
    FUZZ_CHECK(sink.receivedFrames == received);
    return 0;
}
