#pragma once
// CRC of UDF descriptor tags: CRC-16/CCITT (polynomial 0x1021, initial value
// 0, most significant bit first, no final XOR).

#include <cstddef>
#include <cstdint>

namespace plat::imaging::udf {

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

}  // namespace plat::imaging::udf
