#pragma once

#include <QStringList>

class TConsole;

// set-ip --mac MAC --ip NEW [--old OLD] [--yes] [--arp] [--no-verify]
int RunSetIP(const QStringList& arguments, TConsole& console);
