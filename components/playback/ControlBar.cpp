/*
 * Builds a playback bar from a table of buttons and turns clicks and slider moves into signals. It
 * plays nothing itself: the owner acts on the signals and reports back through SetLength,
 * SetPosition and SetSpeedText, which update the slider and labels. A button's id, stored as its
 * "playId" property, links it to its icon, its tooltip and the rule that hides it in a narrow
 * pane.
 */
#include "components/playback/ControlBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "components/playback/IPlayBack.h"

namespace playback {

namespace {

// Button ids: the commands, and two of the bar's own.
constexpr int kIdSnapshot = 100;
constexpr int kIdFullScreen = 101;

struct ButtonText {
  int id;
  const char* zh;
  const char* en;
};
// The order here is the order in the row. The constructor puts the slider and both labels in front
// of the Snapshot entry, so that entry has to be present exactly once: other methods use those
// widgets without a null check.
const ButtonText kButtons[] = {
    {kPlayCmdContinue, "播放", "Play"},
    {kPlayCmdPause, "暂停", "Pause"},
    {kPlayCmdStop, "停止", "Stop"},
    {kPlayCmdStep, "单帧", "Step"},
    {kPlayCmdSlow, "慢放", "Slow"},
    {kPlayCmdNormal, "正常速度", "Normal speed"},
    {kPlayCmdStep + 1000, "快放", "Fast"},  // the fast button raises kPlayCmdStep with a speed
    {kPlayCmdPrevious, "上一段", "Previous"},
    {kPlayCmdNext, "下一段", "Next"},
    {kIdSnapshot, "抓图", "Snapshot"},
    {kIdFullScreen, "全屏", "Full screen"},
};

QStyle::StandardPixmap IconOf(int id) {
  switch (id) {
    case kPlayCmdContinue: return QStyle::SP_MediaPlay;
    case kPlayCmdPause: return QStyle::SP_MediaPause;
    case kPlayCmdStop: return QStyle::SP_MediaStop;
    case kPlayCmdStep: return QStyle::SP_ArrowRight;
    case kPlayCmdSlow: return QStyle::SP_MediaSeekBackward;
    case kPlayCmdNormal: return QStyle::SP_BrowserReload;
    case kPlayCmdStep + 1000: return QStyle::SP_MediaSeekForward;
    case kPlayCmdPrevious: return QStyle::SP_MediaSkipBackward;
    case kPlayCmdNext: return QStyle::SP_MediaSkipForward;
    case kIdSnapshot: return QStyle::SP_DialogSaveButton;
    // The full-screen button gets its icon here, as would an id with no case of its own.
    default: return QStyle::SP_TitleBarMaxButton;
  }
}

// 65 gives "01:05" and 3725 gives "1:02:05"; negative times show as "00:00".
QString Clock(int s) {
  s = std::max(s, 0);
  if (s >= 3600) return QString::asprintf("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return QString::asprintf("%02d:%02d", s / 60, s % 60);
}

}  // namespace

ControlBar::ControlBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  // A plain child widget does not paint its background by default, so the Window colour below
  // would not show without this.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(45, 45, 48));
  p.setColor(QPalette::WindowText, QColor(220, 220, 220));
  setPalette(p);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(1);
  for (const ButtonText& b : kButtons) {
    if (b.id == kIdSnapshot) {
      slider_ = new QSlider(Qt::Horizontal, this);
      slider_->setRange(0, 0);
      slider_->setFocusPolicy(Qt::NoFocus);
      // The stretch of 1 gives the slider the width that the buttons and labels leave over.
      row->addWidget(slider_, 1);
      time_ = new QLabel(this);
      row->addWidget(time_);
      speed_ = new QLabel(this);
      row->addWidget(speed_);
      // Dragging sends no seek until the slider is let go. With no length known the range is 0 to
      // 0, so there is nothing to seek to.
      connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (length_ > 0) emit SeekTo(slider_->value());
      });
      // When this signal comes, sliderPosition is already the new place while value is still the
      // old one. SetPosition raises neither of these two signals, so playback progress does not
      // come back as a seek.
      connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // A click on the groove: where it points, at once.
        if (action != QSlider::SliderMove && !slider_->isSliderDown() && length_ > 0)
          emit SeekTo(slider_->sliderPosition());
      });
    }
    row->addWidget(AddButton(b.id));
  }
  // Comes after the loop because it sets tooltips on buttons that must exist by then; 0 selects
  // the Chinese texts.
  SetLanguage(0);
  UpdateTime();
}

QToolButton* ControlBar::AddButton(int id) {
  auto* b = new QToolButton(this);
  b->setProperty("playId", id);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(style()->standardIcon(IconOf(id)));
  b->setIconSize(QSize(14, 14));
  b->setFixedSize(22, 22);
  // The bar's own two buttons have signals of their own. The others send their table id unchanged,
  // so the fast button arrives as kPlayCmdStep + 1000 and the receiver has to know that value.
  connect(b, &QToolButton::clicked, this, [this, id] {
    if (id == kIdSnapshot)
      emit SnapshotClicked();
    else if (id == kIdFullScreen)
      emit FullScreenClicked();
    else
      emit Clicked(id);
  });
  buttons_.append(b);
  return b;
}

void ControlBar::SetLanguage(int english) {
  english_ = english;
  for (QToolButton* b : buttons_) {
    const int id = b->property("playId").toInt();
    for (const ButtonText& t : kButtons)
      if (t.id == id) b->setToolTip(QString::fromUtf8(english ? t.en : t.zh));
  }
}

void ControlBar::SetLength(int seconds) {
  length_ = std::max(seconds, 0);
  slider_->setRange(0, length_);
  UpdateTime();
}

void ControlBar::SetPosition(int seconds) {
  position_ = std::max(seconds, 0);
  // While the user holds the slider it is left alone, or playback would pull it away; the time
  // text still moves on. A position past the end, such as 75 of 60, puts the slider at 60 but is
  // shown as 01:15.
  if (!slider_->isSliderDown()) slider_->setValue(std::min(position_, std::max(length_, 0)));
  UpdateTime();
}

void ControlBar::SetSpeedText(const QString& text) { speed_->setText(text); }

void ControlBar::SetPaused(bool paused) { paused_ = paused; }

bool ControlBar::SliderHeld() const { return slider_->isSliderDown(); }

void ControlBar::UpdateTime() {
  // Without a known length the position stands alone, with no "/" and total.
  time_->setText(length_ > 0 ? Clock(position_) + "/" + Clock(length_) : Clock(position_));
}

void ControlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A narrow pane keeps the transport and the slider; the rest goes first.
  const int w = width();
  time_->setVisible(w >= 460);
  speed_->setVisible(w >= 340);
  for (QToolButton* b : buttons_) {
    const int id = b->property("playId").toInt();
    const bool extra = id == kPlayCmdPrevious || id == kPlayCmdNext || id == kPlayCmdNormal;
    const bool more = id == kIdSnapshot || id == kIdFullScreen || id == kPlayCmdStep;
    // At a width of 300 both labels and Previous, Next and Normal are hidden, while Snapshot, Full
    // screen and Step stay until the width drops below 280. The fast button's id differs from
    // kPlayCmdStep, so it stays at any width, as do Play, Pause, Stop and Slow.
    b->setVisible(!(extra && w < 380) && !(more && w < 280));
  }
}

}  // namespace playback
