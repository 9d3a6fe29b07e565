// Storage paths on this system: a storage path is a folder, and its "drive"
// is the mounted file system that holds it. Free space is what an
// unprivileged writer may still use there. Tests replace the probe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

constexpr std::uint64_t kGiB = 1024ull * 1024ull * 1024ull;

class StorageProbe {
 public:
  virtual ~StorageProbe() = default;
  // Free bytes of the file system holding path (a folder not made yet is
  // measured on its nearest existing parent); false when it cannot be read.
  virtual bool FreeBytes(const std::string& path, std::uint64_t& bytes) = 0;
  // Identity of that file system; false when it cannot be read.
  virtual bool VolumeId(const std::string& path, std::uint64_t& id) = 0;
};

class SystemStorageProbe final : public StorageProbe {
 public:
  bool FreeBytes(const std::string& path, std::uint64_t& bytes) override;
  bool VolumeId(const std::string& path, std::uint64_t& id) override;
};

StorageProbe& CurrentStorageProbe();
// nullptr puts the system probe back; the caller keeps ownership.
void SetStorageProbe(StorageProbe* probe);

// Whole GiB, remainders dropped.
inline std::uint64_t WholeGiB(std::uint64_t bytes) { return bytes / kGiB; }
// A storage path with fewer whole GiB free than this counts as full: no
// recording starts there, and a recording there moves on.
constexpr std::uint64_t kMinFreeGiB = 5;

// Candidate storage folders for the default scheme, one per disk file system
// in mount order: its mount point when this user may write there and it is
// not the system's root folder, else the user's data folder
// ($XDG_DATA_HOME/IPCClient, made when missing) when it lies on it. Only a
// file system mounted from its own top counts, once: pseudo and runtime file
// systems, overlays (but for the system's root), network file systems,
// read-only mounts, and a folder or
// file of a file system bound elsewhere (the mount a network namespace leaves
// at /run/netns) are left out.
std::vector<std::string> CandidateStorageFolders();
// The mount table read by the above: /proc/self/mountinfo, or the file named
// here (a test's own table); an empty path puts the system's back.
void SetMountTableFile(const std::string& path);
// The user's data folder for recordings: $XDG_DATA_HOME/IPCClient, or
// ~/.local/share/IPCClient; empty without a home.
std::string UserDataFolder();
// The same from a mount table text (the /proc/self/mountinfo form), with the
// writability test and the user's data folder given.
std::vector<std::string> CandidateStorageFolders(const std::string& mounts, const std::string& dataFolder,
                                                 bool (*writable)(const std::string&));

}  // namespace rec
