#pragma once

// Which protocol object reaches a listed device of each protocol kind, and
// back: the window and its jobs make every connection object through
// ProtocolFor and save, export and log the kind KindOf tells.

#include "device/device_protocol.h"
#include "discovery/protocol_kind.h"

class CUpgradeDevice;

// The protocol object for devices of `kind`; it lives to the end of the
// program. Any thread.
lt::device::CDeviceProtocol& ProtocolFor(lt::discovery::ProtocolKind kind);
// The kind of the protocol `device` was made with.
lt::discovery::ProtocolKind KindOf(const CUpgradeDevice& device);

// For tests only: ONVIF devices made from now on are reached through
// `protocol` (null: the program's own again). UI thread, before the window
// makes any.
void SetOnvifProtocolForTests(lt::device::CDeviceProtocol* protocol);
