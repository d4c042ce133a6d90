#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QProcess;

// Empty where tftpd-hpa can serve; otherwise why not: it sets its groups before each transfer,
// which a user namespace that denies setgroups (an unprivileged "unshare --map-root-user") forbids.
QString TftpdProblem();

// For a test that needs tftpd-hpa: skipped, saying why, where it cannot serve.
#define SKIP_WITHOUT_TFTPD()                                                                       \
    do {                                                                                           \
        const QString tftpdProblem = TftpdProblem();                                               \
        if (!tftpdProblem.isEmpty())                                                               \
            QSKIP(qPrintable(tftpdProblem));                                                       \
    } while (false)

// The calling thread inside the network namespace /run/netns/NAME until Leave, or the end of the
// object, brings it back. A failed return stops the test program: left inside, every later test
// in it would talk into a namespace that is about to go.
class TNetnsVisit
{
public:
    TNetnsVisit() = default;
    ~TNetnsVisit() { Leave(); }
    TNetnsVisit(const TNetnsVisit&) = delete;
    TNetnsVisit& operator=(const TNetnsVisit&) = delete;

    // Empty once inside; otherwise why not.
    QString Enter(const QString& name);
    void Leave();

private:
    int m_home = -1;
};

// A network namespace of one test's own, "dvl<pid><tag>", with its loopback up. Everything in it
// (links, addresses, routes, sysctls, the programs started in it) goes with the object.
class TTestNetns
{
public:
    explicit TTestNetns(const QString& tag);
    ~TTestNetns();
    TTestNetns(const TTestNetns&) = delete;
    TTestNetns& operator=(const TTestNetns&) = delete;

    const QString& Name() const { return m_name; }
    // Empty when the namespace is ready; otherwise what went wrong, for QFAIL.
    const QString& Problem() const { return m_problem; }

    // Runs a command inside and waits for it; false (with Problem set) when it fails.
    bool Exec(const QStringList& command);
    // The same for a command written with single blanks between its words ("ip link set lo up").
    bool Exec(const QString& command);
    // Starts a long-running program inside; it is killed when the namespace goes, or when the
    // test process dies.
    QProcess* Start(const QStringList& command);

    // Moves the calling thread into the namespace, so the sockets it opens afterwards (and the
    // programs it starts) belong to it; Leave, or the destructor, moves it back.
    bool Enter();
    void Leave();

private:
    bool Run(const QString& program, const QStringList& arguments);

    QString m_name;
    QString m_problem;
    QList<QProcess*> m_started;
    TNetnsVisit m_visit;
};
