#pragma once

#include "ui/uMain.h"

#include <QTest>

// Processes events until the main window's pipeline operation has ended; false when it still runs
// after timeoutMs.
inline bool PipelineEnds(const TfDovrel& window, int timeoutMs = 120000)
{
    return QTest::qWaitFor([&] { return !window.PipelineBusy(); }, timeoutMs);
}
