/*
 * Turns the bytes of a JSON configuration into a list of checked TDeviceConfig values.
 * LoadDeviceConfig parses the text, expects a root object with a "devices" list and hands each
 * entry to ReadDevice, which reads it key by key through small typed readers. The readers carry a
 * where text that names the entry, and the first problem ends the load with an exception from
 * Fail, so a caller gets the whole list or nothing. Absent keys fall back to defaults, except ip
 * and mac, whose parsers refuse an empty text.
 */
#include "DeviceConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace {

// The E4 reply keeps the type code at offset 82, so a description from offset 4 ends before it.
constexpr int MaxDescriptionLength = 77;

// Never returns, so the callers need no else after a failed check and may rely on the checked
// condition from there on.
[[noreturn]] void Fail(const QString& where, const QString& what)
{
    throw std::runtime_error(QStringLiteral("%1: %2").arg(where, what).toStdString());
}

// A mistyped key would silently leave a fault out, so unknown keys are refused.
void CheckKeys(const QJsonObject& object, const QSet<QString>& known, const QString& where)
{
    // An empty object passes, since only the keys that are present are looked at; a required key
    // has to be caught by the code that reads it.
    for (const QString& key : object.keys()) {
        if (!known.contains(key))
            Fail(where, QStringLiteral("unknown key '%1'").arg(key));
    }
}

// The fallback is returned without a range check, so it may lie outside low to high. ReadFault
// uses this for length: an absent key gives -1, while a written -1 is refused because the range
// starts at 0.
int ReadInt(const QJsonObject& object, const QString& key, int fallback, int low, int high,
            const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    const double number = value.toDouble(-1.0);
    // JSON numbers arrive as doubles, so a fraction is found by comparing with the truncated
    // value: 2.5 differs from 2 and is refused, 24.0 equals 24 and passes. A quoted "24" is not a
    // double and fails too.
    if (!value.isDouble() || number != static_cast<int>(number) || number < low || number > high)
        Fail(where, QStringLiteral("'%1' must be a whole number from %2 to %3")
                        .arg(key)
                        .arg(low)
                        .arg(high));
    return static_cast<int>(number);
}

// An absent key gives an empty text, which ReadDevice takes as "not set" for netns and link. A
// JSON null is present but no string, so it is refused.
QString ReadString(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (!value.isUndefined() && !value.isString())
        Fail(where, QStringLiteral("'%1' must be a text").arg(key));
    return value.toString();
}

// An absent key reads as false; 0, 1 and a quoted "true" are refused rather than converted.
bool ReadBool(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (!value.isUndefined() && !value.isBool())
        Fail(where, QStringLiteral("'%1' must be true or false").arg(key));
    return value.toBool();
}

// toLatin1 cannot represent characters above 0xFF, so they have to be refused before the
// conversion.
bool IsLatin1(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QByteArray ParseMac(const QString& text, const QString& where)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{2}([-:][0-9A-Fa-f]{2}){5}$"));
    // The shape is checked first because fromHex skips characters that are not hexadecimal instead
    // of reporting them. After the check twelve digits remain, so the result has six bytes:
    // 02-00-00-00-00-01 gives 02 00 00 00 00 01. The two separators may be mixed.
    if (!shape.match(text).hasMatch())
        Fail(where, QStringLiteral("'mac' must be six hexadecimal pairs joined by - or :"));
    QString digits = text;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    return QByteArray::fromHex(digits.toLatin1());
}

QHostAddress ParseIp(const QString& text, const QString& where)
{
    QHostAddress address;
    // setAddress accepts IPv6 texts as well, hence the second test; the rest of the simulator
    // works with 32-bit addresses.
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        Fail(where, QStringLiteral("'ip' must be an IPv4 address"));
    return address;
}

// A device without an entry for this code gets the default fault, which answers normally. Errors
// name both levels, as in "device 2 E4".
TReplyFault ReadFault(const QJsonObject& device, const QString& code, const QString& where)
{
    TReplyFault fault;
    const QJsonValue value = device.value(code);
    if (value.isUndefined())
        return fault;
    const QString inner = where + QLatin1Char(' ') + code;
    if (!value.isObject())
        Fail(inner, QStringLiteral("must be an object"));
    const QJsonObject object = value.toObject();
    CheckKeys(object, {"silent", "delayMs", "length", "count"}, inner);
    fault.silent = ReadBool(object, QStringLiteral("silent"), inner);
    fault.delayMs = ReadInt(object, QStringLiteral("delayMs"), 0, 0, 60000, inner);
    fault.length = ReadInt(object, QStringLiteral("length"), -1, 0, 8192, inner);
    fault.count = ReadInt(object, QStringLiteral("count"), 1, 1, 100, inner);
    return fault;
}

TDeviceConfig ReadDevice(const QJsonObject& object, const QString& where)
{
    // A key read below must also stand in this list, or every configuration that uses it is
    // refused.
    CheckKeys(object,
              {"ip", "prefix", "mac", "type", "major", "minor", "build", "subtype", "description",
               "netns", "link", "F6", "E4", "E6", "restartMs", "ipSetupRestartMs", "ignoresIpSetup",
               "takesArpAddress"},
              where);
    TDeviceConfig device;
    device.ip = ParseIp(ReadString(object, QStringLiteral("ip"), where), where);
    device.prefix = ReadInt(object, QStringLiteral("prefix"), 24, 0, 32, where);
    device.mac = ParseMac(ReadString(object, QStringLiteral("mac"), where), where);
    device.type = ReadInt(object, QStringLiteral("type"), 1, 0, 255, where);
    device.major = ReadInt(object, QStringLiteral("major"), 4, 0, 255, where);
    device.minor = ReadInt(object, QStringLiteral("minor"), 5, 0, 255, where);
    device.build = ReadInt(object, QStringLiteral("build"), 0, 0, 255, where);
    device.subtype = ReadInt(object, QStringLiteral("subtype"), 0, 0, 255, where);
    const QString description = ReadString(object, QStringLiteral("description"), where);
    // Starting at offset 4, 77 bytes fill 4 to 80 and leave the zero at 81 as the end mark before
    // the type code at 82. Latin-1 takes one byte for each character, so the character count is
    // also the byte count.
    if (description.size() > MaxDescriptionLength || !IsLatin1(description))
        Fail(where, QStringLiteral("'description' must be at most %1 Latin-1 characters")
                        .arg(MaxDescriptionLength));
    device.description = description.toLatin1();
    device.netns = ReadString(object, QStringLiteral("netns"), where);
    device.link = ReadString(object, QStringLiteral("link"), where);
    // The link is looked up and changed inside the device's namespace, so its name alone is not
    // enough. The checks below need to ask only for a link, because a link implies a namespace
    // from here on.
    if (!device.link.isEmpty() && device.netns.isEmpty())
        Fail(where, QStringLiteral("'link' needs 'netns'"));
    device.f6 = ReadFault(object, QStringLiteral("F6"), where);
    device.e4 = ReadFault(object, QStringLiteral("E4"), where);
    device.e6 = ReadFault(object, QStringLiteral("E6"), where);
    device.restartMs = ReadInt(object, QStringLiteral("restartMs"), 0, 0, 600000, where);
    // The device goes away by having its link set down and up again, which needs a link to act on.
    if (device.restartMs > 0 && device.link.isEmpty())
        Fail(where, QStringLiteral("'restartMs' needs 'link'"));
    device.ipSetupRestartMs =
        ReadInt(object, QStringLiteral("ipSetupRestartMs"), 0, 0, 600000, where);
    // The pause before answering at a new address is made by taking the link down as well.
    if (device.ipSetupRestartMs > 0 && device.link.isEmpty())
        Fail(where, QStringLiteral("'ipSetupRestartMs' needs 'link'"));
    device.ignoresIpSetup = ReadBool(object, QStringLiteral("ignoresIpSetup"), where);
    device.takesArpAddress = ReadBool(object, QStringLiteral("takesArpAddress"), where);
    // The link is given the device's MAC and its frames are captured, so without a link there is
    // nothing to watch.
    if (device.takesArpAddress && device.link.isEmpty())
        Fail(where, QStringLiteral("'takesArpAddress' needs 'link'"));
    return device;
}

} // namespace

QList<TDeviceConfig> LoadDeviceConfig(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("configuration"),
             QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    // A root that is a list gives an empty object here, passes the key check and is then refused
    // for its missing "devices".
    const QJsonObject root = document.object();
    CheckKeys(root, {"devices"}, QStringLiteral("configuration"));
    if (!root.value(QStringLiteral("devices")).isArray())
        Fail(QStringLiteral("configuration"), QStringLiteral("'devices' must be a list"));
    QList<TDeviceConfig> devices;
    const QJsonArray entries = root.value(QStringLiteral("devices")).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Messages count devices from 1, so the first entry of the list is "device 1"; the clash
        // message below counts the same way.
        const QString where = QStringLiteral("device %1").arg(i + 1);
        if (!entries.at(i).isObject())
            Fail(where, QStringLiteral("must be an object"));
        TDeviceConfig device = ReadDevice(entries.at(i).toObject(), where);
        // Devices in namespaces of their own may share an address, as two modules on one
        // network can.
        for (qsizetype j = 0; j < devices.size(); ++j) {
            // Devices without a netns share the empty name and so count as one namespace: two of
            // them at the same address are refused. Comparing with the earlier devices alone
            // covers each pair once.
            if (devices.at(j).ip == device.ip && devices.at(j).netns == device.netns)
                Fail(where, QStringLiteral("'ip' %1 is taken by device %2")
                                .arg(device.ip.toString())
                                .arg(j + 1));
        }
        devices.append(device);
    }
    return devices;
}
