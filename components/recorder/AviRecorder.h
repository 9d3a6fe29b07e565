// The recorder: IRecorder on top of AviFileWriter.
//
// Every call is queued to one writer thread, in call order, so InputVideo and
// InputAudio only copy the frame and return; the disk is touched on the
// writer thread only. The writer thread runs only while there is work: it
// starts with the first call queued and ends once nothing is recording or
// pre-recording and the queue stayed empty for idleThreadMs, so idle
// recorders (one per stream object) hold no thread. The queue is bounded: when the disk falls behind, new
// frames are dropped and each file resumes at the next key frame.
//
// Per stream the writer keeps the parameter blocks and, with SetPreRecord,
// the last seconds of frames from a key frame on. Each StartRecordFile makes
// one recording (its FileId) that writes a series of files into its folder:
// every file starts with a key frame carrying SPS and PPS, a file ends at the
// first key frame after its seconds-per-file or its soft size limit (at once
// at the hard limit), and the recording ends after its total seconds or at
// StopRecordFile. Several recordings may run on one stream.
//
// EndStream ends the stream's pre-recording; recordings still open on the
// stream keep their files (the client stops a manual recording with
// StopRecordFile + EndStream while a scheduled one goes on).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "components/recorder/IRecorder.h"

namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

namespace recorder {

struct RecorderOptions {
    // Monotonic milliseconds (frame timing) and wall-clock milliseconds since
    // the epoch (file names); tests replace both.
    std::function<int64_t()> monotonicMs;
    std::function<int64_t()> wallMs;
    uint64_t softFileBytes = 1ull << 30;     // roll at the next key frame
    uint64_t hardFileBytes = 2ull << 30;     // roll at once; far below 4 GiB
    size_t queueBytes = 64u << 20;           // frames waiting for the disk
    size_t preRecordBytes = 64u << 20;       // per stream
    int idleThreadMs = 2000;                 // an idle writer thread ends after this
};

class AviRecorder final : public IRecorder {
public:
    explicit AviRecorder(RecorderOptions options = {});
    ~AviRecorder() override;
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    void Advise(IRecorderEvents* sink) override;
    int BeginStream(int streamId) override;
    int EndStream(int streamId) override;
    int SetVideoParam(int streamId, const void* block, int len) override;
    int SetAudioParam(int streamId, const void* block, int len) override;
    int InputVideo(int streamId, const unsigned char* data, int len, const unsigned char* info,
                   int infoLen) override;
    int InputAudio(int streamId, const unsigned char* data, int len, const unsigned char* info,
                   int infoLen) override;
    int SetPreRecord(int streamId, const char* reserved, int preRecordSeconds, int reserved2,
                     int reserved3) override;
    int StartRecordFile(int streamId, const char* folder, int preRecordSeconds, int totalSeconds,
                        int perFileSeconds, int kind) override;
    int StopRecordFile(int fileId) override;

    // Blocks until everything queued so far is on disk (tests, shutdown).
    void Flush();
    // Frames dropped because the queue was full.
    uint64_t DroppedFrames() const;

    struct Core;

private:
    // Starts the writer thread (the one before it has ended).
    void StartThread();

    int Input(int streamId, bool video, const unsigned char* data, int len, const unsigned char* info,
              int infoLen);

    std::shared_ptr<Core> m_core;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::mutex m_threadMutex;  // m_thread: callers on several threads may start it
    std::unique_ptr<platform::WorkerThread> m_thread;
    IRecorderEvents* m_sink = nullptr;
};

}  // namespace recorder
