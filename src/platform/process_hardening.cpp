#include "platform/process_hardening.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace ProcessHardening {

bool disableCoreDumps()
{
    bool ok = true;
#ifdef Q_OS_UNIX
    // Both limits: with only the soft limit at 0, the process could raise it again.
    const rlimit none{0, 0};
    ok = ::setrlimit(RLIMIT_CORE, &none) == 0 && ok;
#endif
#ifdef Q_OS_LINUX
    // A core handler that pipes to a program need not honour RLIMIT_CORE; not dumpable keeps every handler out.
    ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
    return ok;
}

} // namespace ProcessHardening
