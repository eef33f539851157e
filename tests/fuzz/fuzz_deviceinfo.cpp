// Any bytes a reader might send as its "ATI" identification, through the one-line description
// shown in the device choice and the main window.

#include "fuzzsupport.h"
#include "link/deviceinfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), int(size));
    const QString text = parseDevInfo(reply);

    // One line, nothing after a NUL, no blanks at either end.
    FUZZ_CHECK(!text.contains(QLatin1Char('\0')));
    FUZZ_CHECK(!text.contains(QStringLiteral("\r\n")));
    FUZZ_CHECK(text == text.trimmed());
    const int nul = reply.indexOf('\0');
    FUZZ_CHECK(text.size() <= (nul < 0 ? reply.size() : nul));

    // The choice item keeps the description whole after the address.
    const int address = size > 0 ? data[0] : 95;
    const QString item = deviceChoiceItem(address, text);
    FUZZ_CHECK(item.startsWith(QStringLiteral("0x")));
    FUZZ_CHECK(item.endsWith(QStringLiteral(": ") + text));
    return 0;
}
