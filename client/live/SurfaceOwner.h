// What a stream object asks of the pane whose surface holds its render: the
// kind of pane, and "forget your watch" when the picture moves elsewhere.
#pragma once

class QWidget;

class CSurfaceOwner {
 public:
  virtual bool IsAlarmPane() const = 0;
  virtual bool IsMapPane() const = 0;
  // The stream's picture went to another pane: forget the watch, touch no stream.
  virtual int ResetWatchInfo() = 0;
  // The stream shown here went off line (6) or came back (5).
  virtual void OnStreamStatus(int status) = 0;
  // The manual recording of this pane ended because its file could not be
  // written.
  virtual void OnManualRecordLost() {}

 protected:
  ~CSurfaceOwner() = default;
};

// The pane owning a render surface, or null.
CSurfaceOwner* OwnerOfSurface(QWidget* surface);
