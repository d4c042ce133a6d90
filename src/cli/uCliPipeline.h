#pragma once

#include <QStringList>

class TConsole;
struct TApplicationFolders;

// build --source DIR [--rewrite] [--keep-bak]
int RunBuild(const QStringList& arguments, TConsole& console, const TApplicationFolders& folders);
// upload-web --ip IP [--ip IP ...] [--jobs N] FILE
int RunUploadWeb(const QStringList& arguments, TConsole& console,
                 const TApplicationFolders& folders);
// upload-fw --ip IP [--ip IP ...] [--jobs N] FILE
int RunUploadFirmware(const QStringList& arguments, TConsole& console,
                      const TApplicationFolders& folders);
