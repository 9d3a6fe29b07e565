#pragma once
// Recording node library: defines every VX_ function (link qj_fakes_vx in
// place of the real library). Each call is logged with its arguments; a
// test makes the library post its messages (objects allocated as the real
// library does), answer the login check, and run the callbacks. Every object
// handed out is tracked: LiveObjects() must be 0 once the handlers have run,
// and a VX_Delete of an unknown object or with the wrong mode is counted.

#include <cstdint>
#include <string>
#include <vector>

#include "components/vx/VxApi.h"
#include "fakes/CallLog.h"

namespace vxfake {

fakes::CallLog& Log();
// Forgets the log, answers, callbacks, window and counters; frees what is
// still live (counted as leaked).
void Reset();

platform::HWND MsgWnd();

// Objects as the library hands them out. Tag names the type in the log.
void* NewObjectRaw(size_t size, const char* tag);
template <class T>
T* NewObject(const char* tag) {
  return static_cast<T*>(NewObjectRaw(sizeof(T), tag));
}
// A text or array held inside an object (freed with mode 2).
char* NewInnerText(const std::string& text);
VSS_DEV_ITEM* NewInnerItems(const std::vector<VSS_DEV_ITEM>& items);

// Posts msg to the window of VX_SetMsgWnd: wParam = object, the payload a
// VxMessage with lParam owning object and the extra objects. False when no
// window takes it (the objects are freed then).
bool Post(UINT msg, void* object, LPARAM lParam, const std::vector<void*>& alsoOwned = {});
// Sends WM_VX_LOGIN_CHECK and returns the handler's answer.
LRESULT SendLoginCheck(const char* user, const char* digest);

size_t LiveObjects();
int BadDeletes();       // unknown object, freed twice, or wrong mode
int UnhandledFrees();   // objects freed because no handler did
std::vector<std::string> LiveTags();

// Run the callbacks as the library's threads would (on the calling thread).
// -1 when no callback is set.
int DeliverRealData(const char* key, int stream, int ch, int kind, const unsigned char* data,
                    int size, const VX_FRAME_HEADER& header);
VX_HANDLE AskUserId(const char* key);
int DeliverReplayData(int kind, const unsigned char* data, int size,
                      const VX_FRAME_HEADER& header, const char* filePath);
int DeliverReplayByDate(const char* key, int channel, int kind, const unsigned char* data,
                        int size, const VX_FRAME_HEADER& header,
                        const media::VideoParams* video, const media::AudioParams* audio,
                        int firstFrame, int lengthSeconds, int startSecond);
int DeliverDownloadData(const unsigned char* data, int length, std::int64_t offset,
                        std::int64_t total, const char* filePath);

}  // namespace vxfake
