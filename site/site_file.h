#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "site/site_model.h"

namespace lt::site {

// A site file is JSON: {"format": "lan-trevisk-site", "version": 3, "id",
// "firmwarePath", "devices": [...]}; its log lies beside it
// (activity_log_file.h). Each device names its protocol ("native" or
// "onvif"); versions 1 and 2 knew only the native one, and their devices
// open as native. Version 1 kept the log inside, as "log": [...]; such a
// file is still read, with its log. A reader refuses any version above the
// one it writes, since it cannot know what a newer one means and writing it
// back would lose it.
inline constexpr int SITE_FORMAT_VERSION = 3;

enum class SiteProblem {
    None,
    Missing,     // no file at the path
    Unreadable,  // the file exists but cannot be read
    Damaged,     // not a site file of any version, or not well formed
    Newer,       // written by a newer version of the program
};

struct SiteLoad {
    SiteProblem problem = SiteProblem::None;
    // For the user, naming the file: why it was refused, or, when None,
    // which devices were left out; empty when None and nothing was left out.
    QString message;
    Site site;  // valid only when problem is None
    // Each device that could not be read, by its place and address, with
    // what is wrong with it. The site holds the others.
    std::vector<QString> dropped;
    // The site's log is the one in `site` (a version 1 file, a new site),
    // not the log file beside it.
    bool logInSite = false;
};

// The file's bytes for `site`, without its log; what they hold always reads back. A device
// text that is no UTF-8 or is longer than its field keeps is written as a
// device would keep it: U+FFFD for bytes that are no UTF-8, cut on a letter
// boundary.
QByteArray SiteToJson(const Site& site);
// The site in `bytes`; `path` only names the file in messages.
SiteLoad SiteFromJson(const QByteArray& bytes, const QString& path);

// Far more than a site of thousands of devices with a long log takes.
inline constexpr qint64 MAX_SITE_FILE_SIZE = qint64{64} * 1024 * 1024;

// Reads only a regular file of at most MAX_SITE_FILE_SIZE bytes; anything
// else (a FIFO, a device, a larger file) is Unreadable, without waiting.
SiteLoad LoadSiteFile(const QString& path);
// Atomic: on failure the file at `path` is as it was.
[[nodiscard]] bool SaveSiteFile(const QString& path, const Site& site, QString* error);

}  // namespace lt::site
