// The merge of the two searches into one list, as the window's search
// session runs it on the UI thread at each search's end: 1024 native
// devices and 1024 cameras, half of which answered the native search too,
// a quarter with a MAC that a login told. Prints the median of 31 merges.
//
//   search_merge_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "onvif/discovery_messages.h"
#include "onvifsearch/search_rows.h"

using lt::discovery::SetFieldText;
using lt::onvifsearch::FoundCamera;
using lt::onvifsearch::KnownDetails;

namespace {

constexpr int DEVICES = 1024;
constexpr int ROUNDS = 31;

std::string Address(int net, int i) {
    return "10." + std::to_string(net) + "." + std::to_string(i / 250) + "." +
           std::to_string(1 + i % 250);
}

std::string Mac(int net, int i) {
    char text[18];
    std::snprintf(text, sizeof text, "00:1A:%02X:00:%02X:%02X", net, (i >> 8) & 0xFF, i & 0xFF);
    return text;
}

}  // namespace

int main() {
    std::vector<DeviceRecord> native(DEVICES);
    for (int i = 0; i < DEVICES; ++i) {
        SetFieldText(native[i].ip, Address(1, i));
        SetFieldText(native[i].mac, Mac(1, i));
        native[i].devType = DEV_TYPE_NVR;
    }
    // Even cameras are the native devices' other side, odd ones of their
    // own; every fourth has a login that told its MAC.
    std::vector<FoundCamera> cameras(DEVICES);
    std::unordered_map<std::string, KnownDetails> known;
    for (int i = 0; i < DEVICES; ++i) {
        const std::string ip = i % 2 == 0 ? Address(1, i) : Address(2, i);
        cameras[i].from = ip;
        cameras[i].target.endpoint = "urn:uuid:" + std::to_string(i);
        cameras[i].target.types = {lt::onvif::NetworkVideoTransmitterType()};
        cameras[i].target.xaddrs = {"http://" + ip + ":8080/onvif/device_service"};
        if (i % 4 == 1) {
            known.emplace(ip, KnownDetails{Mac(2, i), "V5.0"});
        }
    }
    const lt::onvifsearch::KnownDetailsAt lookup =
        [&known](std::string_view ip) -> std::optional<KnownDetails> {
        const auto found = known.find(std::string(ip));
        return found == known.end() ? std::nullopt : std::optional(found->second);
    };
    std::vector<double> times;
    size_t rows = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        rows = lt::onvifsearch::MergeSearchRows(native, cameras, lookup).size();
        times.push_back(std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    }
    std::sort(times.begin(), times.end());
    std::printf("merge of %d native devices and %d cameras: %zu rows, median %.3f ms "
                "(%.3f to %.3f)\n",
                DEVICES, DEVICES, rows, times[ROUNDS / 2], times.front(), times.back());
    std::printf("figure merge %.3f -\n", times[ROUNDS / 2]);
    return rows == static_cast<size_t>(DEVICES + DEVICES / 2) ? 0 : 1;
}
