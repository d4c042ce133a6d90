#pragma once

#include <QStringList>

class TConsole;
struct TApplicationFolders;

// history [--json] [--ip IP] [--mac MAC] [--since DATE]: what was built, uploaded and assigned.
int RunHistory(const QStringList& arguments, TConsole& console, const TApplicationFolders& folders);
