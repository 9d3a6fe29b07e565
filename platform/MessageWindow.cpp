#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One queued message. Deleting it frees the payload; a sender that waits
// is released with 0 when the message dies undelivered.
class MessageEvent final : public QEvent {
public:
    MessageEvent(UINT m, WPARAM w, Payload p) : QEvent(kMessageEvent), msg(m), wParam(w), payload(std::move(p)) {}
    ~MessageEvent() override
    {
        if (reply)
            reply->set_value(0);
    }
    void Answer(LRESULT r)
    {
        if (reply) {
            reply->set_value(r);
            reply.reset();
        }
    }

    UINT msg;
    WPARAM wParam;
    Payload payload;
    std::optional<std::promise<LRESULT>> reply;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, MessageReceiver*> windows;
    HWND next = 1;
};

Registry& TheRegistry()
{
    static Registry* r = new Registry;  // outlives every static window
    return *r;
}

}  // namespace

// Lives on the UI thread and receives the queued messages of one window. It
// may outlive its window for a moment when the window is destroyed by its own
// handler; then it is deleted once that handler has returned.
class MessageReceiver final : public QObject {
public:
    explicit MessageReceiver(MessageWindow* w) : window_(w) {}

    LRESULT Dispatch(UINT msg, WPARAM wParam, Payload& payload)
    {
        if (!window_)
            return 0;
        ++depth_;
        std::shared_ptr<MessageWindow::Handler> handler = window_->handler_;
        LRESULT r = *handler ? (*handler)(msg, wParam, payload) : 0;
        if (--depth_ == 0 && !window_)
            deleteLater();
        return r;
    }

    // Called by the window's destructor.
    void Orphan()
    {
        window_ = nullptr;
        QCoreApplication::removePostedEvents(this, kMessageEvent);
        if (depth_ == 0)
            delete this;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kMessageEvent)
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        m->Answer(Dispatch(m->msg, m->wParam, m->payload));
        return true;
    }

private:
    MessageWindow* window_;
    int depth_ = 0;
};

MessageWindow::MessageWindow(Handler handler) : handler_(std::make_shared<Handler>(std::move(handler)))
{
    receiver_ = new MessageReceiver(this);
    // Messages are handled on the UI thread, whichever thread made the window.
    if (auto* app = QCoreApplication::instance(); app && receiver_->thread() != app->thread())
        receiver_->moveToThread(app->thread());
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    hwnd_ = reg.next++;
    reg.windows.emplace(hwnd_, receiver_);
}

MessageWindow::~MessageWindow()
{
    {
        Registry& reg = TheRegistry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.windows.erase(hwnd_);
    }
    // No post can reach the receiver any more; drop what is queued.
    receiver_->Orphan();
}

}  // namespace platform

using platform::MessageReceiver;
using platform::Payload;

bool PostMessage(platform::HWND hwnd, UINT msg, WPARAM wParam, Payload payload)
{
    if (!QCoreApplication::instance())
        return false;
    auto& reg = platform::TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end())
        return false;
    // Posted under the registry lock: the window cannot be unregistered and
    // its receiver deleted between the look-up and the post.
    QCoreApplication::postEvent(it->second, new platform::MessageEvent(msg, wParam, std::move(payload)));
    return true;
}

LRESULT SendMessage(platform::HWND hwnd, UINT msg, WPARAM wParam, Payload payload)
{
    auto& reg = platform::TheRegistry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end())
        return 0;
    MessageReceiver* receiver = it->second;
    if (receiver->thread() == QThread::currentThread()) {
        // Only the UI thread destroys windows, so the receiver stays valid.
        lock.unlock();
        return receiver->Dispatch(msg, wParam, payload);
    }
    if (!QCoreApplication::instance())
        return 0;
    auto* event = new platform::MessageEvent(msg, wParam, std::move(payload));
    event->reply.emplace();
    std::future<LRESULT> answer = event->reply->get_future();
    QCoreApplication::postEvent(receiver, event);
    lock.unlock();
    return answer.get();
}

bool IsWindow(platform::HWND hwnd)
{
    auto& reg = platform::TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.windows.count(hwnd) != 0;
}
