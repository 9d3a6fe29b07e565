/*
 * Loads the wall from TVWall.xml into the model and writes it back from a worker thread. Loading
 * checks each monitor's devices, so the devices must be known before LoadTVWallFile runs. Saving
 * edits the existing document and leaves elements it does not know in place. TVWallSaver holds at
 * most one waiting snapshot under a mutex, and a newer one replaces it, so a burst of edits costs
 * few writes. The write itself runs outside the lock; Flush and the destructor wait for it.
 */
#include "tvwall/TVWallFile.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "app/AccountConfigFiles.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"

// A 10 x 10 wall without monitors, used both as a new file and as the fallback text handed to
// LoadConfigForSave.
const char kDefaultTVWallText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TVWallInfo>\n\t<TVWallX>10</TVWallX>\n\t<TVWallY>10</TVWallY>\n"
    "\t<MonitorList>\n\t</MonitorList>\n</TVWallInfo>";

namespace {

const char kFileName[] = "TVWall.xml";

int Number(const TiXmlElement* e) { return XmlNumber(GetElementText(e)); }

// Elements may come in any order and missing ones keep their defaults, because the checks run only
// after the loop.
MONITOR_INFO ReadMonitor(const TiXmlElement* e)
{
    MONITOR_INFO m;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char* n = c->Value();
        if (!std::strcmp(n, "nBegin")) m.nBegin = Number(c);
        else if (!std::strcmp(n, "nEnd")) m.nEnd = Number(c);
        else if (!std::strcmp(n, "ptBx")) m.ptB.x = Number(c);
        else if (!std::strcmp(n, "ptBy")) m.ptB.y = Number(c);
        else if (!std::strcmp(n, "ptEx")) m.ptE.x = Number(c);
        else if (!std::strcmp(n, "ptEy")) m.ptE.y = Number(c);
        else if (!std::strcmp(n, "Status")) m.Status = Number(c);
        else if (!std::strcmp(n, "DevName")) {
            m.DevName = GetElementText(c);
            // The channel's identity beside its name (files of older
            // versions carry the name alone).
            const char* id = c->Attribute("DevId");
            // Attribute gives null when the attribute is absent, and a std::string must not be
            // built from null.
            m.DevId = id ? id : "";
            m.Channel = XmlNumber(c->Attribute("Channel"));
        } else if (!std::strcmp(n, "DecName"))
            m.DecName = GetElementText(c);
    }
    if (m.Status < kMonitorFree || m.Status > kMonitorTouring)
        m.Status = kMonitorFree;
    // A lost source alone does not change the status; only a lost decoder frees the monitor.
    if (!FindWallSource(m))
        SetWallSource(m, nullptr);
    if (!FindWallDevice(m.DecName)) {
        // Bound to a decoder that is not there: a free monitor, not one
        // that claims a decoder nobody can reach.
        m.DecName.clear();
        m.Status = kMonitorFree;
    }
    return m;
}

}  // namespace

// X becomes rows and Y becomes columns, the same pairing WriteTVWallFile uses on the way back.
TVWallSnapshot SnapshotOf(const TVWallModel& model)
{
    return TVWallSnapshot{model.m_nTVWallX, model.m_nTVWallY, model.m_lstMonitor};
}

// Returns 0 when the document was read, otherwise -1 with the model untouched. Monitors are added
// to the list without clearing it first.
int LoadTVWallFile(TVWallModel& model)
{
    const std::string path = SessionConfigPath(kFileName);
    TiXmlDocument doc;
    const ConfigLoad loaded = LoadConfigDocument(doc, path);
    if (loaded != ConfigLoad::Loaded) {
        WriteLog(-2, "Failed to load file, %s", path.c_str());
        // Only some load results call for the default text; after the others the file on disk is
        // left as it is.
        if (WantsDefault(loaded))
            WriteConfigText(path, kDefaultTVWallText);
        return -1;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return -1;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* n = e->Value();
        if (!std::strcmp(n, "TVWallX")) {
            model.m_nTVWallX = Number(e);
        } else if (!std::strcmp(n, "TVWallY")) {
            model.m_nTVWallY = Number(e);
        } else if (!std::strcmp(n, "MonitorList")) {
            for (const TiXmlElement* m = e->FirstChildElement("Monitor"); m; m = m->NextSiblingElement("Monitor"))
                model.AppendLoaded(ReadMonitor(m));
        }
    }
    // Tested before clamping so that the log shows the file's own numbers: 0 x 25 is logged as
    // such and then becomes 1 x 20.
    if (model.m_nTVWallX != ClampWallLines(model.m_nTVWallX) || model.m_nTVWallY != ClampWallLines(model.m_nTVWallY))
        WriteLog(2, "TVWall.xml: wall size %d x %d taken as the nearest of 1 to 20", model.m_nTVWallX,
                 model.m_nTVWallY);
    model.m_nTVWallX = ClampWallLines(model.m_nTVWallX);
    model.m_nTVWallY = ClampWallLines(model.m_nTVWallY);
    return 0;
}

bool WriteTVWallFile(const TVWallSnapshot& snap)
{
    const std::string path = SessionConfigPath(kFileName);
    TiXmlDocument doc;
    if (!LoadConfigForSave(doc, path, kDefaultTVWallText))
        return false;
    TiXmlElement* root = doc.RootElement();
    if (!root)
        return false;
    // Every MonitorList goes: a second one left in the file would bring its
    // monitors back at the next start.
    bool hasX = false, hasY = false;
    for (TiXmlElement* e = root->FirstChildElement(); e;) {
        // Fetched first, because RemoveChild deletes the element and its sibling link with it.
        TiXmlElement* next = e->NextSiblingElement();
        const char* n = e->Value();
        if (!std::strcmp(n, "MonitorList")) {
            root->RemoveChild(e);
        } else if (!std::strcmp(n, "TVWallX") || !std::strcmp(n, "TVWallY")) {
            // Index 6 is the last letter of both names, the only one that differs.
            const bool x = n[6] == 'X';
            (x ? hasX : hasY) = true;
            // Drops the old text before the new one is linked; the element then owns the new node.
            e->Clear();
            e->LinkEndChild(new TiXmlText(std::to_string(x ? snap.rows : snap.columns)));
        }
        e = next;
    }
    if (!hasX) AppendIntElement(root, "TVWallX", snap.rows);
    if (!hasY) AppendIntElement(root, "TVWallY", snap.columns);
    // An empty wall gets no MonitorList at all, which loads as no monitors.
    if (!snap.monitors.empty()) {
        TiXmlElement* list = AppendElement(root, "MonitorList");
        for (const MONITOR_INFO& m : snap.monitors) {
            TiXmlElement* e = AppendElement(list, "Monitor");
            AppendIntElement(e, "nBegin", m.nBegin);
            AppendIntElement(e, "nEnd", m.nEnd);
            AppendIntElement(e, "ptBx", m.ptB.x);
            AppendIntElement(e, "ptBy", m.ptB.y);
            AppendIntElement(e, "ptEx", m.ptE.x);
            AppendIntElement(e, "ptEy", m.ptE.y);
            AppendIntElement(e, "Status", m.Status);
            TiXmlElement* source = AppendTextElement(e, "DevName", m.DevName.c_str());
            // A source known by name alone is written without the attributes, so it loads again
            // with an empty DevId.
            if (source && !m.DevId.empty()) {
                source->SetAttribute("DevId", m.DevId.c_str());
                source->SetAttribute("Channel", m.Channel);
            }
            AppendTextElement(e, "DecName", m.DecName.c_str());
        }
    }
    return SaveConfigDocument(doc, path);
}

// The mutex guards everything but the thread handle. One condition variable serves both the worker
// and the callers of Flush, which is why notify_all is used throughout.
struct TVWallSaver::State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<TVWallSnapshot> next;
    bool writing = false;
    bool stop = false;
    int failures = 0;
    std::thread thread;
};

TVWallSaver::TVWallSaver() : m_state(std::make_shared<State>())
{
    // The lambda holds its own reference to the state, so the state lives as long as the thread
    // runs.
    m_state->thread = std::thread([s = m_state] {
        std::unique_lock<std::mutex> lk(s->mu);
        for (;;) {
            s->cv.wait(lk, [&] { return s->stop || s->next; });
            // Reached without a snapshot only when stopping. If one is still waiting at the stop,
            // it is written first and the next round ends the thread.
            if (!s->next)
                return;
            TVWallSnapshot snap = std::move(*s->next);
            s->next.reset();
            // Set under the same lock that empties next, so Flush cannot see an idle saver between
            // the two.
            s->writing = true;
            // Released during the disk write, so that Post does not hold up the caller.
            lk.unlock();
            const bool ok = WriteTVWallFile(snap);
            lk.lock();
            s->writing = false;
            if (!ok)
                ++s->failures;
            s->cv.notify_all();
        }
    });
}

TVWallSaver::~TVWallSaver()
{
    {
        std::lock_guard<std::mutex> lk(m_state->mu);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_state->stop = true;
    }
    m_state->cv.notify_all();
    // The last state is written before the thread ends; the file is small.
    m_state->thread.join();
}

void TVWallSaver::Post(TVWallSnapshot snap)
{
    {
        std::lock_guard<std::mutex> lk(m_state->mu);
        // Replaces a snapshot not yet taken: three posts during one write lead to a single further
        // write, with the third state.
        m_state->next = std::move(snap);
    }
    m_state->cv.notify_all();
}

// True once nothing is waiting or being written, false when the time runs out first. True does not
// mean that the write succeeded; Failures counts those that did not.
bool TVWallSaver::Flush(int ms)
{
    std::unique_lock<std::mutex> lk(m_state->mu);
    return m_state->cv.wait_for(lk, std::chrono::milliseconds(ms),
                                [&] { return !m_state->next && !m_state->writing; });
}

int TVWallSaver::Failures() const
{
    std::lock_guard<std::mutex> lk(m_state->mu);
    return m_state->failures;
}
