// The e-map's two record files in the folder "MapData" beside the program:
// "MapInfo.dll" (maps and sub-maps) and "MapDevInfo.dll" (placed devices).
// Despite the names they are plain arrays of fixed-size records, little-endian
// integers, texts NUL-terminated GBK with the rest of each field zero. The
// records are read and written field by field, so the layout on disk does not
// depend on the compiler.
//
// A placement names its device by DevName, which two recorders' channels
// share ("Channel-2"). So that a placement stands for one channel, the
// channel's device id and number are kept in the spare tail of the record's
// map field, behind a tag: the map name ends long before it (names are at
// most 30 characters), a reader that takes the field as a NUL-terminated text
// never sees it, and the record keeps its size. A record without the tag (an
// earlier release's file) reads with an empty id: the view binds it to a
// device by its name when it loads.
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
  // The channel it stands for: the device's DevId ("" while not known) and
  // the channel number (DeviceRegistry::ChannelOf). Kept in the map field's
  // tail on disk (see above).
  char szDevId[256];
  std::int32_t nChannel;
};

namespace mapfile {

constexpr std::size_t kMapInfoSize = 3084;
constexpr std::size_t kMapDevInfoSize = 1292;

// Field offsets inside one record on disk.
constexpr std::size_t kMapType = 0, kMapName = 4, kMapPicture = 1028, kMapParent = 2052, kMapX = 3076,
                      kMapY = 3080;
constexpr std::size_t kDevMap = 0, kDevName = 1024, kDevAlarm = 1280, kDevX = 1284, kDevY = 1288;
// The channel's key inside the map field: a 4-byte tag, the channel number,
// the device id (NUL-terminated). Written only when the map name ends before
// the tag.
constexpr std::size_t kDevKeyTag = 512, kDevKeyChannel = 516, kDevKeyId = 520;
constexpr char kDevKeyTagText[4] = {'D', 'K', 'E', 'Y'};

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
