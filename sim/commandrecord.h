#pragma once

#include <cstddef>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sim {

class VirtualReader;

// Copies the commands that the readers receive into a text file while the simulator runs, so
// that a test outside the process can see what a master sent and in which order. One line per
// command: the reader's address, a tab, and the command text with control characters, bytes
// above 126 and the backslash written as C escapes.
class CommandRecordFile
{
public:
    // Creates or empties the file.
    bool open(const std::string& path, std::string* error);
    // Appends the commands received since the last call, reader by reader, and flushes.
    void update(const std::vector<const VirtualReader*>& readers);

private:
    std::ofstream m_file;
    std::map<const VirtualReader*, std::size_t> m_written;
};

// The command text as it appears in the record file.
std::string escapeCommand(const std::string& command);

} // namespace sim
