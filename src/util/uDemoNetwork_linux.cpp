#include "util/uDemoNetwork.h"

#include "util/uErrors.h"
#include "util/uInstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Demo {

namespace {

const QString NetnsFolder = QStringLiteral("/run/netns");
constexpr int ReadyWaitMs = 10000;
// The exit code of a child whose program could not be started, as the shells have it.
constexpr int NotStarted = 127;

[[noreturn]] void Fail(const QString& what)
{
    throw EDovrelError(
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno))));
}

void WriteProcFile(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw EDovrelError(
            QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
}

// A user namespace in which this user is root, and in it a network and a mount namespace of our
// own: no root needed where the system allows unprivileged user namespaces.
void EnterNamespaces()
{
    // A user namespace takes a process of one thread alone; another thread is a fault of ours,
    // not a refusal of the system's.
    if (QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size() > 1)
        throw EDovrelError(QStringLiteral("--demo: the private network must be made before "
                                          "another thread starts; nothing was sent"));
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
        throw EDovrelError(
            QStringLiteral("--demo needs a private network (user and network namespaces), which "
                           "this system refuses: %1; nothing was sent")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    WriteProcFile("/proc/self/setgroups", "deny");
    WriteProcFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1");
    WriteProcFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1");
    // Our mounts (the namespace names, the devices' store) must not show outside.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail(QStringLiteral("making the mounts private"));
}

void MountTmpfs(const QString& path)
{
    if (::mount("tmpfs", qPrintable(path), "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0)
        Fail(QStringLiteral("mounting a tmpfs on %1").arg(path));
}

// Mounts the old entry (reached through the descriptor of the old folder) over a new one.
void BindBack(int oldFolder, const char* name, unsigned char type, const QString& newFolder)
{
    const QString target = newFolder + QLatin1Char('/') + QString::fromLocal8Bit(name);
    if (type == DT_DIR)
        ::mkdir(qPrintable(target), 0755);
    else if (type != DT_LNK)
        ::close(::open(qPrintable(target), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(oldFolder) + '/' + name;
    if (type == DT_LNK) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(source.constData(), link, sizeof link - 1);
        if (length > 0 &&
            ::symlink(QByteArray(link, int(length)).constData(), qPrintable(target)) != 0)
            Fail(QStringLiteral("copying the link %1").arg(target));
        return;
    }
    if (::mount(source.constData(), qPrintable(target), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        Fail(QStringLiteral("keeping %1").arg(target));
}

// ip keeps the names of namespaces in /run/netns. Where there is none and it cannot be made,
// /run gets a tmpfs of its own with everything of the old /run bound back into it.
void PrepareNetnsFolder()
{
    if (::mkdir(qPrintable(NetnsFolder), 0755) == 0 || errno == EEXIST) {
        MountTmpfs(NetnsFolder);
        return;
    }
    const int oldRun = ::open("/run", O_PATH | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = ::opendir("/run");
    if (oldRun < 0 || !entries)
        Fail(QStringLiteral("reading /run"));
    MountTmpfs(QStringLiteral("/run"));
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            BindBack(oldRun, entry->d_name, entry->d_type, QStringLiteral("/run"));
    }
    ::closedir(entries);
    ::close(oldRun);
    if (::mkdir(qPrintable(NetnsFolder), 0755) != 0)
        Fail(QStringLiteral("making %1").arg(NetnsFolder));
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Starts program with arguments; its standard input and output are pipes when asked for. The
// child dies with us.
pid_t Spawn(const QStringList& command, int* input, int* output)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((input && ::pipe2(in, O_CLOEXEC) != 0) || (output && ::pipe2(out, O_CLOEXEC) != 0))
        Fail(QStringLiteral("pipe"));
    QList<QByteArray> words;
    for (const QString& word : command)
        words.append(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        Fail(QStringLiteral("fork"));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(NotStarted);
        if (input)
            ::dup2(in[0], STDIN_FILENO);
        if (output)
            ::dup2(out[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(NotStarted);
    }
    CloseFd(in[0]);
    CloseFd(out[1]);
    if (input)
        *input = in[1];
    if (output)
        *output = out[0];
    return pid;
}

// The child's exit code; -1 when a signal ended it.
int WaitEnd(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that ended early must not take us with it by SIGPIPE.
bool WriteAll(int fd, const QByteArray& text)
{
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const bool written = ::write(fd, text.constData(), text.size()) == text.size();
    ::sigaction(SIGPIPE, &previous, nullptr);
    return written;
}

// One ip batch, given on its standard input; throws when ip fails (ip has said why on stderr).
void RunIp(const QStringList& options, const QStringList& commands)
{
    int input = -1;
    const pid_t pid = Spawn(QStringList{QStringLiteral("ip")} + options +
                                QStringList{QStringLiteral("-batch"), QStringLiteral("-")},
                            &input, nullptr);
    const bool written =
        WriteAll(input, (commands.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1());
    CloseFd(input);
    const int exitCode = WaitEnd(pid);
    if (exitCode == NotStarted)
        throw EDovrelError(
            QStringLiteral("cannot build the demo network: ip (iproute2) cannot be started"));
    if (exitCode != 0 || !written)
        throw EDovrelError(QStringLiteral("cannot build the demo network: ip %1 failed")
                               .arg(options.join(QLatin1Char(' '))));
}

void BuildNetwork()
{
    RunIp({}, ProgramSideCommands());
    for (int device = 0; device < DeviceAddresses().size(); ++device)
        RunIp({QStringLiteral("-n"), DeviceNamespace(device)}, DeviceSideCommands(device));
}

// Waits for the simulator's "ready" line; false when it ends or stays silent.
bool WaitReady(int output)
{
    QByteArray seen;
    char buffer[256];
    pollfd poller{output, POLLIN, 0};
    while (!seen.contains("ready\n") && ::poll(&poller, 1, ReadyWaitMs) > 0) {
        const ssize_t count = ::read(output, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        seen.append(buffer, int(count));
    }
    return seen.contains("ready\n");
}

class TLinuxDemoNetwork : public TDemoNetwork
{
public:
    explicit TLinuxDemoNetwork(const QString& simulatorProgram)
    {
        if (!m_folder.isValid())
            throw EDovrelError(QStringLiteral("cannot make a folder for the demo: %1")
                                   .arg(m_folder.errorString()));
        // What the devices store lives in our mount namespace and goes with it.
        MountTmpfs(m_folder.path());
        const QString config = m_folder.filePath(QStringLiteral("devices.json"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(DeviceConfiguration()) < 0 ||
            !file.flush())
            throw EDovrelError(
                QStringLiteral("cannot write %1: %2").arg(config, file.errorString()));
        file.close();
        int output = -1;
        m_simulator = Spawn({simulatorProgram, QStringLiteral("--config"), config,
                             QStringLiteral("--store"), StoreFolder()},
                            nullptr, &output);
        const bool ready = WaitReady(output);
        CloseFd(output);
        if (!ready) {
            stopSimulator();
            throw EDovrelError(
                QStringLiteral("the device simulator %1 did not start").arg(simulatorProgram));
        }
    }

    ~TLinuxDemoNetwork() override
    {
        stopSimulator();
        ::umount2(qPrintable(m_folder.path()), MNT_DETACH);
    }

    QString StoreFolder() const override { return m_folder.filePath(QStringLiteral("store")); }

private:
    void stopSimulator()
    {
        if (m_simulator <= 0)
            return;
        ::kill(m_simulator, SIGTERM);
        WaitEnd(m_simulator);
        m_simulator = -1;
    }

    QTemporaryDir m_folder{QDir::tempPath() + QStringLiteral("/dovrel-demo-XXXXXX")};
    pid_t m_simulator = -1;
};

// The demo's helpers lie beside the executable in a portable folder, and among the helpers of an
// installed copy. Read through /proc, since the application object that knows the path does not
// exist yet.
QString HelperFolder()
{
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe"))
                               .symLinkTarget()
                               .section(QLatin1Char('/'), 0, -2) +
                           QLatin1Char('/');
    const auto installed = InstallLayout::InstalledFolders(folder);
    return installed ? installed->Helpers : folder;
}

// The stand-in for the converter in the helpers' demo/ is found on the search path, so that the
// build can be tried; a converter in the program folder is still found first.
void PutConverterStandInOnPath()
{
    const QString folder = HelperFolder() + QStringLiteral("demo");
    if (!QFileInfo(folder).isDir())
        return;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder) + (path.isEmpty() ? QByteArray() : ":" + path));
}

} // namespace

QString OptionDescription()
{
    return QStringLiteral("Run inside a private network of ten simulated devices; nothing leaves "
                          "it.");
}

std::unique_ptr<TDemoNetwork> StartDemoNetwork(const QString& simulatorProgram)
{
    EnterNamespaces();
    PrepareNetnsFolder();
    BuildNetwork();
    PutConverterStandInOnPath();
    return std::make_unique<TLinuxDemoNetwork>(
        simulatorProgram.isEmpty() ? HelperFolder() + QStringLiteral("dovrel-devsim")
                                   : simulatorProgram);
}

} // namespace Demo
