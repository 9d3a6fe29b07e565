// Placeholder player until the decoding player is in: a black pane that
// plays nothing and says so to every call that would need a decoder.
#include <QPointer>
#include <QWidget>

#include "components/playback/IPlayBack.h"

namespace {

// Nothing here raises an event or keeps media. Calls that feed, open or play answer -1, while
// plain settings and queries answer 0, so a caller that only sets things up meets no error.
class PendingPlayBack final : public IPlayBack {
 public:
  // The palette colour is painted only because autoFillBackground is on; without it the pane would
  // show its parent's background.
  explicit PendingPlayBack(QWidget* parent) : widget_(new QWidget(parent)) {
    widget_->setAutoFillBackground(true);
    QPalette p = widget_->palette();
    p.setColor(QPalette::Window, Qt::black);
    widget_->setPalette(p);
  }
  // When the parent destroyed the widget first, the QPointer is already null and the delete does
  // nothing.
  ~PendingPlayBack() override { delete widget_; }
  QWidget* Widget() override { return widget_.data(); }
  void Advise(IPlayBackEvents*) override {}
  int setOwnFullScreen(int) override { return 0; }
  int mouseBusy() override { return 0; }
  int setMediaParams(const char*, int, int) override { return -1; }
  int inputVideo(const unsigned char*, int, const unsigned char*, int) override { return -1; }
  int inputAudio(const unsigned char*, int, const unsigned char*, int) override { return -1; }
  int play() override { return -1; }
  int stop() override { return 0; }
  int openFile(const char*) override { return -1; }
  int setLanguage(int, const char*) override { return 0; }
  void setLanguage(int) override {}
  int setFillDisplay(int) override { return 0; }
  int isPlaying() override { return 0; }
  int markFedStart(int) override { return 0; }
  int setSetting(int, int) override { return 0; }
  int setTime(int, int) override { return 0; }
  int setMouseMode(int) override { return 0; }
  // Only the position answers -1, since 0 would read as a real second.
  int state(int kind) override { return kind == kPlayStatePosition ? -1 : 0; }

 private:
  // Clears itself when Qt's parent ownership deletes the widget.
  QPointer<QWidget> widget_;
};

}  // namespace

std::unique_ptr<IPlayBack> CreatePlayBack(QWidget* parent) {
  return std::make_unique<PendingPlayBack>(parent);
}
