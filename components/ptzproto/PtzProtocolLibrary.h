#pragma once
// The optional PTZ protocol library: a shared library whose one export
// GetPtzProtocolData turns a PTZ verb and two values into the command text.
//
// It is loaded only from an absolute path (normally the program folder), never
// by a bare name through the library search path, so that no library planted
// in a search folder is run. UI thread only.

#include <string>

// The export: (PTZ address, verb, first value, second value, output of 256
// bytes). The result is ignored.
extern "C" {
typedef int (*GetPtzProtocolDataFn)(int ptzAddr, const char* verb, int first, int second, char* out);
}

// File name of the library in the program folder.
constexpr char kPtzProtocolLibraryName[] = "libptzprotocol.so";
constexpr int kPtzProtocolOutputSize = 256;

class PtzProtocolLibrary {
 public:
  PtzProtocolLibrary() = default;
  ~PtzProtocolLibrary();
  PtzProtocolLibrary(const PtzProtocolLibrary&) = delete;
  PtzProtocolLibrary& operator=(const PtzProtocolLibrary&) = delete;

  // Unloads what is loaded, then loads path. False when the path is not
  // absolute or the library cannot be loaded; a library without the export
  // loads (IsLoaded) but has no Function().
  bool Load(const std::string& path);
  void Unload();

  bool IsLoaded() const { return handle_ != nullptr; }
  GetPtzProtocolDataFn Function() const { return fn_; }
  const std::string& LastError() const { return error_; }

  // Calls the export with a zero-filled 256-byte output and returns the
  // text (cut at 255 bytes); empty when no export is loaded.
  std::string GetPtzProtocolData(int ptzAddr, const char* verb, int first, int second) const;

 private:
  void* handle_ = nullptr;
  GetPtzProtocolDataFn fn_ = nullptr;
  std::string error_;
};
