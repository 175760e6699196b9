#include "device/offline_reason.h"

#include <algorithm>
#include <optional>

#include "device/upgrade_device.h"

using lt::discovery::FieldText;

namespace lt::device {

std::string OfflineReasonOf(const CUpgradeDevice& device,
                            const std::vector<lt::discovery::Subnet>& networks) {
    if (device.Online() != 0) {
        return {};
    }
    const std::string why = device.OfflineReason();
    const std::optional<uint32_t> address =
        lt::discovery::ParseAddress(FieldText(device.RecordCopy().ip));
    const bool onOwnSubnet =
        !address || networks.empty() ||
        std::any_of(networks.begin(), networks.end(), [&](const lt::discovery::Subnet& net) {
            return (*address & net.mask) == (net.address & net.mask);
        });
    if (onOwnSubnet) {
        return why;
    }
    return why.empty() ? std::string(OTHER_SUBNET_REASON)
                       : std::string(OTHER_SUBNET_REASON) + "; " + why;
}

}  // namespace lt::device
