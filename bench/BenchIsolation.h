#pragma once

#include "support/NetIsolation.h"

#include <cstdio>

// A benchmark sends beyond loopback only from a network namespace of its own: elsewhere false,
// with the reason on standard error.
inline bool IsolatedOrSaysWhy()
{
    const QString problem = NetworkIsolationProblem();
    if (!problem.isEmpty())
        std::fprintf(stderr, "not in a network namespace of its own: %s\n", qPrintable(problem));
    return problem.isEmpty();
}
