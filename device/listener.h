#pragma once

class CUpgradeDevice;

// What a connection object reports. The status and progress threads call
// these; an implementation hands any change of the UI over to the UI thread
// and returns quickly. It must neither block on the UI thread nor destroy the
// reporting device from inside a call: the device's destructor waits for a
// report that is in progress.
class CListener {
public:
    // The device is now logged in (`online` 1) or not (0).
    virtual void OnStatusChanged(CUpgradeDevice* device, int online) = 0;
    // An upgrade progress value, or -1 for a failed upgrade.
    virtual void OnUpgradeProgress(CUpgradeDevice* device, int progress) = 0;
    // New network parameters were written to the device.
    virtual void OnNetworkChanged(CUpgradeDevice* device) = 0;
    // The device's `mac` and `version` were filled in from a search reply.
    virtual void OnDetailsFound(CUpgradeDevice* device) = 0;
    // A login failed for another reason than the one before
    // (CUpgradeDevice::OfflineReason); the device stays offline.
    virtual void OnOfflineReasonChanged(CUpgradeDevice* device) { (void)device; }

    virtual ~CListener() = default;
};
