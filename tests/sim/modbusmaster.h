#pragma once

// A libmodbus master on the virtual line (RTU on the pty) or on its gateway (TCP): the tests
// talk to the readers through an implementation that knows nothing about them.

#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a Modbus TCP master connects.
struct TcpEndpoint
{
    std::string host = "127.0.0.1";
    int port = 0;
};

class ModbusMaster
{
public:
    ModbusMaster(const std::string& device, int address, int timeoutMs = 1000, int baud = 115200,
                 char parity = 'N')
        : m_ctx(modbus_new_rtu(device.c_str(), baud, parity, 8, 1))
    {
        setUp(address, timeoutMs);
    }
    // `unit` is the unit identifier of the requests, the reader's address behind a gateway.
    ModbusMaster(const TcpEndpoint& endpoint, int unit, int timeoutMs = 1000)
        : m_ctx(modbus_new_tcp(endpoint.host.c_str(), endpoint.port))
    {
        setUp(unit, timeoutMs);
    }
    ~ModbusMaster()
    {
        if (m_ctx) {
            if (m_connected)
                modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;

    bool isConnected() const { return m_connected; }
    // Closes the connection and opens it again.
    bool reconnect()
    {
        if (m_connected)
            modbus_close(m_ctx);
        m_connected = modbus_connect(m_ctx) == 0;
        return m_connected;
    }
    modbus_t* context() const { return m_ctx; }
    void setAddress(int address) { modbus_set_slave(m_ctx, address); }
    // errno of the last failed call.
    int lastError() const { return m_error; }

    std::optional<int> pendingSize()
    {
        uint16_t value = 0;
        if (!check(modbus_read_input_registers(m_ctx, 0, 1, &value)))
            return std::nullopt;
        return value;
    }

    // The command text in registers from 0, high byte first, with a 0x00 fill byte.
    bool writeCommand(const std::string& command)
    {
        std::vector<uint16_t> registers((command.size() + 1) / 2, 0);
        for (size_t k = 0; k < command.size(); ++k)
            registers[k / 2] |= static_cast<uint8_t>(command[k]) << (k % 2 == 0 ? 8 : 0);
        return check(
            modbus_write_registers(m_ctx, 0, static_cast<int>(registers.size()), registers.data()));
    }

    std::optional<std::vector<uint16_t>> readRegisters(int first, int count)
    {
        std::vector<uint16_t> values(static_cast<size_t>(count));
        if (!check(modbus_read_registers(m_ctx, first, count, values.data())))
            return std::nullopt;
        return values;
    }

    bool resetBuffers() { return check(modbus_write_register(m_ctx, 126, 0)); }

    // The reply bytes waiting in the reader, read the way the utility reads them.
    std::optional<std::string> fetchReply()
    {
        const auto pending = pendingSize();
        if (!pending)
            return std::nullopt;
        const int size = *pending;
        const int registerCount = (size + 1) / 2;
        std::vector<uint16_t> registers;
        for (int first = 0; first < registerCount; first += 125) {
            const auto part = readRegisters(first, std::min(125, registerCount - first));
            if (!part)
                return std::nullopt;
            registers.insert(registers.end(), part->begin(), part->end());
        }
        std::string reply;
        for (int k = 0; k < size; ++k)
            reply += static_cast<char>(k % 2 == 0 ? registers[k / 2] >> 8 : registers[k / 2]);
        return reply;
    }

    std::optional<std::string> command(const std::string& text)
    {
        if (!writeCommand(text))
            return std::nullopt;
        auto reply = fetchReply();
        if (reply && !resetBuffers())
            return std::nullopt;
        return reply;
    }

private:
    void setUp(int address, int timeoutMs)
    {
        if (!m_ctx)
            return;
        modbus_set_slave(m_ctx, address);
        modbus_set_response_timeout(m_ctx, static_cast<uint32_t>(timeoutMs / 1000),
                                    static_cast<uint32_t>((timeoutMs % 1000) * 1000));
        m_connected = modbus_connect(m_ctx) == 0;
    }

    bool check(int rc)
    {
        if (rc >= 0)
            return true;
        m_error = errno;
        return false;
    }

    modbus_t* m_ctx = nullptr;
    bool m_connected = false;
    int m_error = 0;
};
