// The login dialog: entry into the client (local user or cloud account), and
// the password asked again before the client ends (verify) or to unlock the
// live view (unlock).
#pragma once

#include "app/ConfigRecords.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class CGdipButton;
class CResMsgDlg;
struct CloudReply;
namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The hidden login-server option is on.
extern int g_bLoginServer;

// The cloud account calls the dialog makes; tests put a fake in their place.
class CloudLoginService {
 public:
  virtual ~CloudLoginService() = default;
  // Both run on a worker thread, never on the UI thread.
  // As CloudLogin: 0 success, the reply body in reply (len in/out).
  virtual int Login(const char* host, int port, const char* user, const char* digest, char* reply,
                    int* len) = 0;
  virtual int PostPhonePv() = 0;
  // UI thread: applies the login reply as read on the worker (ReadCloudReply):
  // replaces the device list by the account's devices when its err is 0;
  // returns err, -1 when the reply could not be read.
  virtual int LoadDevList(const CloudReply& reply) = 0;
};
// Not owned; null restores the service over the cloud HTTP client. A service
// must outlive every login it starts.
void SetCloudLoginService(CloudLoginService* service);

// The err value a read reply gives: the first non-zero err, 0 when none;
// -1 when the reply could not be read.
int CloudReplyErr(const CloudReply& reply);

class CLoginDlg : public QDialog {
 public:
  enum : int { IDOK = 1, IDCANCEL = 2 };

  CLoginDlg(QWidget* parent = nullptr, int verifyMode = 0, int unlockMode = 0);
  ~CLoginDlg() override;

  // Prepares the dialog and runs it modally; the automatic login may end it
  // before it is shown. IDOK or IDCANCEL.
  int DoModal();

  // Prepares the mode; may run the automatic login. DoModal calls it.
  void OnInitDialog();
  void OnOK();
  void OnCancel();

  void OnSelChangeUser();
  void OnBnClickedAutoLogin();
  void OnBnClickedSavePassword();
  void OnBnClickedCloud();
  void OnBnClickedLoginServer();
  void OnBnClickedNoPrompt();
  // The operator changed the password text: it is typed from now on.
  void OnPasswordEdited();

  void SaveLoginHistory();
  void SetUserRight(const char* roleName);
  void FillHistoryCombo();

  // 0 while open, else how it ended.
  int Result() const { return m_nEndResult; }
  // The last message shown (string id and text); 0 when none.
  UINT LastMessageId() const { return m_nLastMsgId; }
  QString LastMessage() const { return m_strLastMsg; }
  // The background picture for the language and mode.
  QString BackgroundImagePath() const;

  QComboBox* UserCombo() const { return m_cmbUser; }
  QLineEdit* PasswordEdit() const { return m_edtPassword; }
  QLineEdit* CloudHostEdit() const { return m_edtCloudHost; }
  QCheckBox* SavePasswordBox() const { return m_chkSavePsw; }
  QCheckBox* AutoLoginBox() const { return m_chkAutoLogin; }
  QCheckBox* CloudBox() const { return m_chkCloud; }
  QCheckBox* NoPromptBox() const { return m_chkNoPrompt; }
  QCheckBox* LoginServerBox() const { return m_chkLoginServer; }
  QLineEdit* ServerAddressEdit() const { return m_edtSvrAddr; }
  QLineEdit* ServerPortEdit() const { return m_edtSvrPort; }
  QPushButton* OkButton() const;
  // A cloud login, or the login server's name lookup, waits for its answer:
  // the dialog says so and takes no second attempt.
  bool Waiting() const { return m_bWaiting; }
  QLabel* WaitingLabel() const { return m_lblWaiting; }

  // Ends the watchdog program when the start-up login is given up; tests
  // put a recorder in its place.
  std::function<void()> m_fnEndWatchdog;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void reject() override;

 private:
  void ShowMsg(UINT id, const QString& text = QString());
  void EndDialog(int result);
  void ApplyCompactLayout();
  void ApplyLoginLayout();
  QSize CompactSize() const;
  // The digest of the password field for the typed user name.
  std::string PasswordDigest(const std::string& user, const std::string& password) const;
  // Starts the cloud login on a worker; its answer, read there too, comes
  // back to OnCloudLoginDone.
  void CloudLoginAttempt(const std::string& user, const std::string& digest);
  void OnCloudLoginDone(int result, const CloudReply& reply);
  void ShowCloudFailed(int code);
  void SetWaiting(bool on);
  void LocalLoginAttempt(const std::string& user, const std::string& digest);
  // The checks against the user list, once the login server (when the
  // option is on) has resolved.
  void LocalLoginCheck(const std::string& user, const std::string& digest);
  // Checks the login server's fields (a refusal is told) and starts
  // resolving its name on a worker; the answer comes back to
  // OnLoginServerResolved.
  void ResolveLoginServer();
  void OnLoginServerResolved(int code, const std::string& dotted);
  // Runs body on the attempt's worker and shows the wait; false (with the
  // failure logged) when no thread could be started.
  bool StartWorker(std::function<void()> body);
  // The login server of a history entry into the server address and port.
  void FillServer(const LOGIN_INFO& entry);
  // Puts a history entry's stored digest into the password field.
  void FillStoredPassword(const LOGIN_INFO& entry);

  int m_bVerify;
  int m_bUnlock;
  int m_nEndResult = 0;
  bool m_bInitDone = false;
  UINT m_nLastMsgId = 0;
  QString m_strLastMsg;
  // The password field holds the stored digest of this history user and
  // nobody has touched it since.
  std::string m_strFilledUser;
  bool m_bPswFromHistory = false;
  std::string m_strDigest;  // of the attempt under way

  QComboBox* m_cmbUser;
  QLineEdit* m_edtPassword;
  QLineEdit* m_edtCloudHost;
  QLineEdit* m_edtSvrAddr;
  QLineEdit* m_edtSvrPort;
  QCheckBox* m_chkSavePsw;
  QCheckBox* m_chkAutoLogin;
  QCheckBox* m_chkCloud;
  QCheckBox* m_chkLoginServer;
  QCheckBox* m_chkNoPrompt;
  QLabel* m_lblUser;
  QLabel* m_lblPassword;
  QLabel* m_lblCloudHost;
  QLabel* m_lblSvrAddr;
  QLabel* m_lblSvrPort;
  CGdipButton* m_btnOk;
  CGdipButton* m_btnCancel;
  CResMsgDlg* m_pMsgBox = nullptr;  // owned (a child)
  QLabel* m_lblWaiting;
  bool m_bWaiting = false;
  std::string m_strAttemptUser;  // of the attempt under way
  std::unique_ptr<platform::MessageWindow> m_msgWnd;  // the workers' answers arrive here
  std::unique_ptr<platform::WorkerThread> m_worker;
};
