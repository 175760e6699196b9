#include "device/staged_path.h"

#include <unistd.h>

#include <QStandardPaths>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "discovery/address_text.h"
#include "platform/module_directory.h"

namespace {

constexpr size_t STAGED_PATH_CAPACITY = 260;

bool IsCanonicalAddress(std::string_view ip) {
    char text[16] = {};
    if (ip.size() >= sizeof(text)) {
        return false;
    }
    std::memcpy(text, ip.data(), ip.size());
    return NormalizeDottedQuad(text) && ip == text;
}

}  // namespace

std::optional<std::string> StagedPathFor(const std::string& stagingFolder, std::string_view ip,
                                         std::string_view chosenPath) {
    if (!IsCanonicalAddress(ip)) {
        return std::nullopt;
    }
    size_t slash = chosenPath.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? chosenPath : chosenPath.substr(slash + 1);
    size_t dot = name.find('.');
    std::string_view suffix = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    std::string path = stagingFolder + "/" + std::string(ip) + std::string(suffix);
    if (path.size() >= STAGED_PATH_CAPACITY) {
        return std::nullopt;
    }
    return path;
}

std::string ChooseStagingFolder(const std::string& programFolder, const std::string& cacheFolder) {
    namespace fs = std::filesystem;
    const std::string beside = programFolder + "/TMP";
    std::error_code error;
    if (cacheFolder.empty() ||
        (fs::is_directory(beside, error) && access(beside.c_str(), W_OK | X_OK) == 0)) {
        return beside;
    }
    const std::string own = cacheFolder + "/TMP";
    // A folder that cannot be made shows later: the copy into it fails, and
    // so does that device's upgrade.
    fs::create_directories(own, error);
    return own;
}

std::string StagingFolder() {
    return ChooseStagingFolder(lt::ModuleDirectory(),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                   .toStdString());
}
