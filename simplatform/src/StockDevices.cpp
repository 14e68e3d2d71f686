/*
 * Builds ready-made device models, each with a single interface 0; two pair an interrupt IN
 * endpoint 1 with an interrupt OUT endpoint 2, while setReport8Model has no OUT endpoint.
 */
#include "simplatform/StockDevices.h"

namespace sim {

DeviceModel echo64Model(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"echo64", vendorId, productId, 1, 64, {{0, {interruptIn(1, 64), interruptOut(2, 64)}}}};
}

DeviceModel setReport8Model(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"setreport8", vendorId, productId, 1, 8, {{0, {interruptIn(1, 64, 10)}}}};
}

DeviceModel streamModel(std::uint16_t vendorId, std::uint16_t productId)
{
    return {"stream", vendorId, productId, 1, 64, {{0, {interruptIn(1, 64), interruptOut(2, 64)}}}};
}

}  // namespace sim
