/*
 * Builds a form over one device's settings and keeps it in step with the device through a
 * DevConfigSession. A successful login starts the first read; its answer arrives in OnAnswer, and
 * Show copies it into config_ and the editors. Apply lays the editors' values over a copy of
 * config_ and sends that, so it needs a completed read first. An accepted write or clock change
 * starts another read, and afterRead_ carries the success text over to the end of that read.
 */
#include "components/remotecfg/widgets/DevConfigWindow.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace remotecfg {

namespace {

// The window's texts, English and Chinese.
struct Text {
  const char* en;
  const char* zh;
};
// Tr picks a text by its position here, so a new one goes at the end; inserting in the middle
// would shift the numbers used all over this code. Both columns are read as UTF-8.
constexpr Text kTexts[] = {
    {"Device configuration", "设备配置"},                       // 0
    {"Device name", "设备名称"},                                // 1
    {"Device clock", "设备时间"},                               // 2
    {"New time", "新时间"},                                     // 3
    {"Set time", "设置时间"},                                   // 4
    {"Use this computer's time", "使用本机时间"},               // 5
    {"Stream", "码流"},                                         // 6
    {"Resolution", "分辨率"},                                   // 7
    {"Frame rate", "帧率"},                                     // 8
    {"Bit rate (kbit/s)", "码率(kbit/s)"},                      // 9
    {"Refresh", "刷新"},                                        // 10
    {"Apply", "应用"},                                          // 11
    {"Connecting...", "正在连接..."},                           // 12
    {"Reading the settings...", "正在读取配置..."},             // 13
    {"Settings read.", "配置已读取."},                          // 14
    {"Settings applied.", "配置已应用."},                       // 15
    {"The device refused the settings.", "设备拒绝了该配置."},  // 16
    {"The device cannot be reached.", "无法连接设备."},         // 17
    {"The device refused the login.", "设备拒绝登录."},         // 18
    {"Clock set.", "时间已设置."},                              // 19
    {"The device refused the time.", "设备拒绝了该时间."},      // 20
    {"Channel %1 main", "通道%1主码流"},                        // 21
    {"Channel %1 sub", "通道%1子码流"},                         // 22
    {"The device did not answer.", "设备没有应答."},            // 23
};

constexpr std::pair<int, int> kSizes[] = {{1920, 1080}, {1280, 720}, {704, 576}, {640, 480},
                                          {352, 288},   {320, 240},  {176, 144}};

// GB18030 contains GBK, so GBK names decode with it. The converter is invalid when the Qt build
// lacks this encoding; each byte then becomes one Latin-1 character.
QString FromGbk(const std::string& s) {
  QStringDecoder d("GB18030");
  return d.isValid() ? QString(d(QByteArray::fromStdString(s))) : QString::fromLatin1(s.c_str());
}

std::string ToGbk(const QString& s) {
  QStringEncoder e("GB18030");
  return e.isValid() ? QByteArray(e(s)).toStdString() : s.toStdString();
}

}  // namespace

DevConfigWindow::DevConfigWindow(const DeviceAddress& device, const std::string& language, QWidget* parent)
    : QWidget(parent), chinese_(language == "zh-cn" || language == "zh-tw") {
  setAutoFillBackground(true);
  // Closing only hides the window. Its owner deletes it, so a close must not free it first.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* top = new QVBoxLayout(this);
  title_ = new QLabel(QStringLiteral("%1 - %2").arg(Tr(0), QString::fromStdString(device.address)), this);
  QFont f = title_->font();
  f.setBold(true);
  title_->setFont(f);
  top->addWidget(title_);

  auto* form = new QFormLayout;
  name_ = new QLineEdit(this);
  name_->setMaxLength(63);
  form->addRow(Tr(1), name_);
  deviceTime_ = new QLabel(this);
  form->addRow(Tr(2), deviceTime_);
  auto* timeRow = new QHBoxLayout;
  newTime_ = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  newTime_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  auto* setTime = new QPushButton(Tr(4), this);
  auto* pcTime = new QPushButton(Tr(5), this);
  timeRow->addWidget(newTime_);
  timeRow->addWidget(setTime);
  timeRow->addWidget(pcTime);
  timeRow->addStretch();
  form->addRow(Tr(3), timeRow);
  top->addLayout(form);

  streams_ = new QTableWidget(0, 4, this);
  streams_->setHorizontalHeaderLabels({Tr(6), Tr(7), Tr(8), Tr(9)});
  streams_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  streams_->verticalHeader()->hide();
  top->addWidget(streams_, 1);

  auto* buttons = new QHBoxLayout;
  auto* refresh = new QPushButton(Tr(10), this);
  apply_ = new QPushButton(Tr(11), this);
  // Stays disabled until Show has filled the editors; before that there is nothing read to base a
  // write on.
  apply_->setEnabled(false);
  buttons->addWidget(refresh);
  buttons->addWidget(apply_);
  buttons->addStretch();
  top->addLayout(buttons);
  status_ = new QLabel(this);
  top->addWidget(status_);

  connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(setTime, &QPushButton::clicked, this, [this] { SetClock(); });
  connect(pcTime, &QPushButton::clicked, this, [this] { SetClockToComputer(); });

  // Set before the session exists, so that a failed start or the session's first event replaces
  // this text and not the other way round.
  SetStatus(Tr(12));
  DevConfigSession::Events events;
  events.status = [this](int code) { OnStatus(code); };
  events.answer = [this](int code, int result, const std::optional<DeviceConfig>& c) { OnAnswer(code, result, c); };
  session_ = std::make_unique<DevConfigSession>(device, this, std::move(events));
  if (!session_->Added()) SetStatus(Tr(17));
}

// The session goes first: it waits for its reader, and the answers still
// queued for the window die with it.
DevConfigWindow::~DevConfigWindow() { session_.reset(); }

// The id is not range-checked; it must be an index of kTexts.
QString DevConfigWindow::Tr(int id) const {
  return QString::fromUtf8(chinese_ ? kTexts[id].zh : kTexts[id].en);
}

QString DevConfigWindow::StatusText() const { return status_->text(); }
void DevConfigWindow::SetStatus(const QString& text) { status_->setText(text); }
int DevConfigWindow::StreamRows() const { return streams_->rowCount(); }

void DevConfigWindow::Refresh() {
  if (!session_->Added()) return;
  SetStatus(Tr(13));
  // The reading text is already up, so a request that could not be made has to replace it here.
  if (!session_->RequestConfig()) SetStatus(Tr(17));
}

// Replaces everything the form shows, including edits not yet applied. config_ keeps the settings
// as read, and Apply starts from them.
void DevConfigWindow::Show(const DeviceConfig& c) {
  config_ = c;
  loaded_ = true;
  name_->setText(FromGbk(c.name));
  deviceTime_->setText(QString::fromStdString(c.time));
  // Rows follow c.streams one to one, and Apply relies on that to match row and stream. Rows
  // beyond the new count are removed with their editors.
  streams_->setRowCount(static_cast<int>(c.streams.size()));
  for (int row = 0; row < static_cast<int>(c.streams.size()); ++row) {
    const StreamConfig& s = c.streams[static_cast<std::size_t>(row)];
    // Stream number 0 is labelled main, any other number sub. The item is enabled only, so it can
    // be neither edited nor selected.
    auto* label = new QTableWidgetItem(Tr(s.stream ? 22 : 21).arg(s.channel));
    label->setFlags(Qt::ItemIsEnabled);
    streams_->setItem(row, 0, label);
    auto* size = new QComboBox(streams_);
    for (const auto& [w, h] : kSizes) size->addItem(QStringLiteral("%1x%2").arg(w).arg(h), QSize(w, h));
    const QString now = QStringLiteral("%1x%2").arg(s.width).arg(s.height);
    // A size outside kSizes gets an entry of its own: 960x576 is not found, is appended, and the
    // second search then selects it. Without this the box would have no current size for Apply to
    // read.
    if (size->findText(now) < 0) size->addItem(now, QSize(s.width, s.height));
    size->setCurrentIndex(size->findText(now));
    streams_->setCellWidget(row, 1, size);
    auto* fps = new QSpinBox(streams_);
    fps->setRange(1, 30);
    fps->setValue(s.fps);
    streams_->setCellWidget(row, 2, fps);
    auto* kbps = new QSpinBox(streams_);
    // The range must come before the value: a new spin box ends at 99 and would cut 2048 down to
    // that.
    kbps->setRange(32, 8192);
    kbps->setSingleStep(64);
    kbps->setValue(s.kbps);
    // The table takes ownership of the cell widget and deletes the one it replaces, so repeated
    // reads do not pile up editors.
    streams_->setCellWidget(row, 3, kbps);
  }
  apply_->setEnabled(true);
}

// Changes the editors only; nothing is sent until Apply. A row without editors, such as one past
// the end, is ignored, and the spin boxes clamp their values, so a frame rate of 60 becomes 30.
void DevConfigWindow::SetStreamRow(int row, int width, int height, int fps, int kbps) {
  auto* size = qobject_cast<QComboBox*>(streams_->cellWidget(row, 1));
  if (!size) return;
  const QString text = QStringLiteral("%1x%2").arg(width).arg(height);
  if (size->findText(text) < 0) size->addItem(text, QSize(width, height));
  size->setCurrentIndex(size->findText(text));
  qobject_cast<QSpinBox*>(streams_->cellWidget(row, 2))->setValue(fps);
  qobject_cast<QSpinBox*>(streams_->cellWidget(row, 3))->setValue(kbps);
}

void DevConfigWindow::Apply() {
  // Apply is public and can be called without the button, so the loaded check is needed besides
  // the disabled state.
  if (!session_->Added() || !loaded_) return;
  // Starting from the last read settings sends back unchanged whatever the form has no editor for.
  DeviceConfig c = config_;
  c.name = ToGbk(name_->text().trimmed());
  for (int row = 0; row < streams_->rowCount() && row < static_cast<int>(c.streams.size()); ++row) {
    StreamConfig& s = c.streams[static_cast<std::size_t>(row)];
    // The size travels as the entry's data, so the text never has to be parsed back.
    const QSize size = qobject_cast<QComboBox*>(streams_->cellWidget(row, 1))->currentData().toSize();
    s.width = size.width();
    s.height = size.height();
    s.fps = qobject_cast<QSpinBox*>(streams_->cellWidget(row, 2))->value();
    s.kbps = qobject_cast<QSpinBox*>(streams_->cellWidget(row, 3))->value();
  }
  if (!session_->SendConfig(c)) SetStatus(Tr(17));
}

void DevConfigWindow::SendSetTime(std::time_t t) {
  if (!session_->Added()) return;
  if (!session_->SendTime(t)) SetStatus(Tr(17));
}

// The picked time is local time; toSecsSinceEpoch turns it into seconds since 1970 in UTC.
void DevConfigWindow::SetClock() { SendSetTime(static_cast<std::time_t>(newTime_->dateTime().toSecsSinceEpoch())); }

void DevConfigWindow::SetClockToComputer() {
  // Only brings the field in line with what is sent; the value sent is read from the system clock
  // separately.
  newTime_->setDateTime(QDateTime::currentDateTime());
  SendSetTime(std::time(nullptr));
}

// Login success is what triggers the first read, with no action by the operator. Codes not listed
// here leave the status text as it is.
void DevConfigWindow::OnStatus(int code) {
  if (code == kAuxStatusLoginOk)
    Refresh();
  else if (code == kAuxStatusOffline5)
    SetStatus(Tr(18));
  else if (code == kAuxStatusOffline2 || code == kAuxStatusOffline3)
    SetStatus(Tr(17));
}

void DevConfigWindow::OnAnswer(int code, int result, const std::optional<DeviceConfig>& c) {
  if (code == kMsgGetConfig) {
    // Without settings in the answer, config_ and the editors keep their earlier contents and only
    // the status changes.
    if (c) {
      Show(*c);
      SetStatus(afterRead_.isEmpty() ? Tr(14) : afterRead_);
      afterRead_.clear();
    } else {
      SetStatus(Tr(23));
    }
  } else if (code == kMsgSetConfig) {
    SetStatus(Tr(result == 0 ? 15 : 16));
    if (result == 0) {
      // Refresh puts up the reading text at once, which would hide the success message. afterRead_
      // holds it until the read's answer, which comes through the event queue, and OnAnswer then
      // shows it once and clears it. A refusal skips the read, so the operator's edits stay in the
      // form.
      Refresh();
      afterRead_ = Tr(15);
    }
  } else if (code == kMsgSetTime) {
    SetStatus(Tr(result == 0 ? 19 : 20));
    if (result == 0) {
      Refresh();
      afterRead_ = Tr(19);
    }
  }
}

}  // namespace remotecfg
