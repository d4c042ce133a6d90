#pragma once

#include <QStringList>

class TCliContext;
class TConsole;

// build --source DIR [--rewrite] [--keep-bak]
int RunBuild(const QStringList& arguments, TConsole& console, TCliContext& context);
// upload-web --ip IP [--ip IP ...] [--jobs N] [--check] FILE
int RunUploadWeb(const QStringList& arguments, TConsole& console, TCliContext& context);
// upload-fw --ip IP [--ip IP ...] [--jobs N] [--check] FILE
int RunUploadFirmware(const QStringList& arguments, TConsole& console, TCliContext& context);
