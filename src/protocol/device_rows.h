// Rows of the device table (bsl/device_table.h) that the instrument protocol
// treats specially, by their index.
#pragma once

#include <cstdint>

namespace orlo::row {

constexpr uint8_t kUnknown = 0;
constexpr uint8_t kKv2 = 1;
constexpr uint8_t kKv2b = 2;
constexpr uint8_t kKv20 = 3;
constexpr uint8_t kFieldHub = 4;
constexpr uint8_t kLinkHub = 5;
constexpr uint8_t kMoistraLite = 6;
constexpr uint8_t kTQ5Plus = 7;
constexpr uint8_t kZR60 = 8;
constexpr uint8_t kStomaflux = 9;
constexpr uint8_t kDigitalSensor = 10;
constexpr uint8_t kMoistsorbIG = 11;
constexpr uint8_t kSeries3 = 12;
constexpr uint8_t kVCD = 13;
constexpr uint8_t kVeritor = 14;
constexpr uint8_t kMoistra4 = 15;
constexpr uint8_t kKVT = 16;
constexpr uint8_t kHX7D = 17;
constexpr uint8_t kZQ8 = 18;
constexpr uint8_t kTLR4 = 19;
constexpr uint8_t kPre = 20;
constexpr uint8_t kSprigo = 21;
constexpr uint8_t kMoistra4TDL = 22;
constexpr uint8_t kTalven = 23;
constexpr uint8_t kDrawFlo = 24;

// The data loggers: their settings, clock and data go through the logger
// command family.
constexpr bool IsLogger(uint8_t type) {
  return type == kKv2b || type == kKv20 || type == kFieldHub || type == kZQ8 || type == kTLR4;
}

}  // namespace orlo::row
