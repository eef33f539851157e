// The bus monitor's cutter and reading: bytes heard on a bus, in reads of any size at any time,
// with or without the line's silences. Every byte heard comes out exactly once, in order; no
// piece is longer than an RTU frame; a frame's CRC fits and a damaged frame's does not; nothing
// waits once the line is quiet; every piece is read and masked as the monitor shows it, and a
// reply names a request that came before it.

#include "fuzzsupport.h"
#include "link/busframecutter.h"
#include "link/bustraffic.h"
#include "link/wiredecoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Sink : BusTraffic::Sink
{
    qint64 frames = 0;
    QByteArray heard;

    void frame(const BusFrame& frame) override
    {
        FUZZ_CHECK(frame.id == frames);
        FUZZ_CHECK(frame.request < frame.id);
        FUZZ_CHECK(frame.keyMask.isEmpty() || frame.keyMask.size() == frame.bytes.size());
        FUZZ_CHECK(frame.firstUs <= frame.lastUs);
        ++frames;
        heard += frame.bytes;
        const QString bytes = WireDecoder::spacedHex(frame.bytes, frame.keyMask);
        FUZZ_CHECK(bytes.count(QLatin1String("**")) == frame.keyMask.count('\1'));
        BusTraffic::text(frame);
        BusTraffic::text(frame, true);
    }

    void unanswered(qint64 request) override { FUZZ_CHECK(request >= 0 && request < frames); }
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
    BusFrameCutter cutter(provider.ConsumeBool() ? 1750 : 0);
    Sink sink;
    BusTraffic traffic(&sink);
    QByteArray sent;
    qint64 us = 0;
    QVector<CutPiece> pieces;
    const auto take = [&] {
        for (const CutPiece& piece : pieces) {
            FUZZ_CHECK(!piece.bytes.isEmpty());
            FUZZ_CHECK(piece.bytes.size() <= WireDecoder::MaxFrameSize);
            if (piece.kind == CutPiece::Kind::Frame)
                FUZZ_CHECK(WireDecoder::hasValidCrc(piece.bytes));
            if (piece.kind == CutPiece::Kind::BadCrc)
                FUZZ_CHECK(!WireDecoder::hasValidCrc(piece.bytes));
            traffic.take(piece);
        }
        pieces.clear();
    };
    while (provider.remaining_bytes() > 0) {
        if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
            // A short quiet keeps the start of a frame waiting; a long one cuts everything.
            const bool keepPartial = provider.ConsumeBool();
            cutter.flush(&pieces, keepPartial);
            FUZZ_CHECK(keepPartial || !cutter.hasWaitingBytes());
        } else {
            us += provider.ConsumeIntegralInRange<int>(0, 4000);
            const std::string bytes =
                provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<size_t>(1, 300));
            const QByteArray piece(bytes.data(), int(bytes.size()));
            sent += piece;
            cutter.feed(piece, us, &pieces);
        }
        take();
    }
    cutter.flush(&pieces);
    take();
    traffic.finish();
    FUZZ_CHECK(!cutter.hasWaitingBytes());
    FUZZ_CHECK(sink.heard == sent);
    return 0;
}
