/*
 * Turns the lists of maps and placements into fixed-size records and back, and keeps them in two
 * files. Save encodes each list into one zeroed buffer and writes it; Load reads each file whole
 * and appends its records to the caller's list. The helpers check no bounds, so a caller must hand
 * them whole records.
 */
#include "emap/MapData.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "app/StrFunc.h"

namespace mapfile {

namespace {

// Lowest byte first on every machine: 300 is stored as 2C 01 00 00. The shifts work on the
// unsigned value, so negative numbers keep their bits.
void PutInt(std::string& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt(std::string_view in, std::size_t at) {
  std::uint32_t u = 0;
  // Built from the highest byte down. The cast to unsigned char keeps a byte such as 0xFF from
  // spreading its sign over the others.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(in[at + i]);
  return static_cast<std::int32_t>(u);
}

// The text up to its NUL (the field's last byte stays zero), zero-filled.
template <std::size_t N>
void PutText(std::string& out, std::size_t at, const char (&field)[N]) {
  // Only the text is copied; the rest of the field is zero because the encoders start from a
  // zeroed buffer.
  const std::size_t n = strnlen(field, N - 1);
  std::memcpy(&out[at], field, n);
}

template <std::size_t N>
void GetText(std::string_view in, std::size_t at, char (&field)[N]) {
  std::memset(field, 0, N);
  const std::string_view src = in.substr(at, N);
  // At most N - 1 bytes are taken, so the result ends in a NUL even when the field on disk has
  // none.
  const std::size_t n = strnlen(src.data(), N - 1);
  std::memcpy(field, src.data(), n);
}

// A file that cannot be opened gives an empty string, which decodes to no records.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string EncodeMaps(const std::list<MAP_INFO>& maps) {
  std::string out(maps.size() * kMapInfoSize, '\0');
  std::size_t at = 0;
  for (const MAP_INFO& m : maps) {
    PutInt(out, at + kMapType, m.nType);
    PutText(out, at + kMapName, m.szName);
    PutText(out, at + kMapPicture, m.szPicture);
    PutText(out, at + kMapParent, m.szParent);
    PutInt(out, at + kMapX, m.x);
    PutInt(out, at + kMapY, m.y);
    at += kMapInfoSize;
  }
  return out;
}

std::string EncodeDevs(const std::list<MAP_DEV_INFO>& devs) {
  std::string out(devs.size() * kMapDevInfoSize, '\0');
  std::size_t at = 0;
  for (const MAP_DEV_INFO& d : devs) {
    PutText(out, at + kDevMap, d.szMap);
    // A map name that reaches byte 512 would be overwritten by the tag, so such a placement is
    // saved without its key, by device name only.
    if (d.szDevId[0] && strnlen(d.szMap, sizeof d.szMap) < kDevKeyTag) {
      std::memcpy(&out[at + kDevKeyTag], kDevKeyTagText, sizeof kDevKeyTagText);
      PutInt(out, at + kDevKeyChannel, d.nChannel);
      PutText(out, at + kDevKeyId, d.szDevId);
    }
    PutText(out, at + kDevName, d.szDevName);
    PutInt(out, at + kDevAlarm, d.nAlarm);
    PutInt(out, at + kDevX, d.x);
    PutInt(out, at + kDevY, d.y);
    at += kMapDevInfoSize;
  }
  return out;
}

void DecodeMaps(std::string_view bytes, std::list<MAP_INFO>& maps) {
  // In 6178 bytes the records at 0 and 3084 are read; the 10 bytes left over are not.
  for (std::size_t at = 0; at + kMapInfoSize <= bytes.size(); at += kMapInfoSize) {
    MAP_INFO m{};
    m.nType = GetInt(bytes, at + kMapType);
    GetText(bytes, at + kMapName, m.szName);
    GetText(bytes, at + kMapPicture, m.szPicture);
    GetText(bytes, at + kMapParent, m.szParent);
    m.x = GetInt(bytes, at + kMapX);
    m.y = GetInt(bytes, at + kMapY);
    maps.push_back(m);
  }
}

void DecodeDevs(std::string_view bytes, std::list<MAP_DEV_INFO>& devs) {
  for (std::size_t at = 0; at + kMapDevInfoSize <= bytes.size(); at += kMapDevInfoSize) {
    MAP_DEV_INFO d{};
    GetText(bytes, at + kDevMap, d.szMap);
    // The name's length is tested first, so that four bytes of a very long map name are not taken
    // for the tag. Without the tag the id stays empty and the channel 0, from the initialiser.
    if (strnlen(d.szMap, sizeof d.szMap) < kDevKeyTag &&
        bytes.compare(at + kDevKeyTag, sizeof kDevKeyTagText, kDevKeyTagText, sizeof kDevKeyTagText) == 0) {
      d.nChannel = GetInt(bytes, at + kDevKeyChannel);
      GetText(bytes, at + kDevKeyId, d.szDevId);
    }
    GetText(bytes, at + kDevName, d.szDevName);
    d.nAlarm = GetInt(bytes, at + kDevAlarm);
    d.x = GetInt(bytes, at + kDevX);
    d.y = GetInt(bytes, at + kDevY);
    devs.push_back(d);
  }
}

std::string Folder() { return GetAppDir() + "MapData/"; }
std::string MapInfoPath() { return Folder() + "MapInfo.dll"; }
std::string MapDevInfoPath() { return Folder() + "MapDevInfo.dll"; }

void RemoveLeftovers() {
  // A save cut short (the client killed) leaves its temporary file beside:
  // "<file>.XXXXXX". One client runs per program folder, so at start none is
  // in use.
  std::error_code ec;
  // With an error code passed in, a missing folder gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(Folder(), ec)) {
    const std::string name = e.path().filename().string();
    for (const char* file : {"MapInfo.dll.", "MapDevInfo.dll."}) {
      const std::size_t n = std::strlen(file);
      // "MapInfo.dll." has 12 characters, so only names of exactly 18 match; "MapInfo.dll" itself
      // and "MapInfo.dll.bak" stay.
      if (name.size() == n + 6 && name.compare(0, n, file) == 0 && e.is_regular_file(ec))
        std::filesystem::remove(e.path(), ec);
    }
  }
}

void Load(std::list<MAP_INFO>& maps, std::list<MAP_DEV_INFO>& devs) {
  DecodeMaps(ReadAll(MapInfoPath()), maps);
  DecodeDevs(ReadAll(MapDevInfoPath()), devs);
}

bool Save(const std::list<MAP_INFO>& maps, const std::list<MAP_DEV_INFO>& devs) {
  // The folder holds the icons too: created if missing, never narrowed.
  if (!IsDirExist(Folder())) MakeDirs(Folder());
  // Both writes are tried before either result is looked at, so one file may be new while the
  // other is still old.
  const bool mapsOk = WriteConfigText(MapInfoPath(), EncodeMaps(maps));
  const bool devsOk = WriteConfigText(MapDevInfoPath(), EncodeDevs(devs));
  if (!mapsOk || !devsOk) WriteLog(-2, "CMapDlg: the map files could not be saved in %s", Folder().c_str());
  return mapsOk && devsOk;
}

}  // namespace mapfile
