#include "login/LoginDlg.h"

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/CtrlId.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "app/UserInfoFile.h"
#include "app/WatchdogControl.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudHttp.h"
#include "cloud/CloudSerialLookup.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

int g_bLoginServer = 0;

namespace {

constexpr int kMaxHistory = 5;
constexpr int kMaxNameChars = 32;
constexpr int kCloudReplySize = 2 * 1024 * 1024;
constexpr size_t kCloudHostMax = 259;
constexpr UINT kButtonPng = 131;
constexpr UINT kStrLoggingIn = 275;
// The answers the workers post to the dialog.
constexpr UINT kMsgCloudLoginDone = WM_USER + 1;
constexpr UINT kMsgLoginServerResolved = WM_USER + 2;
// How long closing the dialog waits for a worker still under way; a worker
// past it ends by itself and its answer is dropped.
constexpr DWORD kWorkerBoundMs = 500;

struct CloudLoginAnswer {
  int result = 0;
  CloudReply reply;
};

struct ResolveAnswer {
  int code = 0;        // getaddrinfo's result
  std::string dotted;  // the first IPv4 address when code is 0
};

void SetButtonCaption(CGdipButton* b, const QString& text) {
  b->SetButtonText(text);
  b->setText(text);  // the accessible name; the skin draws the caption
  b->update();
}

std::string Trimmed(const QString& s) {
  std::string out;
  WideToAnsi(s.trimmed(), out);
  return out;
}

QString Wide(const char* gbk) {
  QString w;
  AnsiToWide(gbk, w);
  return w;
}

std::string Narrow(const QString& s) {
  std::string out;
  WideToAnsi(s, out);
  return out;
}

std::string Md5Of(const std::string& text) {
  char hex[33];
  Md5HexUpper(text.c_str(), hex);
  return hex;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

const LOGIN_INFO* FindHistory(const std::string& user) {
  for (const LOGIN_INFO& e : g_lstLoginInfo)
    if (user == e.UserName) return &e;
  return nullptr;
}

// The cloud service over the HTTP client.
class HttpCloudService : public CloudLoginService {
 public:
  int Login(const char* host, int port, const char* user, const char* digest, char* reply,
            int* len) override {
    return CloudLogin(host, port, user, digest, reply, len);
  }
  int PostPhonePv() override { return CloudPostPhonePv(); }
  int LoadDevList(const CloudReply& reply) override { return LoadCloudDevList(reply); }
};

HttpCloudService g_httpCloud;
CloudLoginService* g_cloud = &g_httpCloud;

}  // namespace

void SetCloudLoginService(CloudLoginService* service) {
  g_cloud = service ? service : &g_httpCloud;
}

int CloudReplyErr(const CloudReply& reply) {
  if (!reply.parsed || reply.error) return -1;
  for (const CloudReplyItem& item : reply.items)
    if (item.kind == CloudReplyItem::kErr && std::atoi(item.text.c_str()) != 0)
      return std::atoi(item.text.c_str());
  return 0;
}

CLoginDlg::CLoginDlg(QWidget* parent, int verifyMode, int unlockMode)
    : QDialog(parent), m_fnEndWatchdog(&EndWatchdog), m_bVerify(verifyMode), m_bUnlock(unlockMode) {
  setWindowFlag(Qt::FramelessWindowHint, m_bVerify != 0);
  m_lblUser = new QLabel(this);
  m_lblPassword = new QLabel(this);
  m_cmbUser = new QComboBox(this);
  m_cmbUser->setEditable(true);
  // The list holds the history's names only: a name typed and confirmed
  // with Enter (perhaps a wrong one) never joins it or its completion.
  m_cmbUser->setInsertPolicy(QComboBox::NoInsert);
  m_edtPassword = new QLineEdit(this);
  m_edtPassword->setEchoMode(QLineEdit::Password);
  m_chkSavePsw = new QCheckBox(this);
  m_chkAutoLogin = new QCheckBox(this);
  m_chkCloud = new QCheckBox(this);
  m_edtCloudHost = new QLineEdit(this);
  m_lblCloudHost = new QLabel(this);
  m_chkLoginServer = new QCheckBox(this);
  m_lblSvrAddr = new QLabel(this);
  m_edtSvrAddr = new QLineEdit(this);
  m_lblSvrPort = new QLabel(this);
  m_edtSvrPort = new QLineEdit(this);
  m_edtSvrPort->setValidator(new QIntValidator(0, 65535, m_edtSvrPort));
  m_chkNoPrompt = new QCheckBox(this);
  m_btnOk = new CGdipButton(this);
  m_btnCancel = new CGdipButton(this);
  m_btnOk->setAutoDefault(false);
  m_btnCancel->setAutoDefault(false);
  m_lblWaiting = new QLabel(this);
  m_lblWaiting->hide();
  m_msgWnd = std::make_unique<platform::MessageWindow>(
      [this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
        if (msg == kMsgCloudLoginDone)
          if (const CloudLoginAnswer* a = p.Get<CloudLoginAnswer>()) OnCloudLoginDone(a->result, a->reply);
        if (msg == kMsgLoginServerResolved)
          if (const ResolveAnswer* a = p.Get<ResolveAnswer>()) OnLoginServerResolved(a->code, a->dotted);
        return 0;
      });

  const struct {
    QWidget* w;
    int id;
  } ids[] = {{m_btnOk, 1000},         {m_btnCancel, 1001},    {m_cmbUser, 1002},
             {m_edtPassword, 1003},   {m_lblUser, 1004},      {m_lblPassword, 1005},
             {m_chkSavePsw, 1006},    {m_lblSvrAddr, 1007},   {m_edtSvrAddr, 1008},
             {m_lblSvrPort, 1009},    {m_edtSvrPort, 1010},   {m_chkLoginServer, 1011},
             {m_chkAutoLogin, 1012},  {m_chkCloud, 1013},     {m_edtCloudHost, 1014},
             {m_lblCloudHost, 1015},  {m_chkNoPrompt, 1418}};
  for (const auto& c : ids) SetCtrlId(c.w, c.id);

  // Laid out once the texts are set (ApplyLoginLayout); verify mode lays out
  // its few controls on resize.
  resize(420, 300);
  // The login-server option stays hidden; its box shows only its fields.
  for (QWidget* w : {static_cast<QWidget*>(m_chkLoginServer), static_cast<QWidget*>(m_lblSvrAddr),
                     static_cast<QWidget*>(m_edtSvrAddr), static_cast<QWidget*>(m_lblSvrPort),
                     static_cast<QWidget*>(m_edtSvrPort)})
    w->hide();

  connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_cmbUser, &QComboBox::activated, this, [this] { OnSelChangeUser(); });
  connect(m_chkAutoLogin, &QCheckBox::clicked, this, [this] { OnBnClickedAutoLogin(); });
  connect(m_chkSavePsw, &QCheckBox::clicked, this, [this] { OnBnClickedSavePassword(); });
  connect(m_chkCloud, &QCheckBox::clicked, this, [this] { OnBnClickedCloud(); });
  connect(m_chkLoginServer, &QCheckBox::clicked, this, [this] { OnBnClickedLoginServer(); });
  connect(m_chkNoPrompt, &QCheckBox::clicked, this, [this] { OnBnClickedNoPrompt(); });
  connect(m_edtPassword, &QLineEdit::textEdited, this, [this] { OnPasswordEdited(); });
  // A name typed over the shown one is another user: the filled digest no
  // longer belongs to it.
  connect(m_cmbUser, &QComboBox::editTextChanged, this, [this](const QString& t) {
    if (m_bPswFromHistory && Trimmed(t) != m_strFilledUser) m_bPswFromHistory = false;
  });
}

CLoginDlg::~CLoginDlg() {
  // The answer of a login still under way is dropped with the message window.
  m_msgWnd.reset();
  if (m_worker) m_worker->WaitFinished(kWorkerBoundMs);
}

int CLoginDlg::DoModal() {
  if (!m_bInitDone) OnInitDialog();
  if (m_nEndResult) return m_nEndResult;
  exec();
  return m_nEndResult ? m_nEndResult : IDCANCEL;
}

void CLoginDlg::OnInitDialog() {
  m_bInitDone = true;
  m_pMsgBox = new CResMsgDlg(this);
  setWindowTitle(ui::UiTitle());

  m_lblUser->setText(LoadStr(217));
  m_lblPassword->setText(LoadStr(218));
  m_chkCloud->setText(LoadStr(1434));
  m_lblWaiting->setText(LoadStr(kStrLoggingIn));
  m_btnOk->LoadNormalImage(kButtonPng, "PNG");
  m_btnCancel->LoadNormalImage(kButtonPng, "PNG");
  SetButtonCaption(m_btnCancel, LoadStr(222));
  m_cmbUser->setEnabled(true);

  if (m_bVerify) {
    m_cmbUser->setEditText(Wide(g_LoginSession.UserName));
    m_cmbUser->setEnabled(false);
    if (m_bUnlock) {
      SetButtonCaption(m_btnOk, LoadStr(291));
      m_chkNoPrompt->hide();
    } else {
      m_chkNoPrompt->show();
      SetButtonCaption(m_btnOk, LoadStr(271));
    }
    for (QWidget* w : {static_cast<QWidget*>(m_chkAutoLogin), static_cast<QWidget*>(m_chkSavePsw),
                       static_cast<QWidget*>(m_chkCloud), static_cast<QWidget*>(m_lblCloudHost),
                       static_cast<QWidget*>(m_edtCloudHost)})
      w->hide();
    m_chkNoPrompt->setText(LoadStr(1464));
    resize(CompactSize());
    ApplyCompactLayout();
    return;
  }

  SetButtonCaption(m_btnOk, LoadStr(221));
  m_chkCloud->setChecked(g_nLoginType != 0);
  m_edtCloudHost->setEnabled(g_nLoginType != 0);
  m_chkNoPrompt->hide();
  m_chkAutoLogin->setText(LoadStr(219));
  m_chkSavePsw->setText(LoadStr(220));
  m_lblCloudHost->setText(LoadStr(231));
  m_chkLoginServer->setText(LoadStr(230));
  m_lblSvrAddr->setText(LoadStr(231));
  m_lblSvrPort->setText(LoadStr(232));
  ApplyLoginLayout();

  FillHistoryCombo();
  const LOGIN_INFO* last = nullptr;
  for (const LOGIN_INFO& e : g_lstLoginInfo)
    if (e.LastUsingFlg == 1) {
      last = &e;
      break;
    }
  bool storedReady = false;
  if (last) {
    m_cmbUser->setEditText(Wide(last->UserName));
    // The server the last login used is no secret: it is shown again
    // whether or not the password was saved.
    FillServer(*last);
    // Only a saved password is filled in, also when started with
    // "autologin": a user who did not save it types it.
    if (last->SaveFlg == 1) {
      FillStoredPassword(*last);
      m_chkSavePsw->setChecked(true);
      m_chkLoginServer->setChecked(last->LoginSvrFlg != 0);
      OnBnClickedLoginServer();
      storedReady = last->Password[0] != '\0';
    }
  }
  if (g_bAutoLogin || g_bAutoLoginArg) {
    if (g_bAutoLogin) m_chkAutoLogin->setChecked(true);
    if (storedReady) OnOK();
  }
}

void CLoginDlg::FillServer(const LOGIN_INFO& entry) {
  m_edtCloudHost->setText(Wide(entry.SvrIp));
  m_edtSvrPort->setText(Wide(entry.SvrPort));
}

void CLoginDlg::FillStoredPassword(const LOGIN_INFO& entry) {
  m_edtPassword->setText(Wide(entry.Password));
  m_strFilledUser = entry.UserName;
  m_bPswFromHistory = true;
}

void CLoginDlg::OnPasswordEdited() { m_bPswFromHistory = false; }

void CLoginDlg::FillHistoryCombo() {
  for (const LOGIN_INFO& e : g_lstLoginInfo) {
    const QString name = Wide(e.UserName);
    // Sorted, as the list box keeps them.
    int at = 0;
    while (at < m_cmbUser->count() && m_cmbUser->itemText(at).compare(name, Qt::CaseInsensitive) < 0)
      ++at;
    m_cmbUser->insertItem(at, name);
  }
}

std::string CLoginDlg::PasswordDigest(const std::string& user, const std::string& password) const {
  // The stored digest is used as it stands only when the field still holds
  // what a history entry that keeps its password put there; anything a
  // person typed is hashed, whatever its length.
  if (!m_bVerify && m_bPswFromHistory && user == m_strFilledUser) {
    const LOGIN_INFO* e = FindHistory(user);
    if (e && e->SaveFlg != 0 && password == e->Password && password.size() == 32) return password;
  }
  return Md5Of(password);
}

void CLoginDlg::OnOK() {
  if (m_nEndResult || m_bWaiting) return;
  const std::string user = Trimmed(m_cmbUser->currentText());
  const std::string password = Trimmed(m_edtPassword->text());
  m_strDigest = PasswordDigest(user, password);

  if (m_bVerify) {
    if (user != g_LoginSession.UserName) {
      ShowMsg(227);
      return;
    }
    if (Upper(m_strDigest) == Upper(g_LoginSession.Password)) {
      EndDialog(IDOK);
      return;
    }
    ShowMsg(226);
    return;
  }

  if (user.empty()) {
    ShowMsg(223);
    return;
  }
  if (GbkCharCount(user) >= kMaxNameChars + 1) {
    ShowMsg(233);
    return;
  }
  if (password.empty()) {
    ShowMsg(224);
    return;
  }
  if (GbkCharCount(password) >= kMaxNameChars + 1) {
    ShowMsg(234);
    return;
  }
  if (m_chkCloud->isChecked())
    CloudLoginAttempt(user, m_strDigest);
  else
    LocalLoginAttempt(user, m_strDigest);
}

void CLoginDlg::CloudLoginAttempt(const std::string& user, const std::string& digest) {
  std::string host = Trimmed(m_edtCloudHost->text());
  if (host.empty()) {
    m_edtCloudHost->setFocus();
    return;
  }
  if (host.size() > kCloudHostMax) host.resize(kCloudHostMax);
  CopyField(g_LoginSession.CloudHost, host.c_str());

  // The exchanges and the reading of the reply run on a worker: a slow or
  // hostile cloud server never holds the window. The worker owns copies of
  // everything it uses.
  m_strAttemptUser = user;
  CloudLoginService* service = g_cloud;
  const int port = GetCloudServers().accountPort;
  const platform::HWND hwnd = m_msgWnd->Hwnd();
  if (!StartWorker([service, host, port, user, digest, hwnd] {
        std::vector<char> reply(kCloudReplySize);
        int len = kCloudReplySize;
        CloudLoginAnswer a;
        a.result = service->Login(host.c_str(), port, user.c_str(), digest.c_str(), reply.data(), &len);
        if (a.result == 0) {
          // Sent for every login the service answered, before its reply is
          // read: it counts the service's logins, also those it refused or
          // that the operator stopped waiting for.
          service->PostPhonePv();
          len = std::clamp(len, 0, kCloudReplySize);
          a.reply = ReadCloudReply(std::string_view(reply.data(), static_cast<size_t>(len)), "CLoginDlg");
        }
        // Dropped when the dialog has gone meanwhile.
        PostMessage(hwnd, kMsgCloudLoginDone, 0, platform::Payload::Make(std::move(a)));
      }))
    ShowCloudFailed(-1);
}

bool CLoginDlg::StartWorker(std::function<void()> body) {
  SetWaiting(true);
  // The last attempt's worker posted its answer and is past its end.
  if (m_worker) m_worker->WaitFinished(kWorkerBoundMs);
  try {
    m_worker = std::make_unique<platform::WorkerThread>(std::move(body));
  } catch (const std::system_error& e) {
    WriteLog(-2, "CLoginDlg: no thread for the login (%s).", e.what());
    SetWaiting(false);
    return false;
  }
  return true;
}

void CLoginDlg::ShowCloudFailed(int code) {
  QString text = LoadStr(1443);
  if (g_nLanguage == 0) text += QString::fromUtf8(",错误代码%1").arg(code);
  ShowMsg(1443, text);
}

void CLoginDlg::OnCloudLoginDone(int result, const CloudReply& reply) {
  // A dialog that was cancelled meanwhile takes no answer.
  if (!m_bWaiting || m_nEndResult) return;
  SetWaiting(false);
  if (result != 0) {
    ShowCloudFailed(result);
    return;
  }
  const int err = g_cloud->LoadDevList(reply);
  if (err != 0) {
    // The server's own refusal is a wrong password; a reply that does not
    // parse (or was refused unread) is a failed login like any other.
    if (err < 0)
      ShowCloudFailed(err);
    else
      ShowMsg(226);
    return;
  }
  SaveLoginHistory();
  UseCloudSerialLookup(g_LoginSession.CloudHost, GetCloudServers().accountPort);
  CopyField(g_LoginSession.UserName, m_strAttemptUser.c_str());
  CopyField(g_LoginSession.Password, m_strDigest.c_str());
  g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
  SetLogLoginUser(m_strAttemptUser);
  EndDialog(IDOK);
}

void CLoginDlg::SetWaiting(bool on) {
  m_bWaiting = on;
  // Nothing that would start a second attempt, or change what this one
  // saves in the history, takes input while it waits; Cancel stays.
  for (QWidget* w : {static_cast<QWidget*>(m_cmbUser), static_cast<QWidget*>(m_edtPassword),
                     static_cast<QWidget*>(m_chkSavePsw), static_cast<QWidget*>(m_chkAutoLogin),
                     static_cast<QWidget*>(m_chkCloud), static_cast<QWidget*>(m_btnOk),
                     static_cast<QWidget*>(m_chkLoginServer), static_cast<QWidget*>(m_edtSvrAddr),
                     static_cast<QWidget*>(m_edtSvrPort)})
    w->setEnabled(!on);
  m_edtCloudHost->setEnabled(!on && m_chkCloud->isChecked());
  m_lblWaiting->setVisible(on);
  if (on)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void CLoginDlg::ResolveLoginServer() {
  const std::string addr = Trimmed(m_edtSvrAddr->text());
  const std::string port = Trimmed(m_edtSvrPort->text());
  if (addr.empty()) {
    ShowMsg(229);
    return;
  }
  if (port.empty()) {
    ShowMsg(237);
    return;
  }
  if (addr.size() >= 64) {
    ShowMsg(235);
    return;
  }
  WriteLog(6, "begin get login host by name, input address=%s", addr.c_str());
  // A name lookup may wait for a slow or silent name server: it runs on a
  // worker and the dialog shows that it waits.
  const platform::HWND hwnd = m_msgWnd->Hwnd();
  if (!StartWorker([addr, hwnd] {
        ResolveAnswer a;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        a.code = ::getaddrinfo(addr.c_str(), nullptr, &hints, &res);
        if (a.code == 0 && !res) a.code = EAI_NONAME;
        if (a.code == 0) {
          char dotted[INET_ADDRSTRLEN] = {};
          ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, dotted, sizeof dotted);
          a.dotted = dotted;
        }
        if (res) ::freeaddrinfo(res);
        PostMessage(hwnd, kMsgLoginServerResolved, 0, platform::Payload::Make(std::move(a)));
      }))
    ShowMsg(236, QString("%1=%2").arg(LoadStr(236)).arg(EAI_SYSTEM));
}

void CLoginDlg::OnLoginServerResolved(int code, const std::string& dotted) {
  // A dialog that was cancelled meanwhile takes no answer.
  if (!m_bWaiting || m_nEndResult) return;
  SetWaiting(false);
  if (code != 0) {
    ShowMsg(236, QString("%1=%2").arg(LoadStr(236)).arg(code));
    return;
  }
  WriteLog(6, "get host by name success, svrIP=%s", dotted.c_str());
  WriteLog(6, "%s", "begin get login host by name end");
  LocalLoginCheck(m_strAttemptUser, m_strDigest);
}

void CLoginDlg::LocalLoginAttempt(const std::string& user, const std::string& digest) {
  if (g_bLoginServer) {
    m_strAttemptUser = user;
    ResolveLoginServer();
    return;
  }
  LocalLoginCheck(user, digest);
}

void CLoginDlg::LocalLoginCheck(const std::string& user, const std::string& digest) {
  const USER_INFO* found = nullptr;
  for (const USER_INFO& u : g_lstUserInfo)
    if (user == u.UserName) {
      found = &u;
      break;
    }
  if (!found) {
    ShowMsg(227);
    return;
  }
  if (digest != found->Password) {
    ShowMsg(226);
    return;
  }
  if (user == "admin") {
    g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
  } else {
    SetUserRight(found->RoleName);
    const USER_RIGHT& r = g_LoginSession.Right;
    if (!r.SurPTZ && !r.Alarm && !r.Record && !r.PTZ && !r.UserManager && !r.HighLeve &&
        !r.TVWallMap) {
      ShowMsg(225);
      return;
    }
  }
  SaveLoginHistory();
  DropCloudSerialLookup();
  CopyField(g_LoginSession.UserName, user.c_str());
  CopyField(g_LoginSession.Password, digest.c_str());
  SetLogLoginUser(user);
  EndDialog(IDOK);
}

void CLoginDlg::SetUserRight(const char* roleName) {
  USER_RIGHT& r = g_LoginSession.Right;
  r = USER_RIGHT{};
  for (const ROLE_INFO& role : g_lstRoleInfo) {
    if (std::strcmp(role.RoleName, roleName) == 0) {
      r = USER_RIGHT{role.SurPTZ, role.Alarm, role.Record, role.PTZ, role.UserManager, role.HighLeve,
                     role.TVWallMap};
      return;
    }
  }
}

void CLoginDlg::SaveLoginHistory() {
  const std::string user = Trimmed(m_cmbUser->currentText());
  const std::string host = Narrow(m_edtCloudHost->text());
  const std::string port = Narrow(m_edtSvrPort->text());
  int saveFlag;
  if (g_bAutoRun) {
    saveFlag = 1;
  } else {
    saveFlag = m_chkSavePsw->isChecked() ? 1 : 0;
    g_bAutoLogin = m_chkAutoLogin->isChecked() ? 1 : 0;
  }
  const std::string& digest = m_strDigest;
  const int loginSvr = m_chkLoginServer->isChecked() ? 1 : 0;

  for (LOGIN_INFO& e : g_lstLoginInfo) {
    if (user == e.UserName) {
      e.SaveFlg = saveFlag;
      e.LastUsingFlg = 1;
      CopyField(e.SvrIp, host.c_str());
      CopyField(e.SvrPort, port.c_str());
      // The digest logs in to the cloud as the password would: it is kept
      // only when the operator asked for it.
      CopyField(e.Password, saveFlag ? digest.c_str() : "");
      e.LoginSvrFlg = loginSvr;
      SaveUserInfo();
      return;
    }
    e.LastUsingFlg = 0;
  }
  LOGIN_INFO e{};
  CopyField(e.UserName, user.c_str());
  e.SaveFlg = saveFlag;
  if (saveFlag) CopyField(e.Password, digest.c_str());
  CopyField(e.SvrIp, host.c_str());
  CopyField(e.SvrPort, port.c_str());
  e.LoginSvrFlg = loginSvr;
  e.LastUsingFlg = 1;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    if (static_cast<int>(g_lstLoginInfo.size()) >= kMaxHistory) g_lstLoginInfo.pop_front();
    g_lstLoginInfo.push_back(e);
  }
  SaveUserInfo();
}

void CLoginDlg::OnCancel() {
  // Only giving up the start-up login ends the client; after a cancelled
  // password check it runs on and still needs its watchdog.
  if (!m_bVerify && m_fnEndWatchdog) m_fnEndWatchdog();
  EndDialog(IDCANCEL);
}

void CLoginDlg::OnSelChangeUser() {
  const std::string user = Trimmed(m_cmbUser->currentText());
  if (const LOGIN_INFO* e = FindHistory(user)) FillServer(*e);
  for (const LOGIN_INFO& e : g_lstLoginInfo) {
    if (user == e.UserName && e.SaveFlg == 1) {
      FillStoredPassword(e);
      m_chkSavePsw->setChecked(true);
      return;
    }
  }
  m_edtPassword->clear();
  m_bPswFromHistory = false;
  m_chkSavePsw->setChecked(false);
}

void CLoginDlg::OnBnClickedAutoLogin() {
  if (m_chkAutoLogin->isChecked()) m_chkSavePsw->setChecked(true);
}

void CLoginDlg::OnBnClickedSavePassword() {
  if (!m_chkSavePsw->isChecked()) m_chkAutoLogin->setChecked(false);
}

void CLoginDlg::OnBnClickedCloud() {
  g_nLoginType = m_chkCloud->isChecked() ? 1 : 0;
  m_edtCloudHost->setEnabled(g_nLoginType != 0);
}

void CLoginDlg::OnBnClickedLoginServer() {
  const bool on = m_chkLoginServer->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(m_lblSvrAddr), static_cast<QWidget*>(m_edtSvrAddr),
                     static_cast<QWidget*>(m_lblSvrPort), static_cast<QWidget*>(m_edtSvrPort)})
    w->setVisible(on);
  g_bLoginServer = on ? 1 : 0;
}

void CLoginDlg::OnBnClickedNoPrompt() { g_nExitConfirm = m_chkNoPrompt->isChecked() ? 0 : 1; }

void CLoginDlg::ShowMsg(UINT id, const QString& text) {
  m_nLastMsgId = id;
  m_strLastMsg = text.isEmpty() ? LoadStr(id) : text;
  if (m_pMsgBox) m_pMsgBox->ShowMessage(m_strLastMsg, 2);
}

void CLoginDlg::EndDialog(int result) {
  m_nEndResult = result;
  if (m_pMsgBox) m_pMsgBox->hide();
  if (isVisible()) done(result);
}

void CLoginDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) return;  // never closes the dialog
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CLoginDlg::reject() {
  // The window manager's close asks for Cancel; Esc is swallowed above.
  OnCancel();
}

QString CLoginDlg::BackgroundImagePath() const {
  const char* name;
  if (m_bVerify) {
    name = "LoginOut.jpg";
  } else {
    switch (g_nLanguage) {
      case 1: name = "Login_en.jpg"; break;
      case 2: name = "Login_tc.jpg"; break;
      case 3: name = "Login_rus.jpg"; break;
      case 5: name = "Login_tk.jpg"; break;
      default: name = "Login_ch.jpg"; break;
    }
  }
  return Wide(GetResourceDir().c_str()) + "Images/" + name;
}

void CLoginDlg::paintEvent(QPaintEvent*) {
  // Read on every paint: a missing picture is skipped. The buttons blend
  // their picture over what lies under them.
  QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(palette().color(backgroundRole()));
  {
    QPixmap bk(BackgroundImagePath());
    QPainter p(&canvas);
    if (!bk.isNull()) p.drawPixmap(canvas.rect(), bk);
  }
  QPainter(this).drawImage(0, 0, canvas);
  for (CGdipButton* b : {m_btnOk, m_btnCancel}) {
    b->CaptureBackground(canvas);
    b->LoadNormalImage(kButtonPng, "PNG");
  }
}

void CLoginDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (m_bVerify) ApplyCompactLayout();
}

namespace {
// The width a label or box needs for its text in the current font.
int TextWidth(const QWidget* w) {
  return w->sizeHint().width();
}
}  // namespace

void CLoginDlg::ApplyLoginLayout() {
  // Sized from the texts: every language fits. The first row stays below
  // the banner band of the background picture.
  constexpr int kLeft = 40, kTop = 80, kRow = 30, kGap = 10, kFieldW = 200, kH = 22;
  int labelW = 0;
  for (QWidget* l : {static_cast<QWidget*>(m_lblUser), static_cast<QWidget*>(m_lblPassword),
                     static_cast<QWidget*>(m_lblCloudHost), static_cast<QWidget*>(m_lblSvrAddr)})
    labelW = std::max(labelW, TextWidth(l));
  const int fieldX = kLeft + labelW + kGap;
  int y = kTop;
  m_lblUser->setGeometry(kLeft, y, labelW, kH);
  m_cmbUser->setGeometry(fieldX, y, kFieldW, kH);
  y += kRow;
  m_lblPassword->setGeometry(kLeft, y, labelW, kH);
  m_edtPassword->setGeometry(fieldX, y, kFieldW, kH);
  y += kRow;
  m_chkSavePsw->setGeometry(fieldX, y, TextWidth(m_chkSavePsw), kH);
  const int autoX = fieldX + TextWidth(m_chkSavePsw) + kGap;
  m_chkAutoLogin->setGeometry(autoX, y, TextWidth(m_chkAutoLogin), kH);
  int right = std::max(fieldX + kFieldW, autoX + TextWidth(m_chkAutoLogin));
  y += kRow;
  m_chkCloud->setGeometry(fieldX, y, TextWidth(m_chkCloud), kH);
  right = std::max(right, fieldX + TextWidth(m_chkCloud));
  const int waitX = fieldX + TextWidth(m_chkCloud) + kGap;
  m_lblWaiting->setGeometry(waitX, y, TextWidth(m_lblWaiting), kH);
  right = std::max(right, waitX + TextWidth(m_lblWaiting));
  y += kRow;
  m_lblCloudHost->setGeometry(kLeft, y, labelW, kH);
  m_edtCloudHost->setGeometry(fieldX, y, kFieldW, kH);
  y += kRow;
  // The login-server option's box stays hidden; its fields show in the
  // last row when a history entry turns the option on.
  m_chkLoginServer->setGeometry(fieldX, y, TextWidth(m_chkLoginServer), kH);
  const int portLabelW = TextWidth(m_lblSvrPort);
  constexpr int kPortW = 60;
  const int addrW = kFieldW - kGap - portLabelW - 4 - kPortW;
  m_lblSvrAddr->setGeometry(kLeft, y, labelW, kH);
  m_edtSvrAddr->setGeometry(fieldX, y, addrW, kH);
  m_lblSvrPort->setGeometry(fieldX + addrW + kGap, y, portLabelW, kH);
  m_edtSvrPort->setGeometry(fieldX + kFieldW - kPortW, y, kPortW, kH);
  y += kRow + 8;
  const int buttonW = std::max({62, m_btnOk->sizeHint().width(), m_btnCancel->sizeHint().width()});
  m_btnOk->setGeometry(fieldX, y, buttonW, 23);
  m_btnCancel->setGeometry(fieldX + kFieldW - buttonW, y, buttonW, 23);
  resize(std::max(420, right + kLeft), y + 23 + 24);
}

QSize CLoginDlg::CompactSize() const {
  // The controls sit at fixed offsets from the centre (ApplyCompactLayout);
  // the window is as large as they need, labels at their text's width.
  constexpr int kMargin = 10;
  const int labelW = std::max(TextWidth(m_lblUser), TextWidth(m_lblPassword));
  int halfW = std::max(99, 51 + labelW) + kMargin;
  if (!m_bUnlock) halfW = std::max(halfW, std::max(170, TextWidth(m_chkNoPrompt)) - 71 + kMargin);
  const int w = std::max(300, 2 * halfW);
  const int h = std::max(160, 2 * ((m_bUnlock ? 32 : 65) + 23 + kMargin));
  return QSize(w, h);
}

void CLoginDlg::ApplyCompactLayout() {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, width(), height()), 4.5, 4.5);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  const int w2 = width() / 2, h2 = height() / 2;
  // Labels end where the fixed layout ends them (w2 - 51) and grow to the
  // left as their text needs.
  const bool rus = g_nLanguage == 3;
  const int userW = std::max(rus ? 72 : 48, TextWidth(m_lblUser));
  const int pswW = std::max(48, TextWidth(m_lblPassword));
  m_lblUser->setGeometry(w2 - 51 - userW, h2 - 35, userW, 20);
  m_lblPassword->setGeometry(w2 - 51 - pswW, h2 + 2, pswW, 20);
  m_cmbUser->setGeometry(w2 - 41, h2 - 40, 140, 20);
  m_edtPassword->setGeometry(w2 - 41, h2 - 3, 140, 20);
  if (!m_bUnlock)
    m_chkNoPrompt->setGeometry(w2 - 71, h2 + 30, std::max(170, TextWidth(m_chkNoPrompt)), 23);
  const int by = m_bUnlock ? h2 + 32 : h2 + 65;
  m_btnOk->setGeometry(w2 - 77, by, 62, 23);
  m_btnCancel->setGeometry(w2 + 15, by, 62, 23);
}

QPushButton* CLoginDlg::OkButton() const { return m_btnOk; }
