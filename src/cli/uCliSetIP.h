#pragma once

#include <QStringList>

class TConsole;
struct TApplicationFolders;

// set-ip (--mac MAC --ip NEW [--old OLD] | --plan FILE) [--yes] [--arp] [--no-verify]
// [--max-fail K] [--json]
int RunSetIP(const QStringList& arguments, TConsole& console, const TApplicationFolders& folders);
