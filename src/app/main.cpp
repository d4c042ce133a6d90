/*
 * Runs the window program: the application object comes first, then the folders, then the main
 * window, which outlives the event loop.
 */
#include "app/uApplicationFolders.h"
#include "app/uApplicationSpecifical.h"
#include "ui/uApplication.h"
#include "ui/uMain.h"

#include <memory>

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    InitApplicationFolders();
    auto fDovrel = std::make_unique<TfDovrel>(ProgramFolder());
    fDovrel->show();
    const int exitCode = application.exec();
    DoneApplicationFolders();
    fDovrel.reset();
    return exitCode;
}
