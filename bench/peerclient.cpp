/*
 * Sends commands to one reader through blocking libmodbus calls, one step at a time.
 * runPeerSequence opens the connection and resets the buffers; sendCommand then writes a command,
 * asks how many bytes are pending and has readReply fetch them. The first failure ends the
 * sequence, and its reason goes into the caller's error string if one was given.
 */
#include "bench/peerclient.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace bench {

namespace {

constexpr int pendingRegister = 0;
constexpr int resetRegister = 126;
constexpr int registersPerRead = 125;
constexpr int secondReadRegister = 125;
// 500 bytes: two reads of 125 registers with two bytes each, which is also what the array in
// readReply holds.
constexpr int maxPendingBytes = 2 * 2 * registersPerRead;
constexpr int replyWaitSeconds = 2;

struct ContextDeleter
{
    void operator()(modbus_t* context) const
    {
        modbus_close(context);
        modbus_free(context);
    }
};
using Context = std::unique_ptr<modbus_t, ContextDeleter>;

bool fail(std::string* error, const std::string& what)
{
    // errno must still be that of the failed libmodbus call, so nothing that may change it belongs
    // between the two.
    if (error)
        *error = what + ": " + modbus_strerror(errno);
    return false;
}

// Two characters a register, the first in the high byte; an odd length gets a 0x00 fill.
std::vector<uint16_t> commandRegisters(const std::string& command)
{
    std::vector<uint16_t> registers;
    for (size_t i = 0; i < command.size(); i += 2) {
        // The cast to uint8_t keeps a character above 0x7F from being sign-extended over the other
        // byte. "ABC" gives 0x4142 and 0x4300.
        const auto high = static_cast<uint8_t>(command[i]);
        const auto low = i + 1 < command.size() ? static_cast<uint8_t>(command[i + 1]) : 0;
        registers.push_back(static_cast<uint16_t>(high << 8 | low));
    }
    return registers;
}

bool resetBuffers(modbus_t* context, std::string* error)
{
    return modbus_write_register(context, resetRegister, 0) == 1 || fail(error, "buffer reset");
}

bool readReply(modbus_t* context, int pendingBytes, std::string* error)
{
    uint16_t registers[2 * registersPerRead];
    const int count = (pendingBytes + 1) / 2;
    if (count == 0)
        return true;
    // Modbus allows 125 registers in one read, so a longer reply takes a second: 301 bytes are 151
    // registers, 125 from register 0 and 26 from register 125.
    const int first = std::min(count, registersPerRead);
    if (modbus_read_registers(context, 0, first, registers) != first)
        return fail(error, "reply read");
    const int rest = count - first;
    if (rest > 0 &&
        modbus_read_registers(context, secondReadRegister, rest, registers + first) != rest)
        return fail(error, "second reply read");
    return true;
}

bool sendCommand(modbus_t* context, const std::string& command, std::string* error)
{
    const std::vector<uint16_t> registers = commandRegisters(command);
    const int quantity = static_cast<int>(registers.size());
    if (modbus_write_registers(context, 0, quantity, registers.data()) != quantity)
        return fail(error, "command write " + command);
    uint16_t pending = 0;
    if (modbus_read_input_registers(context, pendingRegister, 1, &pending) != 1)
        return fail(error, "pending size after " + command);
    // Has to come before readReply, whose array has a fixed size. The read itself succeeded, so
    // errno has no reason to offer and the message is built without fail().
    if (pending > maxPendingBytes) {
        if (error)
            *error = "the reader reports " + std::to_string(pending) + " bytes after " + command;
        return false;
    }
    return readReply(context, pending, error);
}

} // namespace

bool runPeerSequence(const PeerSettings& settings, const std::vector<std::string>& commands,
                     std::string* error)
{
    modbus_t* raw = modbus_new_rtu(settings.device.c_str(), settings.baud, 'N', 8, 1);
    if (!raw)
        return fail(error, "cannot create the RTU context");
    Context context(raw);
    if (modbus_set_slave(raw, settings.address) != 0)
        return fail(error, "address " + std::to_string(settings.address));
    modbus_set_response_timeout(raw, replyWaitSeconds, 0);
    if (modbus_connect(raw) != 0)
        return fail(error, "cannot open " + settings.device);

    if (!resetBuffers(raw, error))
        return false;
    for (const std::string& command : commands)
        if (!sendCommand(raw, command, error) || !resetBuffers(raw, error))
            return false;
    return true;
}

} // namespace bench
