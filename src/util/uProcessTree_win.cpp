/*
 * Keeps a started program and its children in one Windows job object, so that they can be ended
 * together. Prepare has the program created suspended, Adopt puts it in a job and only then lets
 * its threads run, and Kill terminates the job before the process itself. The job's handle passes
 * from Adopt to Kill as a property of the QProcess object. A program started after Prepare stands
 * still until Adopt has run.
 */
#include "util/uProcessTree.h"

#include <QProcess>
#include <QVariant>

#include <windows.h>

#include <tlhelp32.h>

namespace ProcessTree {

namespace {

// Where the program's job is kept: a property of its QProcess object, closed when that goes.
const char* const JobProperty = "dovrelProcessTreeJob";

HANDLE NewKillOnCloseJob()
{
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // With this limit the system ends every process still in the job when the last handle to it
    // closes, so the handle's lifetime bounds theirs.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool AssignToJob(HANDLE job, DWORD pid)
{
    // AssignProcessToJobObject needs exactly these two rights on the process.
    const HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid);
    if (process == nullptr)
        return false;
    const bool assigned = AssignProcessToJobObject(job, process);
    CloseHandle(process);
    return assigned;
}

// The program was created suspended, so that it could start nothing before it is in the job.
void ResumeThreads(DWORD pid)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id it is given, so the owner
        // is compared here.
        if (entry.th32OwnerProcessID != pid)
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread != nullptr) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

} // namespace

void Prepare(QProcess& process, bool hiddenWindow)
{
    process.setCreateProcessArgumentsModifier(
        [hiddenWindow](QProcess::CreateProcessArguments* args) {
            args->flags |= CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
            if (hiddenWindow) {
                args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
                args->startupInfo->wShowWindow = SW_HIDE;
            }
        });
}

void Adopt(QProcess& process)
{
    const DWORD pid = DWORD(process.processId());
    if (pid == 0)
        return;
    const HANDLE job = NewKillOnCloseJob();
    if (job != nullptr && AssignToJob(job, pid)) {
        process.setProperty(JobProperty, QVariant::fromValue(quintptr(job)));
        // The handle is captured by value, so closing it asks nothing of the object that is going.
        QObject::connect(&process, &QObject::destroyed, [job] { CloseHandle(job); });
    } else if (job != nullptr) {
        CloseHandle(job);
    }
    // Without a job the program still runs, only its children are not ended with it.
    ResumeThreads(pid);
}

void Kill(QProcess& process)
{
    // Without a job the property was never set and reads as 0; then only the program itself is
    // ended below.
    if (const quintptr job = process.property(JobProperty).value<quintptr>())
        TerminateJobObject(HANDLE(job), 1);
    process.kill();
    process.waitForFinished();
}

} // namespace ProcessTree
