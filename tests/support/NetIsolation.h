#pragma once

#include <QString>

// Empty when what a test sends cannot leave the machine: on Linux this process runs in a network
// namespace of its own (not the host's), on Windows no link is up but loopback and the tests' own
// ("dvl..."); otherwise why not.
QString NetworkIsolationProblem();

// For a test that sends anything beyond loopback: fails it loudly when the network is not ours.
#define REQUIRE_ISOLATED_NETWORK()                                                                 \
    do {                                                                                           \
        const QString problem = NetworkIsolationProblem();                                         \
        if (!problem.isEmpty())                                                                    \
            QFAIL(qPrintable(QStringLiteral("not in an isolated network namespace: ") + problem)); \
    } while (false)
