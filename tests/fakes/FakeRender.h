#pragma once
// Recording render: a plain child widget that fills its parent. Logs every
// call (InputData by kind and size); RenderIds are 1, 2, ...; counts the
// frames fed to each open decoder.

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

#include "components/render/IRender.h"
#include "fakes/CallLog.h"

namespace fakes {

class FakeRender final : public IRender {
 public:
  explicit FakeRender(QWidget* parent);
  ~FakeRender() override;

  CallLog log;
  int VideoFrames() const { return videoFrames_; }
  int AudioFrames() const { return audioFrames_; }
  bool Released() const { return released_; }
  // What Snapshot returns (0: written).
  int snapshotResult = 0;
  // Every FakeRender created and not yet destroyed.
  static int LiveCount();

  QWidget* Widget() override { return widget_.data(); }
  int OpenRender(const char* name) override;
  int SetupDecoder(int kind, int renderId, const void* block, int blockLen) override;
  int InputData(int kind, int renderId, const unsigned char* data, int len,
                const unsigned char* info, int infoLen) override;
  int CloseDecoder(int kind, int renderId) override;
  int ReleaseRender(int renderId) override;
  int SetSound(int renderId, int on) override;
  int SetMouseMode(int renderId, int mode) override;
  void SetShowLastFrame(int show) override;
  int Snapshot(int renderId, int format, const char* pathPrefix) override;
  std::string LastSnapshotPath() const override { return lastSnapshot; }
  std::string lastSnapshot;  // the prefix plus "-snap.jpg" after a written snapshot
  int SetRecordMark(int streamId, int shown) override;
  int SetFullDisplay(int fill) override;
  int ReleaseWithoutWait() override;
  int SetTalkState(int streamId, int state) override;
  int Flip(int streamId, int mode) override;
  int SetBufferTick(int tickMs) override;
  int SetBufferCount(int count) override;

 private:
  QPointer<QWidget> widget_;  // owned by the parent when there is one
  std::unique_ptr<QWidget> ownWidget_;
  int renderId_ = 0;
  std::atomic<int> videoFrames_{0}, audioFrames_{0};
  std::atomic<bool> videoOpen_{false}, audioOpen_{false}, released_{false};
};

// Installs a RenderHook that creates FakeRenders and keeps a pointer to the
// last one; uninstalls when it dies.
class FakeRenderFactory {
 public:
  FakeRenderFactory();
  ~FakeRenderFactory();
  FakeRender* Last() const { return last_; }
  int Created() const { return created_; }

 private:
  FakeRender* last_ = nullptr;
  int created_ = 0;
};

}  // namespace fakes
