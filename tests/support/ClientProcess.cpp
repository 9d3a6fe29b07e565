/*
 * Runs client programs and simulated devices as child processes for end-to-end tests, and writes
 * the files they start from. A ClientNode gathers XML fragments call by call and writes them out
 * at its first Start only, so cameras, schemes and the rest must be added before it. A SimDevice
 * must be up before it is added to a node, because the entry copies the ports read from its
 * output. Both start their program through Process, which gives the child its own process group
 * and stops that whole group. The children's output goes to files, which LogWatch and TailOf read
 * back.
 */
#include "ClientProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Works for element text and for attributes in double quotes; a single quote passes unchanged, so
// attributes built from it must not use single quotes. Going one character at a time, it never
// escapes its own output again.
std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// This process's environment with the changes applied in order, so the last change to a name wins.
// An entry without an equals sign is ignored. Names end at the first equals sign, so a value may
// contain more of them.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& c : changes) {
    const auto eq = c.find('=');
    if (eq == std::string::npos) continue;
    // Nothing after the equals sign removes the variable instead of setting it empty: "TMPDIR="
    // has the sign at 6 and a size of 7.
    if (eq + 1 == c.size())
      env.erase(c.substr(0, eq));
    else
      env[c.substr(0, eq)] = c.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- helpers

TempFolder::TempFolder(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qj-" + tag + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // On failure path_ stays empty, which tells the destructor that there is nothing to remove.
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // Being set is enough, even to an empty value, for the folder to stay.
  if (std::getenv("QJ_E2E_KEEP")) {
    std::fprintf(stderr, "e2e: kept %s\n", path_.c_str());
    return;
  }
  // With an error code remove_all reports a file system failure there and does not throw out of
  // the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ProgramDir() {
  if (const char* dir = std::getenv("QJ_TEST_BINARY_DIR"); dir && *dir) return std::string(dir) + "/bin";
  // Run by hand: the test sits beside the programs.
  std::error_code ec;
  // The link names the running executable, so the result does not depend on the current directory.
  // If it cannot be read the result is empty.
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

namespace {

// The port bound at the address (0: any free one), or 0.
int BindOnce(const std::string& address, int port) {
  // Close-on-exec keeps a child spawned meanwhile by another thread from inheriting the socket and
  // holding the port.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  int bound = 0;
  socklen_t len = sizeof sa;
  // When port is 0 only getsockname can tell which one the kernel chose; it overwrites sa with the
  // bound address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    bound = ntohs(sa.sin_port);
  // Closing gives the port up again: the caller gets a number that was free a moment ago, not a
  // reservation.
  close(fd);
  return bound;
}

}  // namespace

int FreePort(const std::string& address) {
  // Below the ephemeral range when it can: a port a client program is to
  // listen on later must not be taken meanwhile as the source port of some
  // outgoing connection.
  int low = 32768;
  // The file holds two numbers and the first is the low end of the range. If it cannot be opened,
  // 32768 stands.
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> low;
  if (low > 20000) {
    const int span = low - 20000;
    // The process id and the time vary the starting point, so test programs running side by side
    // tend to try different ports first.
    const int first = 20000 + static_cast<int>((getpid() * 7919u + static_cast<unsigned>(time(nullptr))) % span);
    for (int i = 0; i < 200; ++i) {
      // Steps of 97 wrap around inside the span. With low at 32768 the span is 12768; from a first
      // port of 32700 the next offset is 12797 % 12768 = 29, so port 20029 follows.
      const int port = 20000 + (first - 20000 + i * 97) % span;
      if (BindOnce(address, port) == port) return port;
    }
  }
  // Reached when there is no room below the range or 200 tries failed: the kernel chooses, and 0
  // means that even this failed.
  return BindOnce(address, 0);
}

// MD5 as 32 upper-case hexadecimal digits, the form that the user file and the platform server
// entries carry. Device entries hold the password itself instead.
std::string PasswordDigest(const std::string& password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(password.data(), password.size(), md, &n, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High half first, so the byte 0x3F becomes "3F".
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  // The error is dropped because a folder that could not be made shows up as a failed open, which
  // the result reports.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Creates the file when needed but, unlike WriteTextFile, not its folder.
bool AppendTextFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << text;
  return static_cast<bool>(f);
}

// A missing file and an empty one both give an empty string, so pollers may call this before the
// file exists.
std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string TailOf(const std::string& path, int lines) {
  const std::string text = ReadTextFile(path);
  std::size_t at = text.size();
  // One round more than lines, because the newline ending the last line uses up the first. For a,
  // b and c on three ended lines (6 bytes) and lines = 1, at goes to 5, then 3, leaving the
  // newline before c and c itself. The check on at keeps at - 1 from wrapping below zero.
  for (int n = 0; n <= lines && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) {
      at = 0;
      break;
    }
  }
  return "---- " + path + "\n" + text.substr(at);
}

// Calls pred at least once, even with a zero or negative limit, and then about every 50 ms. A pred
// that takes long can overrun the limit, since the clock is read only between calls.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // One last look after the deadline, so that something which came true during the final sleep
    // still counts.
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// ---------------------------------------------------------------- Process

bool Process::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& outputFile) {
  // One object holds one child: whatever it ran before is ended first, or its pid would be lost
  // below.
  Stop();
  output_ = outputFile;
  // envStore and argStore own the characters that the pointer arrays refer to, so both must live
  // until the spawn call has returned.
  std::vector<std::string> envStore = MergedEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = argv;
  std::vector<char*> args;
  for (std::string& a : argStore) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Appending keeps the output of earlier runs when a program is started again with the same file.
  posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open of descriptor 1: errors then share its open file and land between the
  // normal output in the order written.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own: Stop reaches whatever it starts (the watchdog).
  posix_spawnattr_setpgroup(&attr, 0);
  // Without this flag the group set above is ignored. Group 0 means that the child's own pid
  // becomes the group id, which Stop relies on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  // Returns the error number itself and does not set errno, hence strerror(rc) below. args[0] must
  // exist, so argv may not be empty.
  const int rc = posix_spawnp(&pid, args[0], &files, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) {
    std::fprintf(stderr, "e2e: cannot start %s: %s\n", args[0], std::strerror(rc));
    return false;
  }
  pid_ = pid;
  reaped_ = false;
  status_ = -1;
  return true;
}

// Never blocks: waitpid gives 0 while the child still runs. Callers check reaped_ first, because
// after a successful wait the pid no longer belongs to this child.
bool Process::Reap() {
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  reaped_ = true;
  // A child ended by a signal has no exit code and is recorded as -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool Process::Running() {
  if (pid_ <= 0 || reaped_) return false;
  Reap();
  return !reaped_;
}

// A negative grace makes Stop send SIGKILL at once.
void Process::Kill() { Stop(-1ms); }

void Process::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  const pid_t group = pid_;
  // A negative pid addresses the whole group. It can still have members after the child itself was
  // reaped, so reaped_ is no reason to skip this.
  kill(-group, grace.count() < 0 ? SIGKILL : SIGTERM);
  auto groupGone = [&] {
    // The child must be reaped first: as a zombie it still counts as a group member and the test
    // below would find the group alive. Signal 0 only asks whether anyone is left.
    if (!reaped_) Reap();
    return reaped_ && kill(-group, 0) != 0 && errno == ESRCH;
  };
  // Members that ignored SIGTERM, or were just sent SIGKILL and are not gone yet, get SIGKILL here
  // and up to 10 s to disappear.
  if (!WaitUntil(groupGone, grace)) {
    kill(-group, SIGKILL);
    WaitUntil(groupGone, 10s);
  }
  // Makes a second Stop do nothing; status_ is left alone and still tells how the child ended.
  pid_ = -1;
  reaped_ = true;
}

// Gives -1 both when the program cannot be started and when it outlives the limit; in the second
// case its whole group is killed first.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputFile, std::chrono::milliseconds limit) {
  Process p;
  if (!p.Start(argv, env, outputFile)) return -1;
  if (!WaitUntil([&] { return !p.Running(); }, limit)) {
    p.Kill();
    return -1;
  }
  return p.ExitStatus();
}

// ---------------------------------------------------------------- LogWatch

void LogWatch::Mark() {
  std::error_code ec;
  const auto size = fs::file_size(path_, ec);
  // A file that does not exist yet is marked at 0, so all it later holds counts as new.
  mark_ = ec ? 0 : static_cast<std::size_t>(size);
}

std::string LogWatch::Text() const {
  const std::string all = ReadTextFile(path_);
  // A file started anew (rotated) counts from its beginning.
  return all.size() >= mark_ ? all.substr(mark_) : all;
}

bool LogWatch::WaitFor(const std::string& needle, std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return Has(needle); }, limit);
}

// ---------------------------------------------------------------- SimDevice

bool SimDevice::Start(const std::string& folder, const std::string& type, const std::string& address,
                      const std::string& password, const std::vector<std::string>& extra) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string conf = folder + "/devsim.conf";
  // The password travels in a file because a command line can be read by other processes.
  if (!WriteTextFile(conf, "password = " + password + "\n")) return false;
  chmod(conf.c_str(), 0600);
  address_ = address;
  std::vector<std::string> argv = {ProgramDir() + "/devsim", "--config", conf, "--bind", address,
                                   "--type", type, "--ptzport", "0", "--videoport", "0", "--lifetime", "600"};
  // Extra arguments come after the fixed ones.
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::string out = folder + "/devsim-output.txt";
  if (!proc_.Start(argv, {}, out)) return false;
  const std::string control = "devsim control " + address + ":";
  const std::string video = "devsim video " + address + ":";
  auto portAfter = [](const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
  };
  const bool up = WaitUntil(
      [&] {
        const std::string text = ReadTextFile(out);
        ptzPort_ = portAfter(text, control);
        videoPort_ = portAfter(text, video);
        // A program that has died ends the wait early instead of using up the 20 s.
        return ptzPort_ > 0 || !proc_.Running();
      },
      20s);
  // The wait also succeeds when the program has exited, so the port has to be checked as well.
  if (!up || ptzPort_ <= 0) {
    std::fprintf(stderr, "e2e: devsim did not start on %s\n%s\n", address.c_str(), TailOf(out).c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- ClientNode

ClientNode::ClientNode(std::string folder) : folder_(std::move(folder)) {
  std::error_code ec;
  fs::create_directories(folder_ + "/Config", ec);
  // The title is "QJ" until the user file says otherwise.
  log_.SetPath(folder_ + "/QJ-Log/clientlog.txt");
  output_.SetPath(folder_ + "/client-output.txt");
}

// The device must have started, since its ports are copied as numbers here. The password is what
// the client will try; it is not compared with the device's own.
void ClientNode::AddCamera(const std::string& name, const SimDevice& dev, const std::string& password) {
  devices_ += "<Dev><DevType>1</DevType><DevId>" + Xml(name) + "</DevId><DevName>" + Xml(name) +
              "</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>" + Xml(password) +
              "</LoginPsw><IPAddr>" + dev.Address() +
              "</IPAddr><Resolution>cif</Resolution><DefRes>cif</DefRes><ProtocolType>TCP</ProtocolType>"
              "<Online>1</Online><PtzPort>" +
              std::to_string(dev.PtzPort()) + "</PtzPort><VideoPort>" + std::to_string(dev.VideoPort()) +
              "</VideoPort></Dev>\n";
}

void ClientNode::AddRecorder(const std::string& name, const SimDevice& dev, int channels,
                             const std::string& password) {
  // One entry more than there are channels: 0 is the recorder itself. A recorder R with 2 channels
  // gives R, R-1 and R-2, all with the DevId R and told apart by CurNVRChannel.
  for (int ch = 0; ch <= channels; ++ch) {
    const std::string entry = ch == 0 ? name : name + "-" + std::to_string(ch);
    devices_ += "<Dev><DevType>4</DevType><DevId>" + Xml(name) + "</DevId><DevName>" + Xml(entry) +
                "</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>" + Xml(password) +
                "</LoginPsw><IPAddr>" + dev.Address() + "</IPAddr><Online>1</Online><NVRChannels>" +
                std::to_string(channels) + "</NVRChannels><CurNVRChannel>" + std::to_string(ch) +
                "</CurNVRChannel><PtzPort>" + std::to_string(dev.PtzPort()) + "</PtzPort><VideoPort>" +
                std::to_string(dev.VideoPort()) + "</VideoPort></Dev>\n";
  }
}

void ClientNode::AddVideoServer(const std::string& name, const SimDevice& dev, const std::string& password) {
  static const char* const kResolution[5] = {"10", "20", "30", "40", "cif"};
  // Five entries share one DevId and differ in name and resolution: Stream1 gets "10" and Stream5
  // gets "cif".
  for (int n = 1; n <= 5; ++n)
    devices_ += "<Dev><DevType>0</DevType><DevId>" + Xml(name) + "</DevId><DevName>" + Xml(name) + "-Stream" +
                std::to_string(n) + "</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>" +
                Xml(password) + "</LoginPsw><IPAddr>" + dev.Address() + "</IPAddr><Resolution>" + kResolution[n - 1] +
                "</Resolution><DefRes>" + kResolution[n - 1] + "</DefRes><Online>1</Online><PtzPort>" +
                std::to_string(dev.PtzPort()) + "</PtzPort><VideoPort>" + std::to_string(dev.VideoPort()) +
                "</VideoPort></Dev>\n";
}

// Assigns where the Add calls append, so a second call replaces the first.
void ClientNode::ServeParents(const std::string& address, int port, int channelUsers, int users) {
  forward_ = "<Forward IPAddr=\"" + address + "\" Port=\"" + std::to_string(port) + "\" ChannelCount=\"" +
             std::to_string(channelUsers) + "\" UserCount=\"" + std::to_string(users) + "\" Running=\"1\"/>";
}

void ClientNode::AddPlatformServer(const std::string& name, const std::string& address, int port,
                                   const std::string& user, const std::string& password) {
  platforms_ += "<Qj2Node DevName=\"" + Xml(name) + "\" IPAddr=\"" + address + "\" nPort=\"" +
                std::to_string(port) + "\" LoginName=\"" + Xml(user) + "\" Password=\"" +
                PasswordDigest(password) + "\"/>\n";
}

// deviceId is needed when an entry's name is not its id, as for channel R-2 of recorder R. Left
// empty, the name serves as both, which fits cameras.
void ClientNode::OpenAtStart(const std::string& deviceName, int pane, int layout, const std::string& deviceId) {
  recover_ += "<SurStauts UserName=\"admin\" DevId=\"" + Xml(deviceId.empty() ? deviceName : deviceId) +
              "\" DevName=\"" + Xml(deviceName) +
              "\" WndNo=\"" + std::to_string(pane) + "\" MonitorNum=\"0\" DispMode=\"" +
              std::to_string(layout) + "\"/>\n";
}

// Each name is written as the DevId too, so this fits devices whose id and name are equal, as
// AddCamera makes them.
void ClientNode::AddRecordScheme(const std::string& name, const std::string& storagePath,
                                 const std::vector<std::string>& deviceNames) {
  std::string devs;
  for (const std::string& d : deviceNames) devs += "<DevName DevId=\"" + Xml(d) + "\">" + Xml(d) + "</DevName>";
  schemes_ += "<RecScheme><SchemeName>" + Xml(name) + "</SchemeName><StoragePath1>" + Xml(storagePath) +
              "</StoragePath1><OnOff>0</OnOff><Dev>" + devs + "</Dev><RecTimeList/></RecScheme>\n";
}

void ClientNode::WriteFiles() {
  const std::string config = folder_ + "/Config/";
  // Nothing converts the text to this encoding, so names handed to the node must already be valid
  // in it; plain ASCII is.
  const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
  // Goes into both the saved login and the user list, so that the two agree.
  const std::string digest = PasswordDigest(adminPassword_);
  // A saved password of the last user and automatic login: no dialog waits.
  WriteTextFile(config + "UserInfo.xml",
                head +
                    "<UserInfo>\n<DispInfoSetting><Title>QJ</Title><AutoSwitchStream>0</AutoSwitchStream>"
                    "<ExitConfirm>0</ExitConfirm></DispInfoSetting>\n<mlog>1</mlog>\n"
                    "<LoginSetting><AutoLogin>1</AutoLogin></LoginSetting>\n"
                    "<LoginList><Login><UserName>admin</UserName><Password>" +
                    digest +
                    "</Password><SaveFlg>1</SaveFlg><LastUsingFlg>1</LastUsingFlg></Login></LoginList>\n"
                    "<UserList><User><UserName>admin</UserName><Password>" +
                    digest +
                    "</Password><GroupName>default</GroupName><RoleName>default</RoleName></User></UserList>\n"
                    "<GroupList><Group><GroupName>default</GroupName><RoleName>default</RoleName></Group>"
                    "</GroupList>\n<RoleList><Role><RoleName>default</RoleName><SurPTZ>1</SurPTZ><Record>1</Record>"
                    "<Alarm>1</Alarm><PTZ>1</PTZ><UserManager>1</UserManager><HighLeve>0</HighLeve></Role>"
                    "</RoleList>\n</UserInfo>\n");
  std::string registry =
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QJ]\n"
      "\"Language\"=\"" +
      language_ + "\"\n";
  if (!nodeAddress_.empty()) registry += "\"NodeAddress\"=\"" + nodeAddress_ + "\"\n";
  WriteTextFile(config + "Registry.ini", registry);
  // From here on a file is written only if something was added for it.
  if (!devices_.empty())
    WriteTextFile(config + "DevInfo.xml", head + "<DevInfo>\n<DevList>\n" + devices_ +
                                              "</DevList>\n<GroupList><Group><GroupName nType=\"1\">Default</GroupName>"
                                              "</Group></GroupList>\n</DevInfo>\n");
  if (!forward_.empty()) WriteTextFile(config + "ForwardInfo.xml", head + "<Forwarded>" + forward_ + "</Forwarded>\n");
  if (!platforms_.empty()) WriteTextFile(config + "VssInfo.xml", head + "<VssList>\n" + platforms_ + "</VssList>\n");
  if (!schemes_.empty()) WriteTextFile(config + "RecInfo.xml", head + "<RecInfo>\n" + schemes_ + "</RecInfo>\n");
  if (!recover_.empty()) WriteTextFile(config + "Recover.xml", head + "<RecoverInfo>\n" + recover_ + "</RecoverInfo>\n");
}

bool ClientNode::Start(const std::string& probeTargets, const std::vector<std::string>& env) {
  // Written at the first start only: a restart finds what the client kept.
  if (!fs::exists(folder_ + "/Config/UserInfo.xml")) WriteFiles();
  // Marked before the program starts, so that its first lines count as new and those of an earlier
  // run do not.
  log_.Mark();
  output_.Mark();
  std::error_code ec;
  for (const char* sub : {"/tmp", "/runtime"}) {
    fs::create_directories(folder_ + sub, ec);
    // The runtime folder must be open to its owner alone by the XDG rules. Set at each start, also
    // when the folder already exists.
    chmod((folder_ + sub).c_str(), 0700);
  }
  // The entries with nothing after the equals sign take those variables out of the inherited
  // environment, see MergedEnvironment.
  std::vector<std::string> all = {
      "IPCCLIENT_APP_DIR=" + folder_,
      "QT_QPA_PLATFORM=offscreen",
      "QJ_LANSEARCH_TARGETS=" + probeTargets,
      // The device-password key and the default record folder stay inside.
      "XDG_CONFIG_HOME=" + folder_ + "/xdg-config",
      "XDG_DATA_HOME=" + folder_ + "/xdg-data",
      // What it leaves in the temporary and runtime folders goes with it.
      "TMPDIR=" + folder_ + "/tmp",
      "XDG_RUNTIME_DIR=" + folder_ + "/runtime",
      "IPCCLIENT_WATCHDOG_PID=",
      "IPCCLIENT_ADMIN_PASSWORD=",
  };
  // Added last so that the caller's values override the ones above.
  all.insert(all.end(), env.begin(), env.end());
  return proc_.Start({ProgramDir() + "/IPCClient"}, all, output_.Path());
}

// Can be called at any time: a file that does not exist yet adds only its heading.
std::string ClientNode::Describe() { return TailOf(log_.Path()) + "\n" + TailOf(output_.Path(), 20); }

}  // namespace e2e
