#pragma once
// The loader of the optional PTZ protocol library: a shared library whose one
// export GetPtzProtocolData turns a PTZ verb and two values into the command
// text. The library the program ships is built from components/ptzplugin.
//
// It is loaded only by absolute path (the program folder: LoadFromFolder),
// never by a bare name through the library search path, and never when the
// file is not a regular file or can be written by its group or by anyone:
// a library someone else could replace is not run. UI thread only.

#include <string>

// The export: (PTZ address, verb, first value, second value, output, size of
// the output). The result is ignored. A library must write at most `size`
// bytes, the terminating NUL included.
extern "C" {
typedef int (*GetPtzProtocolDataFn)(int ptzAddr, const char* verb, int first, int second, char* out,
                                    int size);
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
  // absolute, the file is not a regular file or is group- or world-writable,
  // or the library cannot be loaded; a library without the export loads
  // (IsLoaded) but has no Function().
  bool Load(const std::string& path);
  // Load(folder + kPtzProtocolLibraryName); folder ends with '/'.
  bool LoadFromFolder(const std::string& folder);
  void Unload();

  bool IsLoaded() const { return handle_ != nullptr; }
  GetPtzProtocolDataFn Function() const { return fn_; }
  const std::string& LastError() const { return error_; }

  // Calls the export with a zero-filled 256-byte output and its size and
  // returns the text (cut at 255 bytes); empty when no export is loaded.
  std::string GetPtzProtocolData(int ptzAddr, const char* verb, int first, int second) const;

 private:
  void* handle_ = nullptr;
  GetPtzProtocolDataFn fn_ = nullptr;
  std::string error_;
};
