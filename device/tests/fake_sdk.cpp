#include "device/tests/fake_sdk.h"

#include <cstdio>
#include <cstring>

#include "sdk/net_sdk.h"

namespace lt::testing {

FakeSdk& FakeSdk::Get() {
    static FakeSdk sdk;
    return sdk;
}

void FakeSdk::Reset() {
    std::lock_guard lock(mutex);
    calls.clear();
    ipcGetResult = portGetResult = addressGetResult = 1;
    ipcBlock.assign(1412, 0);
    portReply.assign(44, 0);
    addressReply.assign(308, 0);
    lastSetBlock.clear();
}

std::vector<std::string> FakeSdk::Calls() {
    std::lock_guard lock(mutex);
    return calls;
}

void FakeSdk::Note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
}

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

int Answer(int result, const std::vector<uint8_t>& bytes, void* buffer, uint32_t size) {
    if (result != 0) {
        std::memcpy(buffer, bytes.data(), std::min<size_t>(size, bytes.size()));
    }
    return result;
}

}  // namespace

}  // namespace lt::testing

using lt::testing::FakeSdk;

int NET_SDK_Init() {
    return 1;
}
void NET_SDK_Cleanup() {}
void NET_SDK_CancelLogins() {}
int NET_SDK_SetConnectTime(uint32_t, uint32_t) {
    return 1;
}
int NET_SDK_SetReconnect(uint32_t, int) {
    return 1;
}

int32_t NET_SDK_Login(const char*, uint16_t, const char*, const char*, _net_sdk_deviceinfo*) {
    FakeSdk::Get().Note("Login");
    return 0;
}
int32_t NET_SDK_GetLastError() {
    return NET_SDK_ERR_NO_ANSWER;
}
int NET_SDK_GetDeviceStatus(int32_t) {
    return 0;
}
int NET_SDK_Logout(int32_t login) {
    FakeSdk::Get().Note("Logout " + std::to_string(login));
    return 1;
}

int32_t NET_SDK_Upgrade(int, int32_t, const char*) {
    FakeSdk::Get().Note("Upgrade");
    return 0;
}
int32_t NET_SDK_GetUpgradeProgress(int32_t) {
    return -1;
}
int32_t NET_SDK_WaitUpgradeProgress(int32_t, int32_t, uint32_t, std::stop_token) {
    return -1;
}
int NET_SDK_WaitDeviceLost(int32_t login, uint32_t, std::stop_token) {
    return NET_SDK_GetDeviceStatus(login);
}
int NET_SDK_CloseUpgradeHandle(int32_t) {
    return 1;
}

int NET_SDK_GetIPCConfig(int32_t, uint32_t command, void* buffer, uint32_t size) {
    FakeSdk& sdk = FakeSdk::Get();
    sdk.Note("GetIPCConfig " + lt::testing::Hex(command) + " size " + std::to_string(size));
    std::lock_guard lock(sdk.mutex);
    return lt::testing::Answer(sdk.ipcGetResult, sdk.ipcBlock, buffer, size);
}

int NET_SDK_SetIPCConfig(int32_t, uint32_t command, const void* buffer, uint32_t size) {
    FakeSdk& sdk = FakeSdk::Get();
    sdk.Note("SetIPCConfig " + lt::testing::Hex(command) + " size " + std::to_string(size) +
             (buffer == nullptr ? " no buffer" : ""));
    std::lock_guard lock(sdk.mutex);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    sdk.lastSetBlock.assign(bytes, bytes == nullptr ? bytes : bytes + size);
    return 0;
}

int NET_SDK_EnterDVRConfig(int32_t) {
    FakeSdk::Get().Note("EnterDVRConfig");
    return 1;
}

int NET_SDK_ExitDVRConfig(int32_t) {
    FakeSdk::Get().Note("ExitDVRConfig");
    return 1;
}

int NET_SDK_GetDVRConfig(int32_t, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                         uint32_t* returned, int flag) {
    FakeSdk& sdk = FakeSdk::Get();
    sdk.Note("GetDVRConfig " + lt::testing::Hex(command) + " channel " + std::to_string(channel) +
             " size " + std::to_string(size) + " flag " + std::to_string(flag));
    if (returned != nullptr) {
        *returned = 0;
    }
    std::lock_guard lock(sdk.mutex);
    if (command == DVR_GET_NETWORK_PORTS) {
        return lt::testing::Answer(sdk.portGetResult, sdk.portReply, buffer, size);
    }
    if (command == DVR_GET_NETWORK_ADDRESS) {
        return lt::testing::Answer(sdk.addressGetResult, sdk.addressReply, buffer, size);
    }
    return 0;
}

int NET_SDK_SetDVRConfig(int32_t, uint32_t command, int32_t channel, const void* buffer,
                         uint32_t size) {
    FakeSdk& sdk = FakeSdk::Get();
    sdk.Note("SetDVRConfig " + lt::testing::Hex(command) + " channel " + std::to_string(channel) +
             " size " + std::to_string(size));
    std::lock_guard lock(sdk.mutex);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    sdk.lastSetBlock.assign(bytes, bytes + size);
    return 0;
}

int NET_SDK_RestoreConfig(int32_t) {
    FakeSdk::Get().Note("RestoreConfig");
    return 1;
}

int NET_SDK_RebootDVR(int32_t) {
    FakeSdk::Get().Note("RebootDVR");
    return 1;
}
