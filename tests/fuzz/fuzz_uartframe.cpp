// Bytes arriving on the addressed UART link, in pieces of any size, through the frame splitter.
// However the line cuts the stream, the same messages must come out, and every message must be
// one that a sender could have framed.

#include "fuzzsupport.h"
#include "serial/uartframe.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

QList<UARTMessage> drain(UARTFrameSplitter& splitter)
{
    QList<UARTMessage> messages;
    UARTMessage message;
    while (splitter.takeMessage(&message))
        messages.append(message);
    return messages;
}

// What is left after draining is at most the beginning of one frame.
void checkLeftOver(const UARTFrameSplitter& splitter)
{
    FUZZ_CHECK(splitter.buffered() < UARTFrame::MaxPayload + UARTFrame::Overhead);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose where the line cuts the stream, the rest is the stream.
    FuzzedDataProvider provider(data, size);
    QList<int> pieceSizes;
    const int cuts = provider.ConsumeIntegralInRange<int>(0, 16);
    for (int i = 0; i < cuts; ++i)
        pieceSizes.append(provider.ConsumeIntegralInRange<int>(1, 300));
    const std::vector<uint8_t> rest = provider.ConsumeRemainingBytes<uint8_t>();
    const QByteArray stream(reinterpret_cast<const char*>(rest.data()), int(rest.size()));

    UARTFrameSplitter whole;
    whole.append(stream);
    const QList<UARTMessage> expected = drain(whole);
    checkLeftOver(whole);

    UARTFrameSplitter pieces;
    QList<UARTMessage> received;
    int offset = 0;
    for (int i = 0; offset < stream.size(); ++i) {
        const int length = pieceSizes.isEmpty() ? 1 : pieceSizes.at(i % pieceSizes.size());
        pieces.append(stream.mid(offset, length));
        offset += length;
        received += drain(pieces);
        checkLeftOver(pieces);
    }
    FUZZ_CHECK(received == expected);
    FUZZ_CHECK(pieces.buffered() == whole.buffered());

    // Each message framed again is received as itself.
    QByteArray reframed;
    for (const UARTMessage& message : expected) {
        FUZZ_CHECK(message.second.size() <= UARTFrame::MaxPayload);
        reframed += UARTFrame::build(message.first, message.second);
    }
    UARTFrameSplitter again;
    again.append(reframed);
    FUZZ_CHECK(drain(again) == expected);
    FUZZ_CHECK(again.buffered() == 0);
    return 0;
}
