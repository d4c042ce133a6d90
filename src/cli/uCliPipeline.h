#pragma once

#include <QStringList>

class TConsole;

// build --source DIR [--rewrite] [--keep-bak]
int RunBuild(const QStringList& arguments, TConsole& console);
// upload-web --ip IP [--ip IP ...] [--jobs N] FILE
int RunUploadWeb(const QStringList& arguments, TConsole& console);
// upload-fw --ip IP [--ip IP ...] [--jobs N] FILE
int RunUploadFirmware(const QStringList& arguments, TConsole& console);
