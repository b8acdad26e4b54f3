// CRC-16 as LZH archives use it (polynomial 0x8005, reflected, initial 0):
// over the original file's bytes and over each level-2 header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::archive {

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace zq::archive
