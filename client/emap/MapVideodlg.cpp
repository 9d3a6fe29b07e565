/*
 * Runs one video pane in a tool window that is hidden, not destroyed, when closed. OnInitDialog
 * creates the pane, and the methods that use it do nothing before that. PlayDevice starts a watch;
 * OnClose ends talk, sound, recording and the watch in that order, then leaves full screen and
 * hides. While m_bFullScreen is set, resizeEvent leaves the pane to ToggleFullScreen.
 */
#include "emap/MapVideodlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <cstring>

#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "live/VideoWnd.h"
#include "ui/UiCommon.h"

CMapVideodlg::CMapVideodlg(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("CMapVideodlg")); }

CMapVideodlg::~CMapVideodlg() {
  // Done here because the pane, as a child widget, is deleted later by the QWidget destructor.
  if (m_pVideoWnd && m_pVideoWnd->m_bWatching) m_pVideoWnd->StopWatch(1);
}

void CMapVideodlg::OnInitDialog() {
  // A tool window of its own above the map, with a close box.
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(ui::UiTitle());
  resize(kWidth, kHeight);
  m_pVideoWnd = new CVideoWnd(this, 0, 1);
  m_pVideoWnd->MoveTo(0, 0, width(), height());
  m_pVideoWnd->show();
  hide();
  // Set last, so that resize events during the setup do not move the pane.
  m_bInit = 1;
}

void CMapVideodlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (m_bInit && m_pVideoWnd && !m_bFullScreen) m_pVideoWnd->MoveTo(0, 0, width(), height());
}

void CMapVideodlg::keyPressEvent(QKeyEvent* e) {
  // Accepting these keys without acting on them keeps Enter and Escape from reaching the parent
  // widget.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CMapVideodlg::closeEvent(QCloseEvent* e) {
  // The close box hides the pop-up; the view keeps it.
  e->ignore();
  OnClose();
}

int CMapVideodlg::PlayDevice(const DEV_INFO* dev) {
  if (!dev || !m_pVideoWnd) return 0;
  // One device at a time: what the pane showed stops first.
  if (m_pVideoWnd->m_bWatching) {
    // The same channel is already playing: the stream and the caption stay as they are.
    if (DeviceRegistry::SameChannel(m_pVideoWnd->m_DevInfo, *dev)) return 0;
    // This also leaves full screen and hides the window, so the caller has to show it again after
    // a change of device.
    OnClose();
  }
  DEV_INFO want = *dev;
  m_pVideoWnd->AddWatch(&want, 0);
  setWindowTitle(GbkToWide(dev->DevName));
  return 0;
}

void CMapVideodlg::SetTalkStatus(const char* devName, int nValue) {
  // A result that names another device than the one in the pane is dropped.
  if (!m_pVideoWnd || !devName || std::strcmp(m_pVideoWnd->m_DevInfo.DevName, devName) != 0) return;
  WriteLog(6, "CMapVideodlg:set the map video speak status, nValue=%d", nValue);
  m_pVideoWnd->SetSpeakStatus(nValue);
}

void CMapVideodlg::ToggleFullScreen() {
  if (!m_pVideoWnd) return;
  if (m_bFullScreen) {
    // Cleared before setGeometry so that resizeEvent fits the pane again; the saved pane rectangle
    // is then put back over that.
    m_bFullScreen = 0;
    setGeometry(m_rcNormal);
    m_pVideoWnd->MoveTo(m_rcPaneNormal.x(), m_rcPaneNormal.y(), m_rcPaneNormal.width(), m_rcPaneNormal.height());
    return;
  }
  int x = 0, y = 0, w = 0, h = 0;
  m_pVideoWnd->GetPaneRect(x, y, w, h);
  // Both rectangles are saved before anything moves, as they are the only way back to the normal
  // layout.
  m_rcPaneNormal = QRect(x, y, w, h);
  m_rcNormal = geometry();
  QRect area;
  if (m_pHost) area = m_pHost->FullScreenRect();
  if (area.isEmpty())
    if (QScreen* s = QGuiApplication::primaryScreen()) area = s->geometry();
  // Set before setGeometry, or resizeEvent would stretch the pane over the whole area. On a 1920 x
  // 1080 area the pane becomes 1920 x 1050.
  m_bFullScreen = 1;
  setGeometry(area);
  // The pane leaves room for the pop-up's own frame at the bottom.
  m_pVideoWnd->MoveTo(0, 0, area.width(), area.height() - 30);
}

void CMapVideodlg::OnClose() {
  if (m_pVideoWnd && m_pVideoWnd->m_bWatching) {
    if (m_pVideoWnd->m_bSpeak) {
      m_pVideoWnd->RequestSpeak();
      if (m_pHost) m_pHost->ResetToolbarTalk();
    }
    if (m_pVideoWnd->m_bSound) {
      m_pVideoWnd->OpenSound();
      if (m_pHost) m_pHost->ResetToolbarSound();
    }
    if (m_pVideoWnd->m_bManualRec) m_pVideoWnd->StopManualRec();
    m_pVideoWnd->StopWatch(1);
  }
  // Leaving full screen before hiding means the next show starts at the normal size.
  if (m_bFullScreen) ToggleFullScreen();
  hide();
}

bool CMapVideodlg::IsTalking() const { return m_pVideoWnd && m_pVideoWnd->m_bSpeak; }

bool CMapVideodlg::WantsTalk() const {
  // Also counts a talk request still waiting for its answer, which IsTalking does not.
  return m_pVideoWnd && (m_pVideoWnd->m_bSpeak || m_pVideoWnd->m_bSpeakPending);
}

bool CMapVideodlg::IsSoundOn() const { return m_pVideoWnd && m_pVideoWnd->m_bSound; }

void CMapVideodlg::CloseSound() {
  // OpenSound switches the sound over, so calling it with the sound off would turn it on.
  if (IsSoundOn()) m_pVideoWnd->OpenSound();
}
