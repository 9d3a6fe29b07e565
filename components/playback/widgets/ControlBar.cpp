/*
 * Builds the dark strip of player buttons with a seek slider, a time label and a speed label, and
 * turns clicks into signals; it plays nothing itself. One table gives the buttons' order, ids and
 * texts, and each button carries its id as a property, by which the language and resize code finds
 * it again. The owner feeds length, position and speed text in, and seeks go out through SeekTo
 * only while a length above zero is set.
 */
#include "components/playback/widgets/ControlBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "components/playback/IPlayBack.h"

namespace playback {

namespace {

// Button ids: the commands, and two of the bar's own.
constexpr int kIdSnapshot = 100;
constexpr int kIdFullScreen = 101;

// The texts are UTF-8 and are decoded as such when the tooltips are set.
struct ButtonText {
  int id;
  const char* zh;
  const char* en;
};
// The order here is the order on the bar. An id needs a case in Glyph too, or it gets the full
// screen corners.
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

// The bar's own light glyphs: the bar is dark in every style.
QIcon Glyph(int id) {
  // Drawn on a 32 by 32 grid and scaled down by the button's icon size.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(225, 225, 225));
  // A triangle from y 7 to 25 with its tip at y 16: tri(9, 16, true) has its upright side at x 9
  // and its tip at x 25.
  const auto tri = [&](qreal x, qreal w, bool right) {
    const QPointF pts[3] = {{right ? x : x + w, 7}, {right ? x : x + w, 25}, {right ? x + w : x, 16}};
    p.drawPolygon(pts, 3);
  };
  switch (id) {
    case kPlayCmdContinue: tri(9, 16, true); break;
    case kPlayCmdPause: p.drawRect(QRectF(9, 7, 5, 18)); p.drawRect(QRectF(18, 7, 5, 18)); break;
    case kPlayCmdStop: p.drawRect(QRectF(8, 8, 16, 16)); break;
    case kPlayCmdStep: tri(7, 12, true); p.drawRect(QRectF(21, 7, 4, 18)); break;
    case kPlayCmdSlow: tri(4, 12, false); tri(16, 12, false); break;
    case kPlayCmdStep + 1000: tri(4, 12, true); tri(16, 12, true); break;
    case kPlayCmdPrevious: p.drawRect(QRectF(6, 7, 4, 18)); tri(11, 14, false); break;
    case kPlayCmdNext: tri(7, 14, true); p.drawRect(QRectF(22, 7, 4, 18)); break;
    case kPlayCmdNormal: {
      QFont f = p.font();
      f.setPixelSize(15);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(225, 225, 225));
      p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "1x");
      break;
    }
    case kIdSnapshot:
      p.drawRoundedRect(QRectF(4, 10, 24, 16), 3, 3);
      p.drawRect(QRectF(11, 6, 10, 5));
      // The lens is drawn in the bar's background colour, so it looks cut out of the body.
      p.setBrush(QColor(45, 45, 48));
      p.drawEllipse(QPointF(16, 18), 5, 5);
      break;
    default: {  // full screen: four corners
      p.setPen(QPen(QColor(225, 225, 225), 3));
      p.setBrush(Qt::NoBrush);
      const int a = 6, b = 26, l = 7;
      p.drawPolyline(QPolygon({QPoint(a, a + l), QPoint(a, a), QPoint(a + l, a)}));
      p.drawPolyline(QPolygon({QPoint(b - l, a), QPoint(b, a), QPoint(b, a + l)}));
      p.drawPolyline(QPolygon({QPoint(a, b - l), QPoint(a, b), QPoint(a + l, b)}));
      p.drawPolyline(QPolygon({QPoint(b - l, b), QPoint(b, b), QPoint(b, b - l)}));
      break;
    }
  }
  // The painter has to let go of the pixmap before the icon copies it.
  p.end();
  return QIcon(pm);
}

// Hours appear only when needed: 754 gives 12:34 and 3725 gives 1:02:05. Negative input counts as
// 0.
QString Clock(int s) {
  s = std::max(s, 0);
  if (s >= 3600) return QString::asprintf("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return QString::asprintf("%02d:%02d", s / 60, s % 60);
}

}  // namespace

ControlBar::ControlBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(45, 45, 48));
  p.setColor(QPalette::WindowText, QColor(220, 220, 220));
  setPalette(p);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(1);
  for (const ButtonText& b : kButtons) {
    // The slider and the labels go in just ahead of the snapshot button, which leaves the
    // transport buttons on their left. If that entry left the table, slider_ and time_ would never
    // be made, and UpdateTime below needs time_.
    if (b.id == kIdSnapshot) {
      slider_ = new QSlider(Qt::Horizontal, this);
      slider_->setRange(0, 0);
      slider_->setFocusPolicy(Qt::NoFocus);
      row->addWidget(slider_, 1);
      time_ = new QLabel(this);
      row->addWidget(time_);
      speed_ = new QLabel(this);
      row->addWidget(speed_);
      // A drag seeks once, on release, and not at each move.
      connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (length_ > 0) emit SeekTo(slider_->value());
      });
      connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // A click on the groove: where it points, at once.
        if (action != QSlider::SliderMove && !slider_->isSliderDown() && length_ > 0)
          emit SeekTo(slider_->sliderPosition());
      });
    }
    row->addWidget(AddButton(b.id));
  }
  // Run after the loop, since it sets the tooltips of the buttons made there.
  SetLanguage(0);
  UpdateTime();
}

QToolButton* ControlBar::AddButton(int id) {
  auto* b = new QToolButton(this);
  b->setProperty("playId", id);
  b->setAutoRaise(true);
  // Clicking a button leaves the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(Glyph(id));
  b->setIconSize(QSize(14, 14));
  b->setFixedSize(22, 22);
  // Table ids go out unchanged, so the fast button's signal carries kPlayCmdStep + 1000.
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

// A length of 0 or less means unknown: the slider has no range, seeks are held back and the label
// shows the position alone.
void ControlBar::SetLength(int seconds) {
  length_ = std::max(seconds, 0);
  slider_->setRange(0, length_);
  UpdateTime();
}

void ControlBar::SetPosition(int seconds) {
  position_ = std::max(seconds, 0);
  // While the user drags, the handle is left alone and only the label follows. A position past the
  // end stops the handle: 75 in a 60 second file puts it at 60, though the label reads 01:15.
  // Setting the value here raises neither of the signals that seek.
  if (!slider_->isSliderDown()) slider_->setValue(std::min(position_, std::max(length_, 0)));
  UpdateTime();
}

void ControlBar::SetSpeedText(const QString& text) { speed_->setText(text); }

void ControlBar::SetPaused(bool paused) { paused_ = paused; }

bool ControlBar::SliderHeld() const { return slider_->isSliderDown(); }

void ControlBar::UpdateTime() {
  time_->setText(length_ > 0 ? Clock(position_) + "/" + Clock(length_) : Clock(position_));
}

void ControlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A narrow pane keeps the transport and the slider; the rest goes first.
  const int w = width();
  // At 300 pixels both labels and the previous, next and normal speed buttons are hidden. Below
  // 280 snapshot, full screen and step go too, which leaves play, pause, stop, slow, fast and the
  // slider.
  time_->setVisible(w >= 460);
  speed_->setVisible(w >= 340);
  for (QToolButton* b : buttons_) {
    const int id = b->property("playId").toInt();
    const bool extra = id == kPlayCmdPrevious || id == kPlayCmdNext || id == kPlayCmdNormal;
    const bool more = id == kIdSnapshot || id == kIdFullScreen || id == kPlayCmdStep;
    b->setVisible(!(extra && w < 380) && !(more && w < 280));
  }
}

}  // namespace playback
