// Rewrites a settings file in a loop, as the program does at its end, until it is killed:
//   settingsRewriter TARGET FIRST SECOND
// It saves FIRST's settings to TARGET, prints "ready", then saves SECOND's and FIRST's in turn.
#include "settings/uSettingsFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: settingsRewriter TARGET FIRST SECOND\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const TSettingsFile versions[] = {TSettingsFile::Load(QString::fromLocal8Bit(argv[2])),
                                      TSettingsFile::Load(QString::fromLocal8Bit(argv[3]))};
    for (unsigned long round = 0;; ++round) {
        QString error;
        if (!versions[round % 2].Save(target, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (round == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
