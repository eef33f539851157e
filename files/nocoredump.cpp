#include "files/nocoredump.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool NoCoreDump::keepSecretsOutOfCoreDumps()
{
    // Keys may be loaded at any moment (a read, a profile, a key typed into a field), so the
    // whole run is covered rather than the time between.
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    // A dump handler behind a pipe in core_pattern ignores the size limit; this it does not.
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}
