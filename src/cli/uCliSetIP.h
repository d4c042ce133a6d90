#pragma once

#include <QStringList>

class TCliContext;
class TConsole;

// set-ip (--mac MAC --ip NEW [--old OLD] | --plan FILE) [--yes] [--arp] [--no-verify]
// [--max-fail K] [--json] [--check]
int RunSetIP(const QStringList& arguments, TConsole& console, TCliContext& context);
