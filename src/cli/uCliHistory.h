#pragma once

#include <QStringList>

class TCliContext;
class TConsole;

// history [--json] [--ip IP] [--mac MAC] [--since DATE]: what was built, uploaded and assigned.
int RunHistory(const QStringList& arguments, TConsole& console, TCliContext& context);
