#include "util/uProcessTree.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace ProcessTree {

void Prepare(QProcess& process, bool /*hiddenWindow*/)
{
    // Its own group, so that its children can be ended with it; Ctrl+C in the terminal that
    // started the program does not reach it either.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void Adopt(QProcess& /*process*/) {}

void Kill(QProcess& process)
{
    // The id is that of a running program, which keeps its group's id from being reused.
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished();
}

} // namespace ProcessTree
