#pragma once

// The broadcast search as the commands use it.

#include <string>
#include <vector>

#include "discovery/device_record.h"
#include "onvifsearch/camera_search.h"

namespace lt::cli {

// A search that cannot bind its port finds nothing at once; this tells that
// apart from a LAN without devices.
bool SearchPortFree();
// Why a command stopped when SearchPortFree() failed.
std::string SearchPortTaken();

// One search on every interface, ended after `idleSeconds` without a reply.
std::vector<DeviceRecord> SearchLan(int idleSeconds);
// The same; `notSent` is set when the request could not go out (then
// nothing was found), to why.
std::vector<DeviceRecord> SearchLan(int idleSeconds, std::string& notSent);

// One WS-Discovery search for ONVIF cameras on every interface, ended after
// `idleSeconds` without an answer; `notSent` as for SearchLan.
std::vector<onvifsearch::FoundCamera> SearchCameras(int idleSeconds, std::string& notSent);

// Why a command stopped when its search sent nothing.
std::string SearchNotSent(const std::string& why);

}  // namespace lt::cli
