#include "support/TNftCounters.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

const QString Table = QStringLiteral("dvlcount");

} // namespace

bool TNftCounters::Start(const QString& netns, const QString& hook, const QStringList& rules)
{
    m_netns = netns;
    QByteArray script = "add table inet " + Table.toLatin1() + "\ndelete table inet " +
                        Table.toLatin1() + "\ntable inet " + Table.toLatin1() +
                        " {\nchain count {\ntype filter hook " + hook.toLatin1() +
                        " priority 0; policy accept;\n";
    for (const QString& rule : rules)
        script += rule.toLatin1() + '\n';
    return Nft({QStringLiteral("-f"), QStringLiteral("-")}, script + "}\n}\n");
}

QList<int> TNftCounters::Counts()
{
    if (!Nft({QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), Table}))
        return {};
    static const QRegularExpression counter(QStringLiteral("counter packets (\\d+)"));
    QList<int> counts;
    auto found = counter.globalMatch(QString::fromLatin1(m_output));
    while (found.hasNext())
        counts.append(found.next().captured(1).toInt());
    return counts;
}

bool TNftCounters::Nft(const QStringList& arguments, const QByteArray& input)
{
    QProcess nft;
    nft.setProcessChannelMode(QProcess::MergedChannels);
    if (m_netns.isEmpty())
        nft.start(QStringLiteral("nft"), arguments);
    else
        nft.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                                                    m_netns, QStringLiteral("nft")} +
                                            arguments);
    nft.write(input);
    nft.closeWriteChannel();
    const bool ran =
        nft.waitForFinished() && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
    m_output = nft.readAll();
    return ran;
}
