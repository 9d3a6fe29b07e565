#pragma once
// The configuration window of one device: its name, its clock and each
// video stream's size, rate and bit rate, read from the device and written
// back over the device protocol. The window owns its session with the device
// (a device control of its own) and ends it when it goes. UI thread.

#include <QWidget>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "components/remotecfg/DevConfigSession.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace remotecfg {

class DevConfigWindow : public QWidget {
 public:
  // language: "zh-cn", "zh-tw" (Chinese texts) or any other (English).
  DevConfigWindow(const DeviceAddress& device, const std::string& language, QWidget* parent);
  ~DevConfigWindow() override;

  // What the window last read or was told (tests and the pane's owner).
  const DeviceConfig& Config() const { return config_; }
  bool Loaded() const { return loaded_; }
  QString StatusText() const;
  // Operator actions.
  void Refresh();
  void Apply();
  void SetClockToComputer();
  void SetClock();
  // The resolution of a table row ("704x576"), by row.
  void SetStreamRow(int row, int width, int height, int fps, int kbps);
  int StreamRows() const;

 private:
  // UI thread, in the order the events came; the settings answer was read
  // on the reader.
  void OnStatus(int code);
  void OnAnswer(int code, int result, const std::optional<DeviceConfig>& config);
  QString Tr(int id) const;
  void Show(const DeviceConfig& c);
  void SetStatus(const QString& text);
  void SendSetTime(std::time_t t);

  const bool chinese_;
  DeviceConfig config_;
  bool loaded_ = false;
  QString afterRead_;  // the status to show once the settings are read again
  QLabel* title_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* deviceTime_ = nullptr;
  QDateTimeEdit* newTime_ = nullptr;
  QTableWidget* streams_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* apply_ = nullptr;
  std::unique_ptr<DevConfigSession> session_;  // last: made once the widgets are
};

}  // namespace remotecfg
