#include "device/uSearchTargets.h"

#include "util/uErrors.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

const QString Forms = QStringLiteral("an address, a network such as 10.2.0.0/24 or a range such "
                                     "as 10.2.0.10-10.2.0.60");

// Networks of /31 and /32 have no network or broadcast address of their own.
const int LongestPrefixWithBroadcast = 30;

// Network is in host order with the bits after the prefix zero, so that setting those bits gives
// the last address of the block.
struct TNoDeviceRange
{
    quint32 Network;
    int PrefixLength;
    const char* Kind;
};

// A request there goes to nobody ("this network"), to many (multicast) or nowhere (reserved).
const TNoDeviceRange NoDeviceRanges[] = {
    {0x00000000, 8, "\"this network\""},
    {0xE0000000, 4, "multicast"},
    {0xF0000000, 4, "reserved"},
};

quint32 Mask(int prefixLength)
{
    // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 needs its own case. A prefix of
    // 24 gives 0xFFFFFF00.
    return prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
}

// Four decimal parts of 0 to 255, as people write addresses; no octal or hexadecimal readings.
std::optional<quint32> ParseAddress(const QString& text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    quint32 address = 0;
    for (int part = 1; part <= 4; ++part) {
        const int value = match.captured(part).toInt();
        if (value > 255)
            return std::nullopt;
        address = address << 8 | quint32(value);
    }
    return address;
}

std::optional<int> ParsePrefix(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
    // The pattern comes first because toInt alone would also accept a sign or surrounding blanks.
    if (!digits.match(text).hasMatch() || text.toInt() > 32)
        return std::nullopt;
    return text.toInt();
}

[[noreturn]] void Refuse(const QString& text, const QString& why)
{
    throw EDovrelError(QStringLiteral("\"%1\" %2").arg(text, why));
}

// Gives nothing for text of no known form and leaves the message to the caller. A reversed range
// has a valid form, so it is refused here with its own reason.
std::optional<TSearchTarget> ReadTarget(const QString& text)
{
    TSearchTarget target{text, 0, 0, false};
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) {
        const std::optional<quint32> address = ParseAddress(text.left(slash));
        const std::optional<int> prefix = ParsePrefix(text.mid(slash + 1));
        if (!address || !prefix)
            return std::nullopt;
        target.First = *address & Mask(*prefix);
        target.Last = target.First | ~Mask(*prefix);
        // A /32 counts as a single address, just as if it were written without the prefix.
        target.Range = *prefix < 32;
        if (*prefix <= LongestPrefixWithBroadcast) {
            ++target.First;
            --target.Last;
        }
        return target;
    }
    if (const qsizetype dash = text.indexOf(QLatin1Char('-')); dash >= 0) {
        const std::optional<quint32> first = ParseAddress(text.left(dash));
        const std::optional<quint32> last = ParseAddress(text.mid(dash + 1));
        if (!first || !last)
            return std::nullopt;
        // Without this, Size() would be zero or negative and pass the upper limit. Equal ends are
        // allowed and give a range of one address.
        if (*last < *first)
            Refuse(text, QStringLiteral("ends before it starts"));
        target.First = *first;
        target.Last = *last;
        target.Range = true;
        return target;
    }
    const std::optional<quint32> address = ParseAddress(text);
    if (!address)
        return std::nullopt;
    target.First = target.Last = *address;
    return target;
}

void CheckDeviceAddresses(const TSearchTarget& target)
{
    for (const TNoDeviceRange& range : NoDeviceRanges) {
        const quint32 last = range.Network | ~Mask(range.PrefixLength);
        if (target.First <= last && target.Last >= range.Network) {
            Refuse(target.Text,
                   QStringLiteral("reaches into %1/%2 (%3), where no device has its address")
                       .arg(QHostAddress(range.Network).toString())
                       .arg(range.PrefixLength)
                       .arg(QString::fromLatin1(range.Kind)));
        }
    }
}

} // namespace

TSearchTarget ParseSearchTarget(const QString& text)
{
    const std::optional<TSearchTarget> target = ReadTarget(text);
    if (!target)
        Refuse(text, QStringLiteral("is not %1").arg(Forms));
    // The limit applies after the network and broadcast addresses are left out: a /20 holds 4094
    // and passes, a /19 holds 8190 and is refused.
    if (target->Size() > MaxTargetAddresses) {
        Refuse(text, QStringLiteral("holds %1 addresses: a search covers at most %2")
                         .arg(target->Size())
                         .arg(MaxTargetAddresses));
    }
    CheckDeviceAddresses(*target);
    return *target;
}

QList<TSearchTarget> ParseTargetLine(const QString& line)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QList<TSearchTarget> targets;
    for (const QString& text : line.split(separators, Qt::SkipEmptyParts))
        targets.append(ParseSearchTarget(text));
    return targets;
}

QList<TSearchTarget> ParseTargetsFile(const QString& content, const QString& fileName)
{
    QList<TSearchTarget> targets;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int number = 1; number <= lines.size(); ++number) {
        // Trimming also removes the carriage return that a CR LF file leaves at the end of each
        // line.
        const QString text = lines.at(number - 1).section(QLatin1Char('#'), 0, 0).trimmed();
        if (text.isEmpty())
            continue;
        try {
            targets.append(ParseSearchTarget(text));
        } catch (const EDovrelError& error) {
            throw EDovrelError(
                QStringLiteral("%1 line %2: %3").arg(fileName).arg(number).arg(error.text()));
        }
    }
    return targets;
}

QList<quint32> TargetAddresses(const QList<TSearchTarget>& targets)
{
    QList<quint32> addresses;
    QSet<quint32> seen;
    for (const TSearchTarget& target : targets) {
        for (qint64 address = target.First; address <= target.Last; ++address) {
            if (seen.contains(quint32(address)))
                continue;
            // Checked only for an address not seen before, so overlapping targets don't use up the
            // limit; the 4097th distinct address throws.
            if (addresses.size() == MaxTargetAddresses) {
                throw EDovrelError(
                    QStringLiteral("the targets hold more than %1 addresses together, the most "
                                   "that one search covers")
                        .arg(MaxTargetAddresses));
            }
            seen.insert(quint32(address));
            addresses.append(quint32(address));
        }
    }
    return addresses;
}
