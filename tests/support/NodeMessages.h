// The node library's messages as a test sees them: one helper that takes the
// object a message hands over, and a window that records every message it
// receives (a copy of its object, the list or text it carries) and frees
// what it must, as the client's handlers do. It answers a parent's login
// check for one user and password digest.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/vx/VxApi.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

namespace testsupport {

// The object a node message hands over (wParam): copied, then freed at once.
template <class T>
std::optional<T> TakeNodeObject(WPARAM wParam)
{
    auto* object = reinterpret_cast<T*>(wParam);
    if (!object)
        return std::nullopt;
    T copy = *object;
    VX_Delete(object, kVxDeleteObject);
    return copy;
}

// One message as the window received it.
struct NodeMessage {
    UINT msg = 0;
    LPARAM lParam = 0;             // conn id, login handle, state (an alarm's object is in alarm)
    std::string object;            // the raw record of the message's object
    std::string key;               // a channel notice's key and channel
    int channel = 0;
    std::string text;              // a search answer's list, a day search's minute map
    std::vector<VSS_DEV_ITEM> items;  // a device list answer's items
    DEV_ALARM_INFO alarm{};           // an alarm's record

    // The object as its record type (zeroes beyond what was received).
    template <class T>
    T As() const
    {
        T v{};
        std::memcpy(&v, object.data(), std::min(sizeof v, object.size()));
        return v;
    }
};

class NodeMessageWindow {
public:
    static constexpr const char* kAdminDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"

    NodeMessageWindow()
        : wnd(std::make_unique<platform::MessageWindow>(
              [this](UINT msg, WPARAM w, platform::Payload& p) { return Handle(msg, w, p); }))
    {
    }
    platform::HWND Hwnd() const { return wnd->Hwnd(); }

    // The login a parent must give.
    std::string acceptUser = "admin";
    std::string acceptDigest = kAdminDigest;
    std::atomic<int> checks{0};
    std::vector<NodeMessage> got;
    // Runs on the UI thread before a message is kept.
    std::function<void(UINT)> onMessage;

    int Count(UINT msg) const
    {
        int n = 0;
        for (const NodeMessage& m : got)
            n += m.msg == msg;
        return n;
    }
    const NodeMessage* Last(UINT msg) const
    {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->msg == msg)
                return &*it;
        return nullptr;
    }
    // Every message of that id, in the order received.
    std::vector<NodeMessage> All(UINT msg) const
    {
        std::vector<NodeMessage> out;
        for (const NodeMessage& m : got)
            if (m.msg == msg)
                out.push_back(m);
        return out;
    }
    // The object of the last message of that id (zeroes when none came).
    template <class T>
    T Obj(UINT msg) const
    {
        const NodeMessage* m = Last(msg);
        return m ? m->As<T>() : T{};
    }

    std::unique_ptr<platform::MessageWindow> wnd;

private:
    LRESULT Handle(UINT msg, WPARAM w, platform::Payload& p)
    {
        if (msg == WM_VX_LOGIN_CHECK) {
            ++checks;
            auto* c = p.Get<VxLoginCheck>();
            return c && acceptUser == c->szUser && VxLoginFits(*c, acceptDigest.c_str()) ? 1 : 0;
        }
        const VxMessage* m = p.Get<VxMessage>();
        NodeMessage g;
        g.msg = msg;
        g.lParam = m ? m->lParam : 0;
        switch (msg) {
        case WM_VX_DEVLIST_RESPONSE:
            if (auto* a = reinterpret_cast<VX_DEVLIST_ANSWER*>(w)) {
                if (a->pItems)
                    g.items.assign(a->pItems, a->pItems + a->nCount);
                VX_Delete(a->pItems, kVxDeleteInner);
            }
            Keep<VX_DEVLIST_ANSWER>(g, w);
            break;
        case WM_VX_DEV_STATE:
        case WM_VX_DATE_REPLAY_CONTROL:
        case WM_VX_DATE_REPLAY_SEEK:
        case WM_VX_DATE_REPLAY_SPEED:
        case WM_VX_DATE_REPLAY_STOPPED:
            Keep<VX_CHANNEL_NOTICE>(g, w);
            break;
        case WM_VX_ALARM:
            if (auto* alarm = reinterpret_cast<DEV_ALARM_INFO*>(g.lParam)) {
                g.alarm = *alarm;
                VX_Delete(alarm, kVxDeleteObject);
            }
            Keep<VX_CHANNEL_NOTICE>(g, w);
            break;
        case WM_VX_VIDEO_REQUEST:
        case WM_VX_VIDEO_CLOSE:
            Keep<VX_VIDEO_REQUEST>(g, w);
            break;
        case WM_VX_VIDEO_RESPONSE:
            Keep<VX_VIDEO_ANSWER>(g, w);
            break;
        case WM_VX_PTZ_DIRECTION:
        case WM_VX_PRESET_LIST_REQUEST:
        case WM_VX_PTZ_PRESET:
        case WM_VX_PTZ_ADVANCE:
            Keep<VX_PTZ_REQUEST>(g, w);
            break;
        case WM_VX_PRESET_LIST_RESPONSE:
            Keep<VX_PRESET_LIST_ANSWER>(g, w);
            break;
        case WM_VX_REC_SEARCH_REQUEST:
            Keep<VX_SEARCH_REQUEST>(g, w);
            break;
        case WM_VX_REC_SEARCH_RESPONSE:
            if (auto* a = reinterpret_cast<VX_SEARCH_ANSWER*>(w); a && a->pList) {
                g.text = a->pList;
                VX_Delete(a->pList, kVxDeleteInner);
            }
            Keep<VX_SEARCH_ANSWER>(g, w);
            break;
        case WM_VX_DATE_SEARCH_REQUEST:
            Keep<VX_DATE_SEARCH_REQUEST>(g, w);
            break;
        case WM_VX_DATE_SEARCH_RESPONSE:
            if (auto* a = reinterpret_cast<VX_DATE_SEARCH_ANSWER*>(w); a && a->pMinuteMap) {
                g.text = a->pMinuteMap;
                VX_Delete(a->pMinuteMap, kVxDeleteInner);
            }
            Keep<VX_DATE_SEARCH_ANSWER>(g, w);
            break;
        case WM_VX_REPLAY_REQUEST:
        case WM_VX_DOWNLOAD_REQUEST:
            Keep<VX_FILE_REQUEST>(g, w);
            break;
        case WM_VX_REPLAY_RESPONSE:
            Keep<VX_REPLAY_ANSWER>(g, w);
            break;
        case WM_VX_REPLAY_CONTROL:
        case WM_VX_REPLAY_SEEK:
        case WM_VX_REPLAY_SPEED:
        case WM_VX_DOWNLOAD_STOP:
            Keep<VX_REPLAY_CONTROL>(g, w);
            break;
        case WM_VX_REPLAY_STOPPED:
        case WM_VX_DOWNLOAD_RESPONSE:
        case WM_VX_DOWNLOAD_FINISHED:
            Keep<VX_FILE_NOTICE>(g, w);
            break;
        case WM_VX_DATE_REPLAY_REQUEST:
            Keep<VX_DATE_REPLAY_REQUEST>(g, w);
            break;
        default:
            break;
        }
        if (onMessage)
            onMessage(msg);
        got.push_back(std::move(g));
        return 0;
    }
    template <class T>
    static void Keep(NodeMessage& g, WPARAM w)
    {
        if (std::optional<T> v = TakeNodeObject<T>(w)) {
            g.object.assign(reinterpret_cast<const char*>(&*v), sizeof(T));
            if constexpr (requires { v->szKey; v->nChannel; }) {
                g.key.assign(v->szKey, strnlen(v->szKey, sizeof v->szKey));
                g.channel = v->nChannel;
            }
        }
    }
};

}  // namespace testsupport
