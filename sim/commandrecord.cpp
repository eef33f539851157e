/*
 * Appends the commands readers have received to a text file, one escaped line per command. After
 * open(), update() may be called again and again: a count kept per reader pointer tells it which
 * commands are already written, so only the rest go out.
 */
#include "sim/commandrecord.h"

#include "sim/virtualbus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool CommandRecordFile::open(const std::string& path, std::string* error)
{
    m_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_file) {
        if (error)
            *error = "cannot write the record file '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void CommandRecordFile::update(const std::vector<const VirtualReader*>& readers)
{
    for (const VirtualReader* reader : readers) {
        const std::vector<std::string> commands = reader->commands();
        // A reader seen for the first time gets a count of zero here, and the reference lets the
        // loop below advance the stored count.
        std::size_t& written = m_written[reader];
        if (written > commands.size()) // the reader's record was cleared
            written = 0;
        for (; written < commands.size(); ++written)
            m_file << reader->address() << '\t' << escapeCommand(commands[written]) << '\n';
    }
    m_file.flush();
}

std::string escapeCommand(const std::string& command)
{
    std::string text;
    for (const char c : command) {
        // Plain char may be signed; unsigned, byte 0xE9 gives \xE9 and not a sign-extended number.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        default:
            if (byte < 0x20 || byte > 0x7E) {
                // Room for backslash, x, two digits and the terminating null.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
    }
    return text;
}

} // namespace sim
