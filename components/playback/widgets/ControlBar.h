#pragma once
// The player's control bar: play, pause, stop, step, slow, fast, normal
// speed, previous, next, a position slider with the time, snapshot and full
// screen. It only says what was clicked; the pane decides what it does.

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace playback {

class ControlBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 26;

  explicit ControlBar(QWidget* parent);

  // 1: English, 0: Simplified Chinese.
  void SetLanguage(int english);
  // Length 0: the slider is idle.
  void SetLength(int seconds);
  void SetPosition(int seconds);
  // "x2", "1/4x" or empty at normal speed.
  void SetSpeedText(const QString& text);
  void SetPaused(bool paused);
  bool SliderHeld() const;

 signals:
  // A kPlayCmd* with its argument; the pane works out fast and slow steps.
  void Clicked(int command);
  void SeekTo(int second);
  void SnapshotClicked();
  void FullScreenClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* AddButton(int id);
  void UpdateTime();

  QList<QToolButton*> buttons_;
  QSlider* slider_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* speed_ = nullptr;
  int length_ = 0, position_ = 0;
  bool paused_ = false;
  int english_ = 0;
};

}  // namespace playback
