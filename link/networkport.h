#pragma once

// A port named as a network address, "tcp://HOST:PORT": a Modbus TCP gateway in front of an
// RS-485 bus, reached instead of a serial port. Everywhere a serial port's name is taken, this
// form may stand; the reader's address is then the request's unit identifier.

#include <QString>

namespace NetworkPort {

constexpr char Scheme[] = "tcp://";
// The registered Modbus TCP port, when the name gives none.
constexpr int DefaultPort = 502;

struct Address
{
    QString host;
    int port = DefaultPort;
};

// Whether the name is meant as a network port (it starts with the scheme, in any case).
bool isNetwork(const QString& name);
// The host and port of a network name; false with the reason when it is not one a client can
// use (no host, a port outside 1..65535, text after the port).
bool parse(const QString& name, Address* address, QString* error = nullptr);

} // namespace NetworkPort
