#include "settings/uApplicationFolders.h"
#include "settings/uApplicationSpecifical.h"
#include "ui/uApplication.h"
#include "ui/uDisplayCheck.h"
#include "ui/uMain.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uTerminationRequest.h"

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

} // namespace

int main(int argc, char* argv[])
{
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
    const TApplicationFolders folders = InitApplicationFolders();
    fDovrel = std::make_unique<TfDovrel>(ProgramFolder(), folders);
    if (demo)
        fDovrel->setWindowTitle(fDovrel->windowTitle() + Demo::CaptionSuffix);
    fDovrel->show();
    const int exitCode = application.exec();
    DoneApplicationFolders();
    fDovrel.reset();
    return exitCode;
}
