// The conversions between the program's network values and the blocks that
// carry them: each field lands where its block keeps it, and every byte the
// conversion does not name stays as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "device/network_params.h"
#include "discovery/address_text.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace {

// Every value differs from the others, so a conversion that swaps two fields cannot pass
// unnoticed. The struct starts zeroed, which leaves no stray bytes behind the texts.
NetworkParams Sample() {
    NetworkParams params{};
    params.httpPort = 8080;
    params.dataPort = 9000;
    SetFieldText(params.ip, "10.1.2.3");
    SetFieldText(params.subMask, "255.255.0.0");
    SetFieldText(params.gateway, "10.1.0.1");
    SetFieldText(params.dnsServer, "10.1.0.53");
    return params;
}

// The address is a parameter because reading a recorder's blocks gives back the address it was
// reached at, not the one written.
void ExpectSample(const NetworkParams& params, const char* ip) {
    EXPECT_EQ(params.httpPort, 8080);
    EXPECT_EQ(params.dataPort, 9000);
    EXPECT_EQ(FieldText(params.ip), ip);
    EXPECT_EQ(FieldText(params.subMask), "255.255.0.0");
    EXPECT_EQ(FieldText(params.gateway), "10.1.0.1");
    EXPECT_EQ(FieldText(params.dnsServer), "10.1.0.53");
}

template <class Block>
Block Filled() {
    Block block;
    // The filler is not zero, so an untouched byte can be told from a cleared one, and no text in
    // the block has a terminator until a conversion writes it.
    std::memset(&block, 0xA5, sizeof(block));
    return block;
}

TEST(NetworkParamsTest, ACameraBlockTakesAndGivesEveryValueAndKeepsTheRest) {
    IpcNetworkConfig block = Filled<IpcNetworkConfig>();
    lt::device::PutNetworkParams(Sample(), block);
    ExpectSample(lt::device::NetworkParamsOf(block), "10.1.2.3");
    for (uint8_t byte : block.reserved20) {
        ASSERT_EQ(byte, 0xA5);
    }
    EXPECT_EQ(block.reserved1402[9], 0xA5);
}

TEST(NetworkParamsTest, ARecorderBlockCarriesAddressesAsNumbersAndShowsTheAddressReached) {
    DvrNetworkWrite block = Filled<DvrNetworkWrite>();
    lt::device::PutNetworkParams(Sample(), block);
    // This field is the exception to keeping the rest: it held filler before, so a zero can only
    // have been written by the conversion.
    EXPECT_EQ(block.address.cleared, 0u);
    EXPECT_EQ(block.address.ip, TextToIpv4("10.1.2.3"));
    EXPECT_EQ(block.ports.reserved0[0], 0xA5);
    EXPECT_EQ(block.address.reserved24[0], 0xA5);
    // The recorder's own idea of its address is not what is shown.
    const char reachedAt[16] = "192.168.7.7";
    ExpectSample(lt::device::NetworkParamsOf(block.ports, block.address, reachedAt),
                 "192.168.7.7");
}

TEST(NetworkParamsTest, TextsFilledToTheLastByteComeBackTerminated) {
    IpcNetworkConfig block = Filled<IpcNetworkConfig>();
    // No terminator is left in the source field. The result must stop after 15 characters and hold
    // a zero in its last byte.
    std::memset(block.ip, '7', sizeof(block.ip));
    const NetworkParams params = lt::device::NetworkParamsOf(block);
    EXPECT_EQ(params.ip[sizeof(params.ip) - 1], '\0');
    EXPECT_EQ(FieldText(params.ip), std::string(15, '7'));
}

TEST(NetworkParamsTest, ARecordTakesAllValuesOrOnlyTheLoginAddress) {
    DeviceRecord all = Filled<DeviceRecord>();
    lt::device::PutNetworkParams(Sample(), all);
    EXPECT_EQ(all.dataPort, 9000u);
    EXPECT_EQ(all.httpPort, 8080);
    EXPECT_EQ(FieldText(all.dnsServer), "10.1.0.53");
    EXPECT_EQ(FieldText(all.gateway), "10.1.0.1");
    // Four filler bytes read as one number, which shows that the device kind was left alone.
    EXPECT_EQ(all.devType, 0xA5A5A5A5u);

    DeviceRecord login = Filled<DeviceRecord>();
    lt::device::PutLoginAddress(Sample(), login);
    EXPECT_EQ(FieldText(login.ip), "10.1.2.3");
    EXPECT_EQ(login.dataPort, 9000u);
    EXPECT_EQ(login.httpPort, 8080);
    // The sample does carry a mask, so filler here proves that it was not copied. The cast matters
    // where char is signed: 0xA5 would read as -91 and never equal 165.
    EXPECT_EQ(static_cast<uint8_t>(login.subMask[0]), 0xA5);
}

}  // namespace
