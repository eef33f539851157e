// DEVUVOVivude: reader commands carried through the reader's registers.

#include "config/devuvovivude.h"

#include "link/commandtunnel.h"

// Each of these calls goes straight to the tunnel object and hands its result back unchanged, so
// tunnel must point to an object before any of them.
bool DEVUVOVivude::sendCommand(int serverAddress, const QByteArray& command, QByteArray* reply)
{
    return tunnel->sendCommand(serverAddress, command, reply);
}

bool DEVUVOVivude::getPendingBufferSize(int serverAddress, int* size)
{
    return tunnel->getPendingBufferSize(serverAddress, size);
}

bool DEVUVOVivude::dropBuffers(int serverAddress)
{
    return tunnel->dropBuffers(serverAddress);
}
