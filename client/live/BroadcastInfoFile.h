// Config/BroadcastInfo.xml: the devices that receive the voice broadcast and
// its audio format. The root BroadcastList has "audio" (1 G.711, 0 AAC) and one
// DevInfo element ("DevId", "DevName") per device, in list order.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ConfigDocument.h"

extern const char kDefaultBroadcastText[];

struct BroadcastInfo {
  int audio = -1;   // the "audio" attribute; -1 when the root has none
  std::vector<std::pair<std::string, std::string>> devices;   // DevId, DevName
};

// Reads the file. A file that is missing or cannot be read is replaced by the
// default document (an unreadable one is kept aside first; the result says
// so) and the list stays empty.
ConfigLoad LoadBroadcastInfo(BroadcastInfo& out);

// Writes the list and format on a worker of its own, so the caller never
// waits on the disk; the newest list is written when several wait. A file
// gone or kept aside since is written again from the default document.
class BroadcastInfoSaver {
 public:
  BroadcastInfoSaver();
  // Writes what waits, then ends the worker (bounded by the write).
  ~BroadcastInfoSaver();
  BroadcastInfoSaver(const BroadcastInfoSaver&) = delete;
  BroadcastInfoSaver& operator=(const BroadcastInfoSaver&) = delete;

  void Save(BroadcastInfo info);
  // Waits until nothing waits to be written (tests).
  void Flush();

 private:
  void Run();

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::unique_ptr<BroadcastInfo> m_pending;
  bool m_bWriting = false;
  bool m_bStop = false;
  std::thread m_thread;
};
