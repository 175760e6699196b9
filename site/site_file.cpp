/*
 * Turns a Site into JSON bytes and back, and reads or writes those bytes as a file. Loading goes
 * from LoadSiteFile, which checks the opened file, to SiteFromJson, which checks format and
 * version before any other member and then reads the members through FieldReader. Faults are kept
 * at two levels: one in the top members or the log refuses the whole file, while one in a device
 * drops that device and goes into the load's message. The writer fits device texts to the same
 * widths that the reader enforces, so saved devices are accepted again.
 */
#include "site/site_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUuid>

#include "site/atomic_file.h"

namespace lt::site {
namespace {

constexpr const char* FORMAT_NAME = "lan-trevisk-site";
// The widest texts a device record holds (NUL included): a longer one
// cannot have been written by this program.
constexpr qsizetype IP_WIDTH = 16;
constexpr qsizetype TEXT_WIDTH = 24;

// A device's text as the file keeps it: one that the reader takes back.
// Device texts come off the wire as bytes, full to the field's last byte or
// in another encoding; bytes that are no UTF-8 become U+FFFD, and the text
// is cut, on a letter boundary, to fit the field with its NUL.
QString FittedText(const std::string& bytes, qsizetype width) {
    // c_str() ends the view at the first NUL, so anything behind it in the field is left out.
    const std::string_view upToNul(bytes.c_str());
    // The replacement can lengthen the text, as U+FFFD takes three bytes in UTF-8; the width is
    // therefore checked after it. Ten 0xFF bytes become 30 bytes; for width 24 the cut starts at
    // 23, steps back over two continuation bytes to 21, and seven whole characters remain.
    QByteArray utf8 =
        QString::fromUtf8(upToNul.data(), static_cast<qsizetype>(upToNul.size())).toUtf8();
    if (utf8.size() >= width) {
        qsizetype cut = width - 1;
        // Back to the first byte of the letter that the cut would split.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.truncate(cut);
    }
    return QString::fromUtf8(utf8);
}

// The member names must match those SiteFromJson asks for, because a missing member there drops
// the device. The 32-bit values are widened to qint64 so that the upper half of their range does
// not turn negative.
QJsonObject DeviceToJson(const SiteDevice& device) {
    return QJsonObject{
        {"devType", static_cast<qint64>(device.devType)},
        {"ip", FittedText(device.ip, IP_WIDTH)},
        {"dataPort", static_cast<qint64>(device.dataPort)},
        {"httpPort", device.httpPort},
        {"mac", FittedText(device.mac, TEXT_WIDTH)},
        {"version", FittedText(device.version, TEXT_WIDTH)},
        {"user", FittedText(device.userName, TEXT_WIDTH)},
        {"ticked", device.ticked},
        {"protocol", lt::discovery::ProtocolName(device.protocol)},
    };
}

// Reads the members of one JSON object, noting the first one that is
// missing or of the wrong kind; `where` names the object in that note.
class FieldReader {
public:
    FieldReader(const QJsonObject& object, QString where, QString* fault)
        : m_object(object), m_where(std::move(where)), m_fault(fault) {}

    std::string Text(const char* name, qsizetype width) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isString()) {
            Fail(name, "is not a text");
            return {};
        }
        const QByteArray utf8 = value.toString().toUtf8();
        if (utf8.size() >= width) {
            Fail(name, "is longer than a device keeps");
            return {};
        }
        return utf8.toStdString();
    }

    QString String(const char* name) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isString()) {
            Fail(name, "is not a text");
        }
        return value.toString();
    }

    uint32_t Number(const char* name, uint32_t max) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        const double number = value.toDouble(-1);
        // The order matters: converting a double outside the range of uint32_t is undefined, so
        // the cast comes after the range tests. A value of 80.5 passes those, becomes 80 in the
        // cast and is refused because the two differ.
        if (!value.isDouble() || number < 0 || number > max ||
            number != static_cast<double>(static_cast<uint32_t>(number))) {
            Fail(name, "is not a whole number in range");
            return 0;
        }
        return static_cast<uint32_t>(number);
    }

    lt::discovery::ProtocolKind Protocol(const char* name) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        const std::optional<lt::discovery::ProtocolKind> protocol =
            value.isString() ? lt::discovery::ProtocolFromName(value.toString().toStdString())
                             : std::nullopt;
        // A missing member, a value that is no text and an unknown name all end here. The Native
        // returned is a placeholder, as the noted fault makes the caller drop the device.
        if (!protocol) {
            Fail(name, "is not \"native\" or \"onvif\"");
            return lt::discovery::ProtocolKind::Native;
        }
        return *protocol;
    }

    bool Flag(const char* name) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isBool()) {
            Fail(name, "is not true or false");
        }
        return value.toBool();
    }

private:
    void Fail(const char* name, const char* what) {
        // The first fault stays, so the message names the earliest problem, such as "devices[2].ip
        // is not a text".
        if (m_fault->isEmpty()) {
            *m_fault = QStringLiteral("%1.%2 %3").arg(m_where, QLatin1String(name),
                                                       QLatin1String(what));
        }
    }

    QJsonObject m_object;
    QString m_where;
    QString* m_fault;
};

// The site in the returned load stays empty; callers must look at `problem` before they use it.
SiteLoad Refused(SiteProblem problem, QString message) {
    SiteLoad load;
    load.problem = problem;
    load.message = std::move(message);
    return load;
}

SiteLoad Damaged(const QString& path, const QString& why) {
    return Refused(SiteProblem::Damaged,
                   QStringLiteral("%1 is damaged or not a LAN Trevisk site file (%2). It was "
                                  "not opened and will not be overwritten.")
                       .arg(path, why));
}

}  // namespace

Site NewSite() {
    Site site;
    // PasswordStore puts this id in front of each address in its keys, so sites with different ids
    // keep separate passwords for the same address.
    site.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return site;
}

// Writes the current format number whatever version the site was read from, and leaves out
// site.log; a caller that needs a version 1 log kept has to store it elsewhere.
QByteArray SiteToJson(const Site& site) {
    QJsonArray devices;
    for (const SiteDevice& device : site.devices) {
        devices.append(DeviceToJson(device));
    }
    const QJsonObject root{
        {"format", FORMAT_NAME},   {"version", SITE_FORMAT_VERSION},
        {"id", site.id},           {"firmwarePath", site.firmwarePath},
        {"devices", devices},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SiteLoad SiteFromJson(const QByteArray& bytes, const QString& path) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        return Damaged(path, QStringLiteral("%1 at byte %2").arg(parse.errorString())
                                 .arg(parse.offset));
    }
    const QJsonObject root = document.object();
    // object() is empty for a document that holds an array, so both kinds of foreign JSON get the
    // same refusal.
    if (!document.isObject() || root.value("format").toString() != QLatin1String(FORMAT_NAME)) {
        return Damaged(path, QStringLiteral("it names no site format"));
    }
    const QJsonValue versionValue = root.value("version");
    // A missing version or one that is a text gives 0 and fails the test below.
    const int version = versionValue.toInt(0);
    if (!versionValue.isDouble() || version < 1 || versionValue.toDouble() != version) {
        return Damaged(path, QStringLiteral("its version is not a number from 1 on"));
    }
    // Tested before the other members are read, so that a newer layout is reported as newer and
    // not as damaged.
    if (version > SITE_FORMAT_VERSION) {
        return Refused(SiteProblem::Newer,
                       QStringLiteral("%1 was written by a newer version of LAN Trevisk (site "
                                      "format %2; this version reads up to %3). It was not "
                                      "opened and will not be overwritten.")
                           .arg(path)
                           .arg(version)
                           .arg(SITE_FORMAT_VERSION));
    }

    // A fault noted here refuses the whole file. Each device has its own deviceFault instead,
    // which is what keeps a bad device from spoiling the rest.
    QString fault;
    SiteLoad load;
    FieldReader top(root, QStringLiteral("site"), &fault);
    load.site.id = top.String("id");
    load.site.firmwarePath = top.String("firmwarePath");
    if (fault.isEmpty() && load.site.id.isEmpty()) {
        fault = QStringLiteral("site.id is empty");
    }
    const QJsonValue devices = root.value("devices");
    // Only version 1 keeps the log inside; a later one's is beside it.
    load.logInSite = version == 1;
    // For version 2 and later the empty array passes the list test and gives the log loop nothing
    // to do; a "log" member in such a file is ignored.
    const QJsonValue log = load.logInSite ? root.value("log") : QJsonValue(QJsonArray());
    if (fault.isEmpty() && (!devices.isArray() || !log.isArray())) {
        fault = QStringLiteral("devices or log is not a list");
    }
    // One device that cannot be read costs that device, not the list: it
    // is left out and named.
    const QJsonArray deviceArray = fault.isEmpty() ? devices.toArray() : QJsonArray();
    // The array is empty when a fault is already noted, so no devices are read for a file about to
    // be refused. The index in `where` is the place in the file, counting the devices dropped
    // before it.
    for (qsizetype i = 0; i < deviceArray.size(); ++i) {
        const QString where = QStringLiteral("devices[%1]").arg(i);
        if (!deviceArray[i].isObject()) {
            load.dropped.push_back(where + QStringLiteral(" is not an object"));
            continue;
        }
        const QJsonObject object = deviceArray[i].toObject();
        QString deviceFault;
        FieldReader field(object, where, &deviceFault);
        SiteDevice device;
        device.devType = field.Number("devType", std::numeric_limits<uint32_t>::max());
        device.ip = field.Text("ip", IP_WIDTH);
        device.dataPort = field.Number("dataPort", std::numeric_limits<uint32_t>::max());
        // The cast loses nothing, as Number has already refused anything above 0xFFFF.
        device.httpPort = static_cast<uint16_t>(field.Number("httpPort", 0xFFFF));
        device.mac = field.Text("mac", TEXT_WIDTH);
        device.version = field.Text("version", TEXT_WIDTH);
        device.userName = field.Text("user", TEXT_WIDTH);
        device.ticked = field.Flag("ticked");
        // Before version 3 every device was reached by the native protocol.
        if (version >= 3) {
            device.protocol = field.Protocol("protocol");
        }
        if (!deviceFault.isEmpty()) {
            // Taken from the raw member because device.ip is empty when the address itself was
            // refused. The cut to 32 characters keeps an overlong address from flooding the
            // message.
            const QString ip = object.value("ip").toString().left(IP_WIDTH * 2);
            load.dropped.push_back(ip.isEmpty() ? deviceFault
                                                : QStringLiteral("%1 (%2)").arg(deviceFault, ip));
            continue;
        }
        load.site.devices.push_back(std::move(device));
    }
    const QJsonArray logArray = log.toArray();
    // Unlike a bad device, one bad log entry ends the loop and refuses the file. An entry's
    // protocol is not read and keeps its default, Native.
    for (qsizetype i = 0; i < logArray.size() && fault.isEmpty(); ++i) {
        if (!logArray[i].isObject()) {
            fault = QStringLiteral("log[%1] is not an object").arg(i);
            break;
        }
        const QString where = QStringLiteral("log[%1]").arg(i);
        FieldReader field(logArray[i].toObject(), where, &fault);
        LogEntry entry;
        // A time written without an offset is taken as local time and converted; LogEntry holds
        // UTC.
        entry.time = QDateTime::fromString(field.String("time"), Qt::ISODateWithMs).toUTC();
        entry.action = field.String("action");
        entry.device = field.String("device");
        entry.detail = field.String("detail");
        // Skipped when a fault is noted already, so a missing time is reported as "is not a text"
        // and not as an invalid time.
        if (fault.isEmpty() && !entry.time.isValid()) {
            fault = where + QStringLiteral(".time is not a time");
        }
        load.site.log.push_back(std::move(entry));
    }
    if (!fault.isEmpty()) {
        return Damaged(path, fault);
    }
    // `problem` stays None here: the site opens with the remaining devices, and the message tells
    // the user which ones were left out.
    if (!load.dropped.empty()) {
        QString names;
        for (const QString& dropped : load.dropped) {
            names += (names.isEmpty() ? QString() : QStringLiteral("; ")) + dropped;
        }
        const QString count = load.dropped.size() == 1
                                  ? QStringLiteral("one device")
                                  : QStringLiteral("%1 devices").arg(load.dropped.size());
        load.message = QStringLiteral("%1: %2 could not be read and %3 left out of the list: "
                                      "%4.")
                           .arg(path, count,
                                load.dropped.size() == 1 ? QStringLiteral("was")
                                                         : QStringLiteral("were"),
                                names);
    }
    return load;
}

SiteLoad LoadSiteFile(const QString& path) {
    auto unreadable = [&path](const QString& why) {
        return Refused(SiteProblem::Unreadable,
                       QStringLiteral("%1 could not be read: %2. It was not opened and will "
                                      "not be overwritten.")
                           .arg(path, why));
    };
    // Not blocking: opening a FIFO waits for a writer, for ever. Only a
    // regular file is read, checked on what was opened, not on the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, since later calls may change errno.
        const int code = errno;
        // Kept apart from the other errors because SiteDocument::Open may answer Missing with a
        // new site bound to this path. A file that exists but cannot be opened must not take that
        // way.
        if (code == ENOENT) {
            return Refused(SiteProblem::Missing, QStringLiteral("%1 does not exist.").arg(path));
        }
        return unreadable(QString::fromLocal8Bit(std::strerror(code)));
    }
    QFile file;
    // Once open succeeds, the QFile owns the descriptor and closes it on each return below. The
    // explicit close is for the failure path, where ownership was not taken.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadable(file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return unreadable(QStringLiteral("it is not a regular file"));
    }
    // One byte more than the bound tells a file that grew after the check.
    const QByteArray bytes = file.read(MAX_SITE_FILE_SIZE + 1);
    // Both sizes are needed: st_size catches a file too large when checked, and the extra byte
    // read catches one that grew past the bound since. A file of exactly 64 MiB is accepted.
    if (bytes.size() > MAX_SITE_FILE_SIZE || status.st_size > MAX_SITE_FILE_SIZE) {
        return unreadable(QStringLiteral("it is larger than %1 MiB, more than any site holds")
                              .arg(MAX_SITE_FILE_SIZE / (1024 * 1024)));
    }
    // Checked before parsing, so that a failed read is reported as unreadable and not as a damaged
    // site.
    if (file.error() != QFileDevice::NoError) {
        return unreadable(file.errorString());
    }
    return SiteFromJson(bytes, path);
}

// The whole content is built in memory before the file is touched, and a failure comes back as
// false for the caller to handle; SiteDocument::SaveAs relies on that to keep its old id and path.
bool SaveSiteFile(const QString& path, const Site& site, QString* error) {
    return WriteFileAtomically(path, SiteToJson(site), error);
}

}  // namespace lt::site
