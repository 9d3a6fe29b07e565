// The e-map's two record files in the folder "MapData" beside the program:
// "MapInfo.dll" (maps and sub-maps) and "MapDevInfo.dll" (placed devices).
// Despite the names they are plain arrays of fixed-size records, little-endian
// integers, texts NUL-terminated GBK with the rest of each field zero. The
// records are read and written field by field, so the layout on disk does not
// depend on the compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

struct MAP_INFO {
  std::int32_t nType;      // 0 map, 1 sub-map
  char szName[1024];       // unique among all maps
  char szPicture[1024];    // full path of the picture (GBK)
  char szParent[1024];     // the map that holds a sub-map's hotspot; "" for a map
  std::int32_t x;          // hotspot on the parent, view client pixels
  std::int32_t y;
};

struct MAP_DEV_INFO {
  char szMap[1024];        // the map it is placed on
  char szDevName[256];     // DevName of the device
  std::int32_t nAlarm;     // 0 normal icon, 1 alarm icon
  std::int32_t x;          // icon centre, view client pixels
  std::int32_t y;
};

namespace mapfile {

constexpr std::size_t kMapInfoSize = 3084;
constexpr std::size_t kMapDevInfoSize = 1292;

// Field offsets inside one record on disk.
constexpr std::size_t kMapType = 0, kMapName = 4, kMapPicture = 1028, kMapParent = 2052, kMapX = 3076,
                      kMapY = 3080;
constexpr std::size_t kDevMap = 0, kDevName = 1024, kDevAlarm = 1280, kDevX = 1284, kDevY = 1288;

std::string EncodeMaps(const std::list<MAP_INFO>& maps);
std::string EncodeDevs(const std::list<MAP_DEV_INFO>& devs);
// Appends every whole record of bytes; a trailing partial record is ignored.
void DecodeMaps(std::string_view bytes, std::list<MAP_INFO>& maps);
void DecodeDevs(std::string_view bytes, std::list<MAP_DEV_INFO>& devs);

// "<program folder>MapData/" and the two files in it.
std::string Folder();
std::string MapInfoPath();
std::string MapDevInfoPath();

// Deletes the temporary files that saves cut short left in the folder.
void RemoveLeftovers();
// Appends what the two files hold (a missing or unreadable file adds
// nothing).
void Load(std::list<MAP_INFO>& maps, std::list<MAP_DEV_INFO>& devs);
// Rewrites both files whole, each through a temporary file and a rename, so
// that a crash leaves every file either old or new, never cut. False (logged)
// when either could not be written.
bool Save(const std::list<MAP_INFO>& maps, const std::list<MAP_DEV_INFO>& devs);

}  // namespace mapfile
