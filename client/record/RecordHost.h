// What the record threads and the record strategy page ask of the windows
// above them. The main window installs its host; until then (and in tests)
// a host that does nothing serves. Called on the UI thread only.
#pragma once

#include <QString>

#include <string>

#include "platform/MessageWindow.h"

class RecordHost {
 public:
  virtual ~RecordHost() = default;
  // This node's MAC text, the first half of a platform key.
  virtual std::string NodeMac() { return {}; }
  // The platform parent learns a channel's record state (2 started, 3 stopped).
  virtual void ReportDeviceState(const std::string& /*key*/, int /*channel*/, int /*state*/) {}
  virtual void RefreshAllDevIcons() {}
  // The record strategy page while it is visible, else 0.
  virtual platform::HWND StrategyPageHwnd() { return 0; }
  // Rebuilds the record-strategy tree of the configuration page's device pane.
  virtual void ShowRecordSchemeTree() {}
  // Record-all state of the toolbar and of the configuration page's button.
  virtual void SetAllRecordState(int /*on*/, bool /*defaultScheme*/) {}
  // A warning the operator must see (shown in a message box).
  virtual void WarnOperator(const QString& /*text*/) {}
};

RecordHost& TheRecordHost();
// nullptr puts the null host back; the caller keeps ownership.
void SetRecordHost(RecordHost* host);
