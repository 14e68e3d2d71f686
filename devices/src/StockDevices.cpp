#include "devices/StockDevices.h"

namespace devices {
namespace {

Strings vexmoor(const char* product, const char* serialNumber)
{
    return {"Vexmoor", product, serialNumber};
}

}  // namespace

Description echo64Model(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"echo64", vendorId, productId, 1, 64, {{0, {interruptIn(1, 64), interruptOut(2, 64)}}},
            vexmoor("Echo 64", "E64-0001")};
}

Description setReport8Model(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"setreport8", vendorId, productId, 1, 8, {{0, {interruptIn(1, 64, 10)}}},
            vexmoor("SetReport 8", "SR8-0001")};
}

Description streamModel(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"stream", vendorId, productId, 1, 64, {{0, {interruptIn(1, 64), interruptOut(2, 64)}}},
            vexmoor("Stream 64", "S64-0001")};
}

}  // namespace devices
