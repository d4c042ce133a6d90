#include "settings/uApplicationFolders.h"
#include "settings/uApplicationSpecifical.h"
#include "ui/uApplication.h"
#include "ui/uDisplayCheck.h"
#include "ui/uMain.h"
#include "util/uAppInfo.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uTerminationRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

namespace {

constexpr int DemoRefused = 1;
constexpr int NoDisplay = 1;

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool AsksHelpOrVersion(const QStringList& arguments)
{
    return arguments.contains(QLatin1String("-h")) || arguments.contains(QLatin1String("--help")) ||
           arguments.contains(QLatin1String("--version"));
}

// Answered before the window toolkit starts, so that they need no display. Qt's own options
// (-platform and the like) are left to the toolkit, and unknown here.
int PrintHelpOrVersion(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        AppInfo::Title + QStringLiteral(": builds and uploads the web files of XPort devices, "
                                        "finds the devices and changes their IP addresses."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Print the program's version."));
    parser.addOptions(
        {help, version, QCommandLineOption(Demo::Option.mid(2), Demo::OptionDescription())});
    parser.parse(QCoreApplication::arguments());
    const QString text = parser.isSet(version) ? AppInfo::Version : parser.helpText().trimmed();
    std::printf("%s\n", qPrintable(text));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (AsksHelpOrVersion(Arguments(argc, argv)))
        return PrintHelpOrVersion(argc, argv);
    // Qt would abort with a message about reinstalling; the operator is told what is missing.
    const QString noDisplay =
        NoDisplayText(Arguments(argc, argv), QProcessEnvironment::systemEnvironment());
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplay));
        return NoDisplay;
    }
    // The private network has to be made while this process has a single thread.
    std::unique_ptr<Demo::TDemoNetwork> demo;
    if (Demo::IsRequested(argc, argv)) {
        try {
            demo = Demo::StartDemoNetwork();
        } catch (const EDovrelError& error) {
            std::fprintf(stderr, "dovrel: %s\n", qPrintable(error.text()));
            return DemoRefused;
        }
    }
    TApplication application(argc, argv);
    std::unique_ptr<TfDovrel> fDovrel;
    // Ended from a terminal or by the session, the program ends as by File, Exit, but without the
    // question about a running operation; the request is taken up once the event loop runs, when
    // the window is there.
    OnTerminationRequest([&fDovrel] {
        if (fDovrel)
            fDovrel->CloseWithoutQuestion();
        TApplication::closeAllWindows();
    });
    TApplicationFolders folders = InitApplicationFolders();
    if (demo)
        folders = DemoApplicationFolders(folders);
    fDovrel = std::make_unique<TfDovrel>(ProgramFolder(), folders);
    fDovrel->SetHelpFolder(HelpFolder());
    if (demo)
        fDovrel->setWindowTitle(fDovrel->windowTitle() + Demo::CaptionSuffix);
    fDovrel->show();
    const int exitCode = application.exec();
    DoneApplicationFolders();
    fDovrel.reset();
    return exitCode;
}
