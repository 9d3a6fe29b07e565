/*
 * Serves a parent node from record files on worker threads: a whole file in chunks, one file as
 * paced frames, or a channel's day across several files. The loops run while m_bRun is set, and
 * each Run() closes by posting its end message to the window. Control(), SetSpeed() and Seek()
 * never touch the reader; they leave their requests in atomics, which the replay loop picks up
 * between two frames. Each atomic becomes visible on its own, so the order in which they are
 * written matters.
 */
#include "node/ParentWorkers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/Log.h"
#include "components/recorder/AviRecordReader.h"
#include "components/vx/VxApi.h"
#include "platform/WinMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken from the steady clock, so setting the system time neither stalls nor rushes the pacing.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

bool ParentFileWorker::Serves(const char* path, int conn) const
{
    // The compare ends at the size of the field, so a path that fills it without a closing zero is
    // not read past its end.
    return m_bRun && conn == m_nConnId && path &&
           std::strncmp(path, m_Request.szFilePath, sizeof m_Request.szFilePath) == 0;
}

DWORD CDownloadThread::Run()
{
    const VX_FILE_REQUEST& q = m_Request;
    FILE* f = std::fopen(q.szFilePath, "rb");
    if (!f) {
        // No stop notice follows a failed open; after this answer only the end message is posted.
        VX_RspDloadStart(1, q.nRequestId, m_nConnId, &q, q.nStream, q.nChannel, 1, 0, q.szFilePath);
    } else {
        std::fseek(f, 0, SEEK_END);
        const long long length = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        VX_RspDloadStart(0, q.nRequestId, m_nConnId, &q, q.nStream, q.nChannel, 1, length, q.szFilePath);
        std::vector<unsigned char> buffer(kChunk);
        long long offset = 0;
        while (m_bRun && offset < length) {
            const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
            if (n == 0)
                break;  // the file shrank: what was promised cannot come
            // offset is still that of the chunk's first byte, as it moves on only after the
            // report. A file of 40,000 bytes goes out as 15,360 at 0, 15,360 at 15,360 and 9,280
            // at 30,720.
            VX_ReportDloadData(q.nRequestId, m_nConnId, q.szKey, q.nStream, q.nChannel, 1, buffer.data(),
                               static_cast<int>(n), offset, length, q.szFilePath);
            // No pause between chunks: the node library sends them at the
            // pace the parent takes them and holds this thread beyond that.
            offset += static_cast<long long>(n);
        }
        // The stop notice goes out only when the promised length was reached; a cancel or a short
        // file leaves offset below it. An empty file passes at once, with 0 >= 0.
        if (offset >= length)
            VX_NotifyDloadStop(q.nRequestId, m_nConnId, q.szKey, q.nStream, q.nChannel, q.szFilePath);
        std::fclose(f);
    }
    PostMessage(m_hNotify, WM_DOWNLOAD_THREAD_END, static_cast<WPARAM>(m_nId), {});
    return 0;
}

void CReplayThread::SetSpeed(int code)
{
    // Run() stores the file's rate even when it is 0 or less, and a code may still arrive before
    // the worker is gone; 25 keeps the divisions below valid.
    const int f = m_nFrameRate > 0 ? m_nFrameRate.load() : 25;
    struct Row { int num, den, minus; int windowMs; int mult; };
    // Row code - 1 holds the speed: the interval is num/den of the normal one, less minus. At 25
    // frames a second (40 ms) code 2 gives 40 / 2 - 5 = 15 ms, code 6 gives 40 / 32 = 1 ms and
    // code 7 gives 80 ms. Codes 7 to 11 are the slow speeds; their multiplier of 0 keeps sound
    // from being sent.
    static const Row rows[] = {{1, 1, 0, 4000, 1},   {1, 2, 5, 2000, 2},     {1, 4, 0, 1000, 4},
                               {1, 8, 0, 500, 8},    {1, 16, 0, 250, 16},    {1, 32, 0, 125, 32},
                               {2, 1, 0, 8000, 0},   {4, 1, 0, 16000, 0},    {8, 1, 0, 32000, 0},
                               {16, 1, 0, 64000, 0}, {32, 1, 0, 128000, 0}};
    if (code == 0) {
        // One more picture, then still; the key-frame window starts now.
        m_bStep = true;
        m_bKeyReset = true;
        m_nMultiplier = 0;
        // Lifted last, so that the worker leaving the pause already finds the step and plays one
        // picture instead of running on.
        m_bPaused = false;
        return;
    }
    if (code >= 1 && code <= 11) {
        const Row& r = rows[code - 1];
        m_nInterval = r.num * (1000 / f) / r.den - r.minus;
        m_nWindowMs = r.windowMs;
        m_nMultiplier = r.mult;
    } else {
        m_nInterval = 1000 / f;
        m_nMultiplier = 1;
    }
    // Cleared before the pause is lifted; the other way round the worker could play one picture
    // and set the pause again.
    m_bStep = false;
    m_bPaused = false;
}

void CReplayThread::Control(int code)
{
    const int f = m_nFrameRate > 0 ? m_nFrameRate.load() : 25;
    bool showOne = false;
    switch (code) {
    case 1:
    case 2:
        // A step not yet picked up is replaced, not added to: two quick steps back move 20
        // seconds, not 40.
        m_nStepSeconds = code == 1 ? -20 : 20;
        m_nInterval = 1000 / f;
        showOne = m_bPaused;  // a still picture shows the new place
        break;
    case 3:
        m_bPaused = true;
        m_nInterval = 1000 / f;
        break;
    case 4:
        m_bPaused = false;
        m_nInterval = 1000 / f;
        m_nMultiplier = 1;
        break;
    case 5:
        m_bRun = false;
        break;
    // Codes 6 and 7 leave the interval alone, so play goes on at the speed set before, while 3 and
    // 4 return it to normal.
    case 6:
        m_bPaused = true;
        break;
    case 7:
        m_bPaused = false;
        break;
    default:
        break;
    }
    // The step is in place before the pause is lifted: a worker that sees
    // the pause gone finds it.
    m_bStep = showOne;
    if (showOne)
        m_bPaused = false;
}

// Paces the file by slots. slot is the time the last picture was due and moves on by one interval
// per picture, so time spent reading does not add up. Sound does not move it and goes out right
// after the picture before it. Each turn waits for the slot, carries out a seek or step, and then
// reads one frame.
DWORD CReplayThread::Run()
{
    const VX_FILE_REQUEST& q = m_Request;
    AviRecordReader reader;
    if (!reader.Open(q.szFilePath)) {
        VX_RspReplayStart(1, q.nRequestId, m_nConnId, &q, q.nStream, q.nChannel, nullptr, nullptr, q.szFilePath, 0);
        reader.Close();
        PostMessage(m_hNotify, WM_REPLAY_THREAD_END, static_cast<WPARAM>(m_nId), {});
        return 0;
    }
    std::uint8_t kind = 0;
    media::VideoParams video{};
    media::AudioParams audio{};
    reader.GetStreamInfo(&kind, &video, &audio);
    const int seconds = reader.GetSeconds();
    if (kind == AviRecordReader::kKindVideoAudio || kind == AviRecordReader::kKindVideoOnly)
        VX_RspReplayStart(0, q.nRequestId, m_nConnId, &q, q.nStream, q.nChannel, &video,
                          kind == AviRecordReader::kKindVideoAudio ? &audio : nullptr,
                          q.szFilePath, seconds);
    // A file without a frame rate cannot be paced: it ends at once.
    m_nFrameRate = video.frameRate;
    if (video.frameRate <= 0) {
        VX_NotifyReplayStop(q.nRequestId, m_nConnId, q.szKey, q.nStream, q.nChannel, q.szFilePath);
        reader.Close();
        PostMessage(m_hNotify, WM_REPLAY_THREAD_END, static_cast<WPARAM>(m_nId), {});
        return 0;
    }
    // The 600 ms before the first frame are slept in slices of 10, so a stop in that time is
    // noticed within one slice.
    for (int i = 0; i < 60 && m_bRun; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Starts 2 ms under the nominal interval, 38 ms at 25 frames a second; the speed and control
    // codes work from the full 40.
    m_nInterval = 1000 / video.frameRate - 2;
    std::vector<std::uint8_t> buffer(media::kMaxFrameSize);
    long long slot = NowMs();
    long long lastKey = slot;
    unsigned frameNo = 1;
    while (m_bRun) {
        const long long now = NowMs();
        // Read once per turn, so that both tests below work with the same value even if a speed
        // code changes it in between.
        const int interval = m_nInterval;
        if (now < slot + interval) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // More than 60 ms late for its slot: start again from now rather
        // than catch up in a burst. (Measured from the slot's due time: a
        // slow file or speed, slots over 60 ms apart, still plays.)
        if (now - (slot + interval) > 60) {
            // With slot 1000 and an interval of 40, a turn at 1100 still plays; one at 1101 moves
            // the slot there and the next picture is due at 1141. A pause comes through here too:
            // the slot keeps following the clock, so no burst follows when play goes on.
            slot = now;
            continue;
        }
        // Seeks asked on the UI thread are carried out here, before a read.
        if (const int to = m_nSeekTo.exchange(-1); to >= 0)
            reader.SeekSecond(to < seconds ? to : seconds - 1);
        if (!m_bPaused) {
            // A 20 s step lands on the key frame of its second; asked while
            // paused, that picture is shown and the replay pauses again.
            if (const int step = m_nStepSeconds.exchange(0); step != 0) {
                const int current = static_cast<int>(reader.GetProgress() * seconds);
                // In a file of 100 seconds, forward from 90 would be 110 and becomes 99; back from
                // 15 becomes 0 and back from 50 becomes 30.
                int to = current + step;
                if (step < 0)
                    to = current < 21 ? 0 : to;
                else if (to >= seconds)
                    to = seconds - 1;
                // For a file of 0 seconds the last second works out as -1; max() turns that into
                // 0.
                reader.SeekSecond(std::max(0, to));
            }
            if (m_bKeyReset.exchange(false))
                lastKey = now;
            // From 8 times up, frames are played only for a window after the last key frame, 500
            // ms at 8 times, and then the reader jumps to the next key frame. The other speeds
            // read on frame by frame.
            const int mult = m_nMultiplier;
            if ((mult == 8 || mult == 16 || mult == 32) && now >= lastKey + m_nWindowMs)
                reader.SeekNextKeyFrame();
            int isVideo = 0, isKey = 0;
            const int size = reader.ReadFrame(buffer.data(), static_cast<int>(buffer.size()), &isVideo, &isKey);
            // No frame ends the replay, and only here does the loop send the stop notice; a stop
            // through m_bRun leaves without one.
            if (size <= 0) {
                m_bRun = false;
                VX_NotifyReplayStop(q.nRequestId, m_nConnId, q.szKey, q.nStream, q.nChannel, q.szFilePath);
                break;
            }
            if (isVideo) {
                slot += m_nInterval;
                if (isKey)
                    lastKey = now;
            }
            // Sound is sent at normal speed only. Dropped sound takes no frame number, so the
            // numbers the parent gets stay consecutive.
            if (isVideo || mult == 1) {
                VX_FRAME_HEADER h{};
                h.nKeyFrame = isKey ? 1 : 0;
                // The position is a share of the file's length turned into milliseconds: halfway
                // through 60 seconds gives 30,000.
                h.dTime = reader.GetProgress() * seconds * 1000.0;
                h.nFrameNo = frameNo++;
                VX_ReportReplayData(q.nRequestId, m_nConnId, q.szKey, q.nStream, q.nChannel, isVideo ? 0 : 1,
                                    buffer.data(), size, &h, q.szFilePath);
            }
            // A step ends with a picture, not with a piece of sound.
            if (m_bStep && isVideo)
                m_bPaused = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    reader.Close();
    PostMessage(m_hNotify, WM_REPLAY_THREAD_END, static_cast<WPARAM>(m_nId), {});
    return 0;
}

// The first match wins, so the list must be in order of start. With files at 100 (50 seconds long)
// and 300 (60 long), second 120 gives the first file at offset 20, second 200 lies in the gap and
// gives the second file at 0, and second 400 gives false with index and offset left untouched.
bool FindFileForSecond(const std::vector<DayFile>& files, int second, int* index, int* offset)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DayFile& f = files[i];
        if (f.startSecond > second || second <= f.startSecond + f.seconds) {
            *index = static_cast<int>(i);
            *offset = f.startSecond < second ? second - f.startSecond : 0;
            return true;
        }
    }
    return false;
}

bool CReplayByDateThread::Serves(const char* key, int channel, int conn) const
{
    return m_bRun && conn == m_nConnId && channel == m_Request.nChannel && key &&
           std::strncmp(key, m_Request.szKey, sizeof m_Request.szKey) == 0;
}

void CReplayByDateThread::SetSpeed(int code)
{
    // f is the normal interval here, 40 ms, not a frame rate; the rate of the record files plays
    // no part in a by-date replay. Code 3 gives 40 / 4 = 10 ms, code 7 gives 80.
    constexpr int f = 1000 / kFrameRate;
    struct Row { int num, den, windowMs, mult; };
    static const Row rows[] = {{1, 1, 8000, 1},   {1, 2, 4000, 2},    {1, 4, 2000, 4},    {1, 8, 1000, 8},
                               {1, 16, 500, 16},  {1, 32, 250, 32},   {2, 1, 16000, 0},   {4, 1, 32000, 0},
                               {8, 1, 64000, 0},  {16, 1, 128000, 0}, {32, 1, 256000, 0}};
    if (code == 0) {
        // One more picture, then still.
        m_bStep = true;
        m_bPaused = false;
        m_bKeyReset = true;
        m_nMultiplier = 0;
        return;
    }
    // An unknown code falls back to the first row, which is normal speed.
    const Row r = code >= 1 && code <= 11 ? rows[code - 1] : rows[0];
    m_nInterval = r.num * f / r.den;
    m_nWindowMs = r.windowMs;
    m_nMultiplier = r.mult;
    m_bStep = false;
    m_bPaused = false;
}

void CReplayByDateThread::Control(int code)
{
    const int normal = 1000 / kFrameRate;
    bool showOne = false;
    switch (code) {
    case 1:
    case 2:
        // The interval stays as it is, so a step keeps the speed, unlike in a file replay.
        m_nStepSeconds = code == 1 ? -20 : 20;
        showOne = m_bPaused;  // a still picture shows the new place
        break;
    case 3:
        m_bPaused = true;
        m_nInterval = normal;
        break;
    case 4:
        m_bPaused = false;
        m_nInterval = normal;
        m_nMultiplier = 1;
        break;
    case 5:
        m_bRun = false;
        break;
    case 6:
        m_bPaused = true;
        break;
    case 7:
        m_bPaused = false;
        break;
    default:
        break;
    }
    m_bStep = showOne;
    if (showOne)
        m_bPaused = false;
}

// The outer loop opens files[index]; the inner one plays it until it ends, the worker is stopped
// or a seek is asked. another sends the outer loop round again, and seekOnOpen says whether offset
// applies to the file it opens. A seek to a recorded second reopens the file even when it stays
// within the same one.
DWORD CReplayByDateThread::Run()
{
    const VX_DATE_REPLAY_REQUEST& q = m_Request;
    std::vector<DayFile> files;
    if (m_lister)
        files = m_lister([this] { return !m_bRun; });
    int index = -1, offset = 0;
    // A stop during the listing may leave only part of the day in files; testing m_bRun first
    // keeps that from being searched.
    const bool found = m_bRun && FindFileForSecond(files, q.nStartSecond, &index, &offset);
    if (!found)
        WriteLog(6, "CReplayByDateThread::Run(): nothing recorded from second %d of %04d-%02d-%02d (%zu files).",
                 q.nStartSecond, q.nYear, q.nMonth, q.nDay, files.size());
    std::vector<std::uint8_t> buffer(found ? media::kMaxFrameSize : 0);
    AviRecordReader reader;
    unsigned frameNo = 1;
    bool seekOnOpen = true;  // the first file and a file chosen by a seek start at the offset
    long long lastKey = NowMs();
    while (found && m_bRun) {
        const DayFile& file = files[static_cast<std::size_t>(index)];
        if (!reader.Open(file.path.c_str())) {
            // A file of the day that cannot be read ends the replay.
            WriteLog(3, "CReplayByDateThread::Run(): cannot read %s.", file.path.c_str());
            reader.Close();
            break;
        }
        std::uint8_t kind = 0;
        media::VideoParams video{};
        media::AudioParams audio{};
        reader.GetStreamInfo(&kind, &video, &audio);
        const int seconds = reader.GetSeconds();
        bool firstOfFile = true;
        bool seekPending = seekOnOpen;
        bool another = false;  // leave for files[index]
        long long slot = NowMs();
        while (m_bRun) {
            const long long now = NowMs();
            const int interval = m_nInterval;
            // The floor delays only the due time, while slot still moves by interval. At 5 ms a
            // picture falls due every 5 ms, each 15 ms after its slot.
            const int wait = std::max(interval, 15);
            if (now < slot + wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // Late by more than 100 ms for its slot: from now, no burst.
            if (now - (slot + wait) > 100) {
                slot = now;
                continue;
            }
            if (seekPending) {
                seekPending = false;
                // FindFileForSecond() can give an offset equal to the file's counted length, and
                // the file's own length may differ from that count, so the offset is held to the
                // last second.
                reader.SeekSecond(std::clamp(offset, 0, std::max(0, seconds - 1)));
            }
            // All that follows waits for the pause to end, a seek included; a file replay seeks
            // even while paused.
            if (m_bPaused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // Read only once the pause is lifted: a step asked while paused
            // lifts it after setting the step.
            if (const int step = m_nStepSeconds.exchange(0); step != 0) {
                const int current = static_cast<int>(reader.GetProgress() * seconds);
                const int to = step < 0 ? (current < 21 ? 0 : current - 20) : std::min(current + 20, seconds - 1);
                reader.SeekSecond(std::max(0, to));
            }
            if (const int to = m_nSeekTo.exchange(-1); to >= 0) {
                int i = 0, off = 0;
                // When no file holds the second or starts after it, the request is dropped and
                // play goes on where it is.
                if (FindFileForSecond(files, to, &i, &off)) {
                    index = i;
                    offset = off;
                    seekOnOpen = true;
                    another = true;
                    break;
                }
            }
            if (m_bKeyReset.exchange(false))
                lastKey = now;
            const int mult = m_nMultiplier;
            if (mult >= 8 && now >= lastKey + m_nWindowMs)
                reader.SeekNextKeyFrame();
            int isVideo = 0, isKey = 0;
            const int size = reader.ReadFrame(buffer.data(), static_cast<int>(buffer.size()), &isVideo, &isKey);
            if (size <= 0) {
                // The next file starts from its beginning, without a seek. After the last file
                // another stays false, which ends the outer loop too.
                if (static_cast<std::size_t>(index) + 1 < files.size()) {
                    ++index;
                    offset = 0;
                    seekOnOpen = false;
                    another = true;
                }
                break;
            }
            if (isVideo) {
                slot += interval;
                if (isKey)
                    lastKey = now;
            }
            if (isVideo || mult == 1) {
                VX_FRAME_HEADER h{};
                h.nKeyFrame = isKey ? 1 : 0;
                // Counts from the start of this file, not of the day; file.startSecond goes along
                // with each report to place it.
                h.dTime = reader.GetProgress() * seconds * 1000.0;
                h.nFrameNo = frameNo++;
                // The first picture of each file carries its descriptions.
                VX_ReportReplayDataByDate(q.nRequestId, m_nConnId, &q, q.nChannel, isVideo ? 0 : 1, buffer.data(), size,
                                          &h, firstOfFile ? &video : nullptr,
                                          firstOfFile && kind == AviRecordReader::kKindVideoAudio ? &audio : nullptr,
                                          firstOfFile ? 1 : 0, seconds, file.startSecond);
                firstOfFile = false;
            }
            if (m_bStep && isVideo)
                m_bPaused = true;
        }
        reader.Close();
        if (!another)
            break;
    }
    VX_NotifyReplayStopByDate(q.nRequestId, m_nConnId, &q, q.nChannel);
    PostMessage(m_hNotify, WM_REPLAY_BY_DATE_THREAD_END, static_cast<WPARAM>(m_nId), {});
    return 0;
}
