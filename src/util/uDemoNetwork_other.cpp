#include "util/uDemoNetwork.h"

#include "util/uErrors.h"

namespace Demo {

QString OptionDescription()
{
    return QStringLiteral("Linux only, refused here: run inside a private network of ten "
                          "simulated devices.");
}

// Only Linux lets a program make a private network of its own without installing anything.
std::unique_ptr<TDemoNetwork> StartDemoNetwork(const QString&)
{
    throw EDovrelError(QStringLiteral(
        "--demo needs a private network (Linux user and network namespaces), which this system "
        "does not offer; nothing was sent"));
}

} // namespace Demo
