// historyWriter FOLDER COUNT TAG: appends COUNT long records tagged TAG to FOLDER's history.
#include "settings/uHistory.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    THistory history(arguments.at(1));
    const int count = arguments.at(2).toInt();
    TOperationRecord record;
    record.Operation = QStringLiteral("upload-web");
    record.Outcome = Outcome::Ok;
    // Long lines: a write cut in two, or two writes run into each other, would show.
    record.Message = arguments.at(3).repeated(3000);
    for (int n = 0; n < count; ++n) {
        record.Started = QDateTime::currentDateTime();
        record.IP = QStringLiteral("10.0.0.%1").arg(n % 250 + 1);
        if (history.Append(record))
            return 1;
    }
    return 0;
}
