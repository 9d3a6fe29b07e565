#include "components/recorder/AviRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "components/recorder/AviFileWriter.h"
#include "components/recorder/H264Frame.h"
#include "components/recorder/RecordFileRegistry.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"

namespace recorder {
namespace {

constexpr UINT kMsgFileOpened = WM_USER + 1;
constexpr UINT kMsgFileClosed = WM_USER + 2;
constexpr UINT kMsgWriteError = WM_USER + 3;
constexpr DWORD kSyncWaitMs = 10000;
constexpr DWORD kStopWaitMs = 10000;

using Data = std::shared_ptr<const std::vector<uint8_t>>;

struct Frame {
    int streamId = 0;
    bool video = false;
    bool infoKey = false;
    bool afterGap = false;
    int64_t mono = 0;
    int64_t wall = 0;
    Data data;
};

// A frame as the writer keeps it: normalised, its key flag decided.
struct Stored {
    bool video;
    bool key;
    int64_t mono;
    int64_t wall;
    Data data;
};

struct Command {
    enum Kind { Begin, End, Video, Audio, PreRecord, Start, Stop, Flush, Quit };
    explicit Command(Kind k) : kind(k) {}
    Kind kind;
    int streamId = 0;
    int fileId = 0;
    int a = 0, b = 0, c = 0, d = 0;  // pre-record, total, per-file, kind
    std::string text;                 // folder
    std::vector<uint8_t> block;       // parameter block
    int64_t mono = 0;
    std::shared_ptr<std::promise<int>> done;
};

using Item = std::variant<Frame, Command>;

struct Stream {
    media::VideoParams video{};
    media::AudioParams audio{};
    std::vector<uint8_t> aacConfig;  // AudioSpecificConfig taken from the ADTS headers
    int preRecordSeconds = 0;
    std::deque<Stored> pre;
    size_t preBytes = 0;
};

struct Recording {
    int streamId = 0;
    std::string folder;
    int kind = 1;
    int64_t startMono = 0;
    int64_t totalMs = 0;
    int64_t perFileMs = 0;
    AviFileWriter writer;
    int64_t fileStartMono = 0;
    bool rollAtKey = false;  // the file is due to end at the next key frame
};

}  // namespace

struct AviRecorder::Core {
    RecorderOptions options;
    platform::HWND window = 0;

    // Queue, shared with the callers.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> queue;
    size_t queuedBytes = 0;
    std::map<int, bool> gap;  // stream -> frames were dropped since the last queued one
    std::atomic<uint64_t> dropped{0};
    std::atomic<int> nextFileId{1};
    std::set<int> liveFiles;  // recordings started and not yet stopped or ended
    bool running = false;     // a writer thread runs or is being started
    std::function<void()> startThread;

    // With the mutex held, after queueing: whether the caller must start the
    // writer thread.
    bool NeedThread()
    {
        if (running) return false;
        running = true;
        return true;
    }
    void Wake(bool start)
    {
        if (start) startThread();
        else cv.notify_one();
    }
    // Writer thread: nothing recording or pre-recording.
    bool Idle() const;

    // Writer thread only.
    std::map<int, Stream> streams;
    std::map<int, Recording> recordings;

    void Run();
    void Apply(Command& c);
    void OnFrame(Frame& f);
    void Feed(int fileId, Recording& r, const Stream& s, const Stored& f);
    bool OpenFile(int fileId, Recording& r, const Stream& s, const Stored& first);
    // False (the error told) when the file could not be written whole.
    bool CloseFile(int fileId, Recording& r, int failure = 0);
    void EndRecording(int fileId);
    // A recording whose file the disk refused ends: told once, not retried.
    void EndFailed(int fileId);
    void Post(UINT msg, int a, int b);
    static Stored Normalise(const Frame& f, Stream& s);
};

namespace {

AviVideoFormat VideoFormat(const media::VideoParams& v)
{
    AviVideoFormat f;
    f.codec = media::VideoCodecFromName(v.codec) == media::VideoCodec::Mpeg4 ? AviVideoCodec::Mpeg4
                                                                             : AviVideoCodec::H264;
    f.width = uint32_t(v.width);
    f.height = uint32_t(v.height);
    f.frameRate = v.frameRate > 0 ? uint32_t(v.frameRate) : 25;
    f.bitRate = v.bitRate > 0 ? uint32_t(v.bitRate) : 0;
    return f;
}

AviAudioFormat AudioFormat(const Stream& s)
{
    AviAudioFormat f;
    const media::AudioParams& a = s.audio;
    if (a.sampleRate <= 0) return f;
    f.codec = media::AudioCodecFromName(a.codec);
    f.sampleRate = uint32_t(a.sampleRate);
    f.channels = a.channels > 0 ? uint32_t(a.channels) : 1;
    if (f.codec == AviAudioCodec::Aac) f.config = s.aacConfig;
    return f;
}

bool IsH264(const media::VideoParams& v) { return media::VideoCodecFromName(v.codec) != media::VideoCodec::Mpeg4; }

// Length of the ADTS header that opens an AAC frame (7, or 9 with its CRC),
// 0 when the frame has none.
size_t AdtsHeaderLength(const std::vector<uint8_t>& d)
{
    if (d.size() < media::kAdtsHeaderSize || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0) return 0;
    const size_t n = (d[1] & 1) ? 7 : 9;
    return d.size() > n ? n : 0;
}

// The two-byte AudioSpecificConfig that an ADTS header describes.
std::vector<uint8_t> ConfigFromAdts(const uint8_t* h)
{
    const unsigned objectType = (h[2] >> 6) + 1u;
    const unsigned rateIndex = (h[2] >> 2) & 15u;
    const unsigned channels = ((h[2] & 1u) << 2) | (h[3] >> 6);
    const unsigned v = objectType << 11 | rateIndex << 7 | channels << 3;
    return {uint8_t(v >> 8), uint8_t(v)};
}

std::string FileName(int64_t wallMs, bool audio, int kind, int clash)
{
    const std::time_t t = std::time_t(wallMs / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    if (clash == 0)
        std::snprintf(name, sizeof name, "%02d%02d%02d-%s%d.avi", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      audio ? "av" : "vv", kind);
    else
        std::snprintf(name, sizeof name, "%02d%02d%02d_%d-%s%d.avi", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      clash + 1, audio ? "av" : "vv", kind);
    return name;
}

}  // namespace

Stored AviRecorder::Core::Normalise(const Frame& f, Stream& s)
{
    Stored out{f.video, true, f.mono, f.wall, f.data};
    if (!f.video) {
        // AAC is stored as raw frames; the configuration its ADTS headers
        // carry goes into the file header instead.
        if (media::AudioCodecFromName(s.audio.codec) != media::AudioCodec::Aac) return out;
        const size_t skip = AdtsHeaderLength(*f.data);
        if (skip == 0) return out;
        if (s.aacConfig.empty()) s.aacConfig = ConfigFromAdts(f.data->data());
        out.data = std::make_shared<const std::vector<uint8_t>>(f.data->begin() + long(skip), f.data->end());
        return out;
    }
    const std::vector<uint8_t>& d = *f.data;
    if (IsH264(s.video)) {
        out.key = f.infoKey || H264HasNal(d.data(), d.size(), 5);
        // The reader expects every video chunk to open with 00 00 00 01.
        if (!StartsWithStartCode4(d.data(), d.size()) && StartsWithStartCode3(d.data(), d.size())) {
            auto v = std::make_shared<std::vector<uint8_t>>();
            v->reserve(d.size() + 1);
            v->push_back(0);
            v->insert(v->end(), d.begin(), d.end());
            out.data = std::move(v);
        }
    } else {
        // MPEG-4: an I-VOP (coding type 0) after the VOP start code.
        bool key = f.infoKey;
        for (size_t i = 0; !key && i + 4 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) key = (d[i + 4] & 0xC0) == 0;
        out.key = key;
    }
    return out;
}

void AviRecorder::Core::Post(UINT msg, int a, int b)
{
    if (window) PostMessage(window, msg, WPARAM(a), platform::Payload::Make<int>(b));
}

bool AviRecorder::Core::Idle() const
{
    if (!recordings.empty()) return false;
    for (const auto& [id, s] : streams)
        if (s.preRecordSeconds > 0) return false;
    return true;
}

void AviRecorder::Core::Run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (queue.empty()) {
                if (Idle())
                    cv.wait_for(lock, std::chrono::milliseconds(options.idleThreadMs), [&] { return !queue.empty(); });
                else
                    cv.wait(lock, [&] { return !queue.empty(); });
                if (queue.empty()) {
                    // Idle: the thread ends; the next call queued starts another.
                    running = false;
                    return;
                }
            }
            item = std::move(queue.front());
            queue.pop_front();
            if (Frame* f = std::get_if<Frame>(&item)) queuedBytes -= f->data->size();
        }
        if (Frame* f = std::get_if<Frame>(&item)) {
            OnFrame(*f);
            continue;
        }
        Command& c = std::get<Command>(item);
        const bool quit = c.kind == Command::Quit;
        Apply(c);
        if (quit) return;
    }
}

void AviRecorder::Core::Apply(Command& c)
{
    int result = 0;
    switch (c.kind) {
    case Command::Begin:
        streams[c.streamId];
        break;
    case Command::End: {
        auto it = streams.find(c.streamId);
        if (it == streams.end()) break;
        it->second.preRecordSeconds = 0;
        it->second.pre.clear();
        it->second.preBytes = 0;
        bool used = false;
        for (auto& [id, r] : recordings) used = used || r.streamId == c.streamId;
        if (!used) streams.erase(it);
        break;
    }
    case Command::Video:
    case Command::Audio: {
        Stream& s = streams[c.streamId];
        const bool video = c.kind == Command::Video;
        void* dst = video ? static_cast<void*>(&s.video) : static_cast<void*>(&s.audio);
        const size_t size = video ? sizeof s.video : sizeof s.audio;
        if (std::memcmp(dst, c.block.data(), size) == 0) break;
        std::memcpy(dst, c.block.data(), size);
        if (!video) s.aacConfig.clear();
        // Other parameters: buffered frames no longer fit, and open files
        // end; each recording goes on in a new file at the next key frame.
        s.pre.clear();
        s.preBytes = 0;
        std::vector<int> failed;
        for (auto& [id, r] : recordings)
            if (r.streamId == c.streamId && !CloseFile(id, r)) failed.push_back(id);
        for (int id : failed) EndFailed(id);
        break;
    }
    case Command::PreRecord: {
        Stream& s = streams[c.streamId];
        s.preRecordSeconds = c.a > 0 ? c.a : 0;
        if (!s.preRecordSeconds) {
            s.pre.clear();
            s.preBytes = 0;
        }
        break;
    }
    case Command::Start: {
        Recording& r = recordings[c.fileId];
        r.streamId = c.streamId;
        r.folder = c.text;
        r.kind = c.d;
        r.startMono = c.mono;
        r.totalMs = int64_t(c.b) * 1000;
        r.perFileMs = int64_t(c.c) * 1000;
        Stream& s = streams[c.streamId];
        if (c.a > 0 && !s.pre.empty()) {
            // Start at the last buffered key frame at or before the wanted
            // pre-record time, or at the oldest one when the buffer is shorter.
            const int64_t from = c.mono - int64_t(c.a) * 1000;
            size_t start = 0;
            for (size_t i = 0; i < s.pre.size(); ++i)
                if (s.pre[i].video && s.pre[i].key && s.pre[i].mono <= from) start = i;
            for (size_t i = start; i < s.pre.size() && recordings.count(c.fileId); ++i)
                Feed(c.fileId, r, s, s.pre[i]);
        }
        break;
    }
    case Command::Stop:
        if (recordings.count(c.fileId)) EndRecording(c.fileId);
        else result = -1;
        break;
    case Command::Flush:
        break;
    case Command::Quit:
        while (!recordings.empty()) EndRecording(recordings.begin()->first);
        streams.clear();
        break;
    }
    if (c.done) c.done->set_value(result);
}

void AviRecorder::Core::OnFrame(Frame& f)
{
    auto it = streams.find(f.streamId);
    if (it == streams.end()) return;
    Stream& s = it->second;
    if (f.video && s.video.width <= 0) return;  // not described yet
    if (!f.video && s.audio.sampleRate <= 0) return;
    if (f.data->size() > kAviMaxChunkBytes) f.afterGap = true;  // too large for any file: drop it
    if (f.afterGap) {
        // Frames were lost before this one: what follows needs a key frame.
        s.pre.clear();
        s.preBytes = 0;
        for (auto& [id, r] : recordings)
            if (r.streamId == f.streamId && r.writer.IsOpen()) r.rollAtKey = true;
        if (f.data->size() > kAviMaxChunkBytes) return;
    }
    const Stored st = Normalise(f, s);

    if (s.preRecordSeconds > 0) {
        // The buffer always opens with a key frame: it keeps everything from
        // the last key frame at or before the window start.
        if (!s.pre.empty() || (st.video && st.key)) {
            s.pre.push_back(st);
            s.preBytes += st.data->size();
        }
        if (st.video && st.key) {
            const int64_t from = st.mono - int64_t(s.preRecordSeconds) * 1000;
            size_t keep = 0;
            for (size_t i = 1; i < s.pre.size(); ++i)
                if (s.pre[i].video && s.pre[i].key && s.pre[i].mono <= from) keep = i;
            for (size_t i = 0; i < keep; ++i) {
                s.preBytes -= s.pre.front().data->size();
                s.pre.pop_front();
            }
        }
        while (s.preBytes > options.preRecordBytes && !s.pre.empty()) {
            // Too much for memory: drop whole groups from the front.
            do {
                s.preBytes -= s.pre.front().data->size();
                s.pre.pop_front();
            } while (!s.pre.empty() && !(s.pre.front().video && s.pre.front().key));
        }
    }

    std::vector<int> ids;
    for (auto& [id, r] : recordings)
        if (r.streamId == f.streamId) ids.push_back(id);
    for (int id : ids) {
        auto rit = recordings.find(id);
        if (rit != recordings.end()) Feed(id, rit->second, s, st);
    }
}

void AviRecorder::Core::Feed(int fileId, Recording& r, const Stream& s, const Stored& f)
{
    if (r.totalMs > 0 && f.mono - r.startMono >= r.totalMs) {
        EndRecording(fileId);
        return;
    }
    AviFileWriter& w = r.writer;
    if (w.IsOpen() && f.video && f.key &&
        (r.rollAtKey || (r.perFileMs > 0 && f.mono - r.fileStartMono >= r.perFileMs) ||
         w.ClosedSize() >= options.softFileBytes) &&
        !CloseFile(fileId, r)) {
        EndFailed(fileId);
        return;
    }
    if (w.IsOpen() && w.ClosedSizeWith(f.data->size()) > options.hardFileBytes && !CloseFile(fileId, r)) {
        EndFailed(fileId);  // the next file would wait for a key frame
        return;
    }
    if (!w.IsOpen()) {
        if (!f.video || !f.key) return;  // every file opens with a key frame
        if (!OpenFile(fileId, r, s, f)) EndFailed(fileId);
        return;
    }
    if (r.rollAtKey && f.video) return;  // frames after a gap wait for the key frame
    const bool ok = f.video ? w.WriteVideo(f.data->data(), f.data->size(), f.key, f.mono)
                            : (!w.HasAudio() || w.WriteAudio(f.data->data(), f.data->size()));
    if (!ok) {
        CloseFile(fileId, r, w.Error() ? w.Error() : EIO);
        EndFailed(fileId);
    }
}

bool AviRecorder::Core::OpenFile(int fileId, Recording& r, const Stream& s, const Stored& first)
{
    const AviVideoFormat vf = VideoFormat(s.video);
    const AviAudioFormat af = AudioFormat(s);
    std::string folder = r.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool opened = false;
    for (int clash = 0; clash < 100 && !opened; ++clash) {
        const std::string path = folder + FileName(first.wall, af.codec != AviAudioCodec::None, r.kind, clash);
        opened = r.writer.Open(path, vf, af);
        if (!opened && errno != EEXIST) break;
    }
    if (!opened) {
        Post(kMsgWriteError, fileId, r.writer.Error() ? r.writer.Error() : EIO);
        return false;
    }
    RegisterOpenRecordFile(r.writer.Path());
    r.fileStartMono = first.mono;
    r.rollAtKey = false;
    Post(kMsgFileOpened, fileId, r.streamId);

    // The first chunk carries the parameter sets, from the stream's
    // description when the key frame comes without them.
    const std::vector<uint8_t>& d = *first.data;
    bool needSets = false;
    if (s.video.codecDataLen > 0 && s.video.codecDataLen <= 256) {
        if (IsH264(s.video)) {
            needSets = !H264HasNal(d.data(), d.size(), 7);
        } else {
            // MPEG-4: the configuration (a video object layer header) goes first.
            bool vol = false;
            for (size_t i = 0; !vol && i + 3 < d.size(); ++i)
                vol = d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] >= 0x20 && d[i + 3] <= 0x2F;
            needSets = !vol;
        }
    }
    bool ok;
    if (needSets) {
        std::vector<uint8_t> chunk;
        const uint8_t* sets = s.video.codecData;
        const size_t n = size_t(s.video.codecDataLen);
        if (IsH264(s.video) && StartsWithStartCode3(sets, n)) chunk.push_back(0);
        chunk.insert(chunk.end(), sets, sets + n);
        chunk.insert(chunk.end(), d.begin(), d.end());
        ok = r.writer.WriteVideo(chunk.data(), chunk.size(), true, first.mono);
    } else {
        ok = r.writer.WriteVideo(d.data(), d.size(), true, first.mono);
    }
    if (!ok) {
        CloseFile(fileId, r, r.writer.Error() ? r.writer.Error() : EIO);
        return false;
    }
    return true;
}

bool AviRecorder::Core::CloseFile(int fileId, Recording& r, int failure)
{
    if (!r.writer.IsOpen()) {
        if (failure) Post(kMsgWriteError, fileId, failure);
        return failure == 0;
    }
    const std::string path = r.writer.Path();
    const bool ok = r.writer.Close();  // a refused file keeps what reached the disk
    UnregisterOpenRecordFile(path);
    const int code = failure ? failure : ok ? 0 : r.writer.Error() ? r.writer.Error() : EIO;
    // The error comes before the close, so the sink tells a refused file
    // from one that ended well.
    if (code) Post(kMsgWriteError, fileId, code);
    Post(kMsgFileClosed, fileId, r.streamId);
    return code == 0;
}

void AviRecorder::Core::EndFailed(int fileId)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        liveFiles.erase(fileId);
    }
    recordings.erase(fileId);
}

void AviRecorder::Core::EndRecording(int fileId)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        liveFiles.erase(fileId);
    }
    auto it = recordings.find(fileId);
    if (it == recordings.end()) return;
    CloseFile(fileId, it->second);
    recordings.erase(it);
}

AviRecorder::AviRecorder(RecorderOptions options) : m_core(std::make_shared<Core>())
{
    if (!options.monotonicMs)
        options.monotonicMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!options.wallMs)
        options.wallMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    m_core->options = std::move(options);
    m_window = std::make_unique<platform::MessageWindow>(
        [this](UINT msg, WPARAM wParam, platform::Payload& payload) -> LRESULT {
            const int* b = payload.Get<int>();
            if (!m_sink || !b) return 0;
            const int a = int(wParam);
            if (msg == kMsgFileOpened) m_sink->OnFileOpened(a, *b);
            else if (msg == kMsgFileClosed) m_sink->OnFileClosed(a, *b);
            else if (msg == kMsgWriteError) m_sink->OnWriteError(a, *b);
            return 0;
        });
    m_core->window = m_window->Hwnd();
    m_core->startThread = [this] { StartThread(); };
}

AviRecorder::~AviRecorder()
{
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        // No thread: nothing is recording and nothing is queued.
        if (m_core->running) m_core->queue.push_back(Command(Command::Quit));
    }
    m_core->cv.notify_one();
    // Files are completed before the recorder goes; a thread stuck on a dead
    // disk past the bound keeps only its own shared state alive.
    std::lock_guard<std::mutex> g(m_threadMutex);
    if (m_thread) m_thread->WaitFinished(kStopWaitMs);
    m_thread.reset();
    m_window.reset();
}

void AviRecorder::StartThread()
{
    std::lock_guard<std::mutex> g(m_threadMutex);
    // The thread before has said it ends (running was false): it is returning.
    if (m_thread) m_thread->WaitFinished(kStopWaitMs);
    std::shared_ptr<Core> core = m_core;
    try {
        m_thread = std::make_unique<platform::WorkerThread>([core] { core->Run(); });
    } catch (const std::system_error&) {
        // No thread to be had now: the next call queued tries again.
        m_thread.reset();
        std::lock_guard<std::mutex> lock(core->mutex);
        core->running = false;
    }
}

void AviRecorder::Advise(IRecorderEvents* sink) { m_sink = sink; }

namespace {

int Queue(AviRecorder::Core& core, Command c, bool wait)
{
    std::future<int> done;
    if (wait) {
        c.done = std::make_shared<std::promise<int>>();
        done = c.done->get_future();
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        core.queue.push_back(std::move(c));
        start = core.NeedThread();
    }
    core.Wake(start);
    if (!wait) return 0;
    if (done.wait_for(std::chrono::milliseconds(kSyncWaitMs)) != std::future_status::ready) return -1;
    return done.get();
}

}  // namespace

int AviRecorder::BeginStream(int streamId)
{
    Command c(Command::Begin);
    c.streamId = streamId;
    return Queue(*m_core, std::move(c), false);
}

int AviRecorder::EndStream(int streamId)
{
    // Completes on the writer thread; the caller never waits for the disk.
    Command c(Command::End);
    c.streamId = streamId;
    return Queue(*m_core, std::move(c), false);
}

int AviRecorder::SetVideoParam(int streamId, const void* block, int len)
{
    if (!block || len != media::kVideoParamsSize) return -1;
    Command c(Command::Video);
    c.streamId = streamId;
    c.block.assign(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + len);
    return Queue(*m_core, std::move(c), false);
}

int AviRecorder::SetAudioParam(int streamId, const void* block, int len)
{
    if (!block || len != media::kAudioParamsSize) return -1;
    Command c(Command::Audio);
    c.streamId = streamId;
    c.block.assign(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + len);
    return Queue(*m_core, std::move(c), false);
}

int AviRecorder::Input(int streamId, bool video, const unsigned char* data, int len, const unsigned char* info,
                       int infoLen)
{
    if (!data || len <= 0) return -1;
    Frame f;
    f.streamId = streamId;
    f.video = video;
    if (info && infoLen >= 4) {
        uint32_t key;
        std::memcpy(&key, info, 4);
        f.infoKey = key != 0;
    }
    f.mono = m_core->options.monotonicMs();
    f.wall = m_core->options.wallMs();
    f.data = std::make_shared<const std::vector<uint8_t>>(data, data + len);
    Core& core = *m_core;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        bool& gap = core.gap[streamId];
        if (core.queuedBytes + size_t(len) > core.options.queueBytes) {
            // The disk is behind: drop rather than make the caller wait.
            gap = true;
            ++core.dropped;
            return -1;
        }
        f.afterGap = gap;
        gap = false;
        core.queuedBytes += size_t(len);
        core.queue.push_back(std::move(f));
        start = core.NeedThread();
    }
    core.Wake(start);
    return 0;
}

int AviRecorder::InputVideo(int streamId, const unsigned char* data, int len, const unsigned char* info,
                            int infoLen)
{
    return Input(streamId, true, data, len, info, infoLen);
}

int AviRecorder::InputAudio(int streamId, const unsigned char* data, int len, const unsigned char* info,
                            int infoLen)
{
    return Input(streamId, false, data, len, info, infoLen);
}

int AviRecorder::SetPreRecord(int streamId, const char*, int preRecordSeconds, int, int)
{
    Command c(Command::PreRecord);
    c.streamId = streamId;
    c.a = preRecordSeconds;
    return Queue(*m_core, std::move(c), false);
}

int AviRecorder::StartRecordFile(int streamId, const char* folder, int preRecordSeconds, int totalSeconds,
                                 int perFileSeconds, int kind)
{
    // Kind 1 or 2 only: the name's last digit tells main from sub stream, and
    // a file of any other kind would never be found by the searches.
    if (!folder || !*folder || (kind != kRecordKindMain && kind != kRecordKindSub)) return -1;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec) || access(folder, W_OK) != 0) return -1;
    Command c(Command::Start);
    c.streamId = streamId;
    c.fileId = m_core->nextFileId++;
    c.text = folder;
    c.a = preRecordSeconds;
    c.b = totalSeconds;
    c.c = perFileSeconds;
    c.d = kind;
    c.mono = m_core->options.monotonicMs();
    const int fileId = c.fileId;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->liveFiles.insert(fileId);
    }
    Queue(*m_core, std::move(c), false);
    return fileId;
}

int AviRecorder::StopRecordFile(int fileId)
{
    // The file is completed on the writer thread (up to the whole queue of
    // frames before it); its close event tells when. The caller returns now.
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->liveFiles.erase(fileId) == 0) return -1;
    }
    Command c(Command::Stop);
    c.fileId = fileId;
    return Queue(*m_core, std::move(c), false);
}

void AviRecorder::Flush() { Queue(*m_core, Command(Command::Flush), true); }

uint64_t AviRecorder::DroppedFrames() const { return m_core->dropped.load(); }

}  // namespace recorder

std::unique_ptr<IRecorder> CreateRecorder() { return std::make_unique<recorder::AviRecorder>(); }
