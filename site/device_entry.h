#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The checks a device's typed address, ports and user name pass before the
// device joins the working list, whether typed into the manual-add page or
// read from an imported file. Pure functions; no UI.

// The checked fields in the order they are checked; the first that fails
// ends the check, and every field before it has passed.
enum class EntryField { None, Ip, DataPort, HttpPort, User };

struct DeviceEntry {
    std::string ip;  // canonical dotted quad
    uint32_t dataPort = 0;
    uint32_t httpPort = 0;  // the record keeps its low 16 bits
    std::string user;
};

struct EntryCheck {
    EntryField failed = EntryField::None;
    // The values of the fields that passed: complete when nothing failed.
    DeviceEntry entry;
    bool Passed() const { return failed == EntryField::None; }
};

// The address must be a dotted quad (it becomes its canonical text), the
// ports decimal digits only (an empty port is 0; numbers beyond 32 bits wrap),
// and the user name must not be empty.
EntryCheck CheckDeviceEntry(std::string_view ip, std::string_view dataPort,
                            std::string_view httpPort, std::string_view user);

// The kind box of the manual-add page lists NVR, DVR, IPC in this order;
// any other index is an unrecognised kind, 0.
uint32_t KindFromIndex(int kindIndex);
// The kind code of a kind name as the lists show it ("NVR", "DVR", "IPC",
// any letter case); "Unknown" and an empty text give 0. False for any other
// text.
[[nodiscard]] bool KindFromName(std::string_view name, uint32_t* devType);
