// Identifiers of resources handed in with their keys.
#pragma once

#include <array>
#include <cstdint>

namespace tqOS {

// 16 bytes; the default identifier is all zero.
struct Uuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace tqOS
