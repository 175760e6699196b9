// Devices with arbitrary texts (any bytes, any length, as a device or an
// imported file may give them) saved as a site file and read back: the file
// must open with every device, and saving what was read must give the same
// bytes again.
#include <cstdint>
#include <cstring>
#include <string>

#include "site/site_file.h"

namespace {

// Takes bytes off the front of the input; empty once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_size == 0; }

    uint32_t Number() {
        uint32_t value = 0;
        for (int i = 0; i < 4 && m_size > 0; ++i) {
            value = value << 8 | Take();
        }
        return value;
    }

    // A text whose length is its first byte (up to 40, past every field).
    std::string Text() {
        size_t length = m_size > 0 ? Take() % 41 : 0;
        std::string text;
        while (length-- > 0 && m_size > 0) {
            text.push_back(static_cast<char>(Take()));
        }
        return text;
    }

private:
    uint8_t Take() {
        --m_size;
        return *m_data++;
    }

    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    lt::site::Site site;
    site.id = QStringLiteral("fuzz");
    while (!input.Empty() && site.devices.size() < 64) {
        lt::site::SiteDevice device;
        device.devType = input.Number();
        device.dataPort = input.Number();
        device.httpPort = static_cast<uint16_t>(input.Number());
        device.ticked = (device.devType & 1) != 0;
        device.protocol = (device.devType & 2) != 0 ? lt::discovery::ProtocolKind::Onvif
                                                    : lt::discovery::ProtocolKind::Native;
        device.ip = input.Text();
        device.mac = input.Text();
        device.version = input.Text();
        device.userName = input.Text();
        site.devices.push_back(std::move(device));
    }
    const QByteArray saved = lt::site::SiteToJson(site);
    const lt::site::SiteLoad load = lt::site::SiteFromJson(saved, QStringLiteral("fuzz.json"));
    if (load.problem != lt::site::SiteProblem::None || !load.dropped.empty() ||
        load.site.devices.size() != site.devices.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < site.devices.size(); ++i) {
        const lt::site::SiteDevice& before = site.devices[i];
        const lt::site::SiteDevice& after = load.site.devices[i];
        if (after.devType != before.devType || after.dataPort != before.dataPort ||
            after.httpPort != before.httpPort || after.ticked != before.ticked ||
            after.protocol != before.protocol) {
            __builtin_trap();
        }
    }
    if (lt::site::SiteToJson(load.site) != saved) {
        __builtin_trap();
    }
    return 0;
}
