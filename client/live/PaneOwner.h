// What a grid pane asks of the grid that owns it: selection and double
// click, keys, the swap after a drag, full screen and the screen lock. The
// live host's defaults reach the pane's owner through this, so panes work
// the same under any host.
#pragma once

class CVideoWnd;
class QWidget;

class CPaneOwner {
 public:
  // message: QEvent::MouseButtonPress or QEvent::MouseButtonDblClick.
  virtual void OnPaneMouse(CVideoWnd* pane, int message) = 0;
  virtual void OnPaneKey(CVideoWnd* pane, int key) = 0;
  // A dragged pane was dropped on another grid pane (of any grid).
  virtual void OnPaneDrop(CVideoWnd* from, CVideoWnd* to) = 0;
  virtual bool IsLocked() const = 0;
  virtual void Unlock() = 0;
  virtual int ToggleFullScreen() = 0;
  virtual bool IsFullScreen() const = 0;
  // A screen tour runs on the pane: its picture is not taken by another pane.
  virtual bool IsTouring(const CVideoWnd* /*pane*/) const { return false; }

 protected:
  ~CPaneOwner() = default;
};

// The grid owning a pane, or null (pop-up panes have none).
CPaneOwner* OwnerOfPane(const QWidget* pane);
