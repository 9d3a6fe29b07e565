/*
 * Opens one device on its own control and turns that control's callbacks into events for the
 * owner. Requests go out through SendMessage, and their bool tells only whether it returned 0. The
 * device's answer arrives later in AUXResponse, passes through the one-thread reader, where
 * settings XML is parsed, and is then posted to the context object's thread.
 */
#include "components/remotecfg/DevConfigSession.h"

#include <QMetaObject>
#include <QObject>

namespace remotecfg {

using devproto::DeviceConfigRequest;
using devproto::ParseDeviceConfig;
using devproto::SetTimeRequest;

DevConfigSession::DevConfigSession(const DeviceAddress& device, QObject* context, Events events)
    : context_(context), events_(std::move(events)) {
  reader_.setMaxThreadCount(1);
  control_ = NewDeviceControl();
  if (control_) {
    control_->Advise(this);
    id_ = control_->AddDevice(device.address.c_str(), device.port, device.login.c_str(), device.password.c_str());
  }
}

DevConfigSession::~DevConfigSession() {
  reader_.waitForDone();
  if (!control_) return;
  control_->Advise(nullptr);
  if (id_ > 0) control_->RemoveDevice(id_);
  control_.reset();
}

bool DevConfigSession::RequestConfig() {
  // An id of 0 or below, left by a missing control or a failed AddDevice, returns false before
  // SendMessage is called.
  return control_ && id_ > 0 && control_->SendMessage(id_, kSystemControlMessage, kMsgGetConfig, 0, "") == 0;
}

bool DevConfigSession::SendConfig(const DeviceConfig& config) {
  return control_ && id_ > 0 &&
         control_->SendMessage(id_, kSystemControlMessage, kMsgSetConfig, 0, DeviceConfigRequest(config).c_str()) == 0;
}

bool DevConfigSession::SendTime(std::time_t t) {
  return control_ && id_ > 0 &&
         control_->SendMessage(id_, kSystemControlMessage, kMsgSetTime, 0, SetTimeRequest(t).c_str()) == 0;
}

// The device's answers are read on the reader and come back queued; statuses
// take the same road so that none overtakes an answer.
void DevConfigSession::StatusEvent(int auxPtzId, int code, const std::string&) {
  if (auxPtzId != id_) return;
  reader_.start([this, code] {
    QMetaObject::invokeMethod(
        context_, [this, code] { if (events_.status) events_.status(code); }, Qt::QueuedConnection);
  });
}

void DevConfigSession::AUXResponse(int auxPtzId, int packed, const std::string& xml) {
  if (auxPtzId != id_) return;
  const int code = PackedLow24(packed);
  const int result = PackedHigh8(packed);
  // The XML is captured by value because the task may run after this callback's reference has
  // ended.
  reader_.start([this, code, result, xml] {
    std::optional<DeviceConfig> c;
    // Other codes and non-zero results skip the parser: c stays empty, but code and result are
    // still delivered.
    if (code == kMsgGetConfig && result == 0) c = ParseDeviceConfig(xml);
    QMetaObject::invokeMethod(
        context_, [this, code, result, c] { if (events_.answer) events_.answer(code, result, c); },
        Qt::QueuedConnection);
  });
}

}  // namespace remotecfg
