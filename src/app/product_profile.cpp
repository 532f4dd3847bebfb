#include "app/product_profile.h"

#include "bsl/device_table.h"

namespace orlo {
namespace {

// Columns: erase-warning flag, version document path. Same rows as the
// device table.
constexpr ProductProfile kProfiles[kDeviceTableRows] = {
    /*  0 UNKNOWN  */ {false, ""},
    /*  1 KV2      */ {true, "/versionfinder/Kv2-Firmware.html"},
    /*  2 KV2B     */ {true, "/versionfinder/Kv2b-Firmware.html"},
    /*  3 KV20     */ {true, "/versionfinder/Kv20-Firmware.txt"},
    /*  4 FH       */ {true, "/versionfinder/FieldHub-Firmware.txt"},
    /*  5 LH       */ {true, "/versionfinder/LinkHub-Firmware.txt"},
    /*  6 MLITE    */ {false, "/versionfinder/MLite-Firmware.txt"},
    /*  7 TQP      */ {true, "/versionfinder/TQP-Firmware.txt"},
    /*  8 ZR60     */ {true, "/versionfinder/ZR60-Firmware.txt"},
    /*  9 SFX      */ {true, "/versionfinder/SFX-Firmware.txt"},
    /* 10 ORVID-TE */ {false, "/versionfinder/OrvidTE-Firmware.txt"},
    /* 11 KSIG     */ {true, "/versionfinder/KSIG-Firmware.txt"},
    /* 12 Z3U      */ {false, "/versionfinder/Z3U-Firmware.html"},
    /* 13 VCD      */ {false, "/versionfinder/VCD-Firmware.txt"},
    /* 14 VR       */ {true, "/versionfinder/VR-Firmware.txt"},
    /* 15 MS4      */ {true, "/versionfinder/MS4-Firmware.txt"},
    /* 16 KVT      */ {true, "/versionfinder/KVT-Firmware.txt"},
    /* 17 HX7D     */ {false, "/versionfinder/HX7D-Firmware.txt"},
    /* 18 ZQ8      */ {true, "/versionfinder/ZQ8-Firmware.txt"},
    /* 19 TLR      */ {true, "/versionfinder/TLR-Firmware.txt"},
    /* 20 PRE      */ {false, "/versionfinder/PRE-Firmware.txt"},
    /* 21 SPRIGO   */ {false, "/versionfinder/Sprigo-Firmware.txt"},
    /* 22 MS4TDL   */ {true, "/versionfinder/MS4TDL-Firmware.txt"},
    /* 23 QHI      */ {true, "/versionfinder/QHI-Firmware.txt"},
    /* 24 DRAWFLO  */ {false, "/versionfinder/DrawFlo-Firmware.txt"},
};

constexpr ProductProfile kNoProfile = {false, ""};

}  // namespace

const ProductProfile& ProductProfileFor(uint32_t type) {
  return type < static_cast<uint32_t>(kDeviceTableRows) ? kProfiles[type] : kNoProfile;
}

}  // namespace orlo
