#include "ipassign/uAddressPlan.h"

#include "ipassign/uIPSetup.h"
#include "util/uCsv.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QFile>
#include <QHash>

namespace {

QString PlannedIP(const QString& text, const QString& name, int line)
{
    if (!IsValidIP(text))
        RefuseInputLine(name, line, QStringLiteral("invalid IP address: \"%1\"").arg(text));
    return text;
}

} // namespace

QList<TPlannedAddress> ParseAddressPlan(const QByteArray& bytes, const QString& name)
{
    const TCsvTable table = ReadCsvTable(InputText(bytes), name);
    const QStringList& header = table.Header;
    if (header.isEmpty())
        RefuseInputFile(name, QStringLiteral("no device line"));
    const qsizetype mac = header.indexOf(QStringLiteral("mac"));
    const qsizetype newIP = header.indexOf(QStringLiteral("new_ip"));
    const qsizetype oldIP = header.indexOf(QStringLiteral("old_ip"));
    if (mac < 0 || newIP < 0)
        RefuseInputLine(name, 1, QStringLiteral("a plan needs the columns mac and new_ip"));
    if (table.Rows.isEmpty())
        RefuseInputFile(name, QStringLiteral("no device line"));
    QList<TPlannedAddress> plan;
    QHash<QByteArray, int> macLines;
    QHash<QString, int> ipLines;
    for (const TCsvRecord& record : table.Rows) {
        if (record.Fields.size() < header.size())
            RefuseInputLine(name, record.Line, QStringLiteral("a column is missing"));
        TPlannedAddress line;
        line.Line = record.Line;
        const QString macText = record.Fields.at(mac).trimmed();
        const std::optional<QByteArray> bytesOfMAC = ParseMAC(macText);
        if (!bytesOfMAC)
            RefuseInputLine(name, record.Line,
                            QStringLiteral("invalid MAC address: \"%1\"").arg(macText));
        line.MAC = *bytesOfMAC;
        line.NewIP = PlannedIP(record.Fields.at(newIP).trimmed(), name, record.Line);
        if (oldIP >= 0 && !record.Fields.at(oldIP).trimmed().isEmpty())
            line.OldIP = PlannedIP(record.Fields.at(oldIP).trimmed(), name, record.Line);
        const QString address = DottedDecimalIP(line.NewIP);
        if (macLines.contains(line.MAC))
            RefuseInputLine(name, record.Line,
                            QStringLiteral("MAC %1 is planned on line %2 already")
                                .arg(macText)
                                .arg(macLines.value(line.MAC)));
        if (ipLines.contains(address))
            RefuseInputLine(name, record.Line,
                            QStringLiteral("address %1 is planned on line %2 already")
                                .arg(line.NewIP)
                                .arg(ipLines.value(address)));
        macLines.insert(line.MAC, record.Line);
        ipLines.insert(address, record.Line);
        plan.append(line);
    }
    return plan;
}

QList<TPlannedAddress> ReadAddressPlan(const QString& path)
{
    return ParseAddressPlan(ReadInputFile(path), path);
}
