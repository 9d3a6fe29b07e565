// What the cloud device operations (new devices from a notice, removal of a
// device the account no longer lists) need of the main window, its pages and
// the controls. The main window implements it; NullCloudDeviceHost stands in
// where none of those exist (tests, a headless run). UI thread only.
#pragma once

#include <QString>

#include <string>

struct DEV_INFO;

class CloudDeviceHost {
public:
  virtual ~CloudDeviceHost() = default;

  virtual void RebuildAllDevTrees() = 0;
  // The main window's message box (kind 2: OK alone).
  virtual void ShowMessage(const QString& text, int kind) = 0;

  // Gives a new record its two stream objects, as the control set-up does.
  virtual void EquipDevice(DEV_INFO& dev) = 0;
  // Registers a record on the device-control control (AddDeviceEx for
  // VisitMod 2, else AddDevice) and sets its time synchronisation; returns
  // the channel id for AuxPtzId.
  virtual int RegisterDevice(const DEV_INFO& dev) = 0;

  // Removal of one device, step by step.
  virtual void ClearTvWallSource(const char* devId) = 0;
  virtual void StopWatch(DEV_INFO& dev) = 0;
  // Stops the record files on both stream objects and, where no pane shows
  // a stream, deletes it and closes its decoders (the stream ids go to 0).
  virtual void StopStreams(DEV_INFO& dev) = 0;
  virtual void RemoveFromMaintenance(const char* ipAddr) = 0;
  virtual void UnregisterDevice(int auxPtzId) = 0;
  virtual void RemoveFromMap(const DEV_INFO& dev) = 0;
  // Frees the stream objects a record owns, just before it leaves the list.
  virtual void ReleaseStreams(DEV_INFO& dev) = 0;
  // The platform parent: a recorder's list changed / a channel's state.
  virtual void NotifyUpdateDeviceList() = 0;
  virtual void ReportDeviceState(const std::string& channelKey, int channel, int state) = 0;
  // This node's MAC text that starts every channel key.
  virtual std::string LocalMac() const = 0;

  // The record took a new address in place (it had oldAddress): a device the
  // device control reached (AuxPtzId set) is reached there, one reached
  // through the relay alone is never given to it. When its stream address
  // changed too (streamMoved), every pane showing it reopens at the new
  // address and its recordings go on in new files; otherwise its streams are
  // left alone.
  virtual void MoveDevice(DEV_INFO& dev, const std::string& oldAddress, bool streamMoved) = 0;
};

class NullCloudDeviceHost : public CloudDeviceHost {
public:
  void RebuildAllDevTrees() override {}
  void ShowMessage(const QString&, int) override {}
  void EquipDevice(DEV_INFO&) override {}
  int RegisterDevice(const DEV_INFO&) override { return 0; }
  void ClearTvWallSource(const char*) override {}
  void StopWatch(DEV_INFO&) override {}
  void StopStreams(DEV_INFO&) override {}
  void RemoveFromMaintenance(const char*) override {}
  void UnregisterDevice(int) override {}
  void RemoveFromMap(const DEV_INFO&) override {}
  void ReleaseStreams(DEV_INFO&) override {}
  void NotifyUpdateDeviceList() override {}
  void ReportDeviceState(const std::string&, int, int) override {}
  std::string LocalMac() const override { return std::string(); }
  void MoveDevice(DEV_INFO&, const std::string&, bool) override {}
};
