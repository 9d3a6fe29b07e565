#pragma once
// One device's configuration session, without any window: its own device
// control and login, the requests that read and write the settings and the
// clock, and the answers, read off the UI thread and handed back on it in
// the order they came. The configuration window shows it. UI thread.

#include <QThreadPool>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/devctrl/DevSettings.h"
#include "components/devctrl/IDeviceControl.h"

class QObject;

namespace remotecfg {

using devproto::DeviceConfig;
using devproto::StreamConfig;

struct DeviceAddress {
  std::string address;
  int port = 0;
  std::string login;     // GBK
  std::string password;  // never shown, never logged
};

class DevConfigSession : private IDeviceControlEvents {
 public:
  struct Events {
    // A device status (kAuxStatus*).
    std::function<void(int code)> status;
    // The answer to a request (kMsgGetConfig, kMsgSetConfig, kMsgSetTime)
    // and its result; for a read that succeeded, the settings (none when
    // they could not be read).
    std::function<void(int code, int result, const std::optional<DeviceConfig>& config)> answer;
  };

  // Events reach events on the UI thread through context, never after the
  // session is gone.
  DevConfigSession(const DeviceAddress& device, QObject* context, Events events);
  ~DevConfigSession() override;
  DevConfigSession(const DevConfigSession&) = delete;
  DevConfigSession& operator=(const DevConfigSession&) = delete;

  // False when the device cannot be asked (no control, no link, refused).
  bool Added() const { return id_ > 0; }
  bool RequestConfig();
  bool SendConfig(const DeviceConfig& config);
  bool SendTime(std::time_t t);

 private:
  void StatusEvent(int auxPtzId, int code, const std::string& text) override;
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int auxPtzId, int packed, const std::string& xml) override;
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}

  QObject* const context_;
  const Events events_;
  std::unique_ptr<IDeviceControl> control_;
  int id_ = 0;
  // Reads the device's answers off the UI thread; one thread, so that every
  // event is taken in the order it came. Waited for when the session goes.
  QThreadPool reader_;
};

}  // namespace remotecfg
