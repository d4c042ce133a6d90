#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Why the window program cannot show a window with these arguments and this environment, as
// one line for standard error; empty when it can, or when the platform plugin is one that needs
// no display server (offscreen, a virtual frame buffer) and is left to decide.
QString NoDisplayText(const QStringList& arguments, const QProcessEnvironment& environment);
