// The cloud account client against a loopback fake of the three servers: the
// requests must match the service's wire format byte for byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "cloud/CloudHttp.h"

namespace {

// Expected header block for the account requests (random value, login, device info). The mix of
// bare line feeds and CRLF, the trailing tabs and the stray semicolon are part of the bytes
// compared, so tidying any of them makes whole-request comparisons fail. The report and rename
// requests use other headers, spelled out in their own tests.
const char kHead[] =
    "Accept-Language: zh-cn\nAccept: */*;\r\n"
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n"
    "User-Agent: kelda/dev\n";
// The expected authcode texts, kAliceAuth and the one for the escaped name, were worked out with
// this password; changing it invalidates both.
const char kPsw[] = "0123456789ABCDEF0123456789ABCDEF";
// Scrambled and encoded "<xml><user>alice</user><pass>...</pass></xml>" for the
// random value "r4nd" and the salt below, worked out independently.
const char kAliceAuth[] =
    "XUAPVAleEBdUFgcCWVxVB1gaRRADEA5eQgJFFQhWCVZSAwJQAgsIdSEgIScgB1UKUQwMDgZbDyMjIXJwdA8YSAdFSgldGh4J"
    "WVg=";

// Each test queues canned replies on the loopback server, calls the client, then compares the
// return code, the reply buffer and the recorded requests. A login takes two exchanges, first the
// random value with its session cookie and then the scrambled body, so its replies must be queued
// in that order. The server settings and the cookie are globals shared with the client, which is
// why they are set afresh for each test.
class CloudHttpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Starts from default settings rather than the current ones, so a deadline shortened by an
    // earlier test does not carry over.
    CloudServers s;
    s.reportHost = "127.0.0.1";
    s.reportPort = server.Port();
    s.webHost = "127.0.0.1";
    s.webPort = server.Port();
    s.salt = "test_salt_for_cloud_login";
    // Generous: a loaded machine may take a while to answer on loopback.
    // The tests of a silent server shorten it for themselves.
    s.timeoutMs = 5000;
    SetCloudServers(s);
    // The cookie outlives a test, and rename sends whatever it holds; an empty start keeps the
    // tests independent of their order.
    g_szCloudCookie[0] = '\0';
  }
  // The whole first request of a login. Its Host header carries the port, while the login request
  // that follows names the host alone.
  std::string GetRandRequest() const
  {
    return std::string("POST /comm/getrand.php HTTP/1.0\r\n") + kHead + "Host: 127.0.0.1:" +
           std::to_string(server.Port()) +
           "\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n\r\n";
  }
  // Queues the answer to the first login step. Both parts are needed: without the cookie a login
  // ends with 99, without the random value with kCloudNoRandom.
  void PushRand(const std::string& rnd = "r4nd")
  {
    server.Push(FakeHttpServer::Ok("<xml><err>0</err><rnd>" + rnd + "</rnd></xml>",
                                   "Set-Cookie: PHPSESSID=s355\r\n"));
  }

  FakeHttpServer server;
  std::vector<char> reply = std::vector<char>(2 * 1024 * 1024);
  // Goes in as the buffer's capacity and comes back as the body length without the NUL. The
  // failures checked here leave it 0, so a test sets it again before a later call that must
  // receive a reply.
  int len = 2 * 1024 * 1024;
};

TEST_F(CloudHttpTest, LoginSendsRandomRequestThenScrambledBody)
{
  PushRand();
  server.Push(FakeHttpServer::Ok("<xml><err>0</err><ip>1.2.3.4</ip></xml>"));
  ASSERT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, reply.data(), &len), 0);
  EXPECT_STREQ(reply.data(), "<xml><err>0</err><ip>1.2.3.4</ip></xml>");
  EXPECT_EQ(len, static_cast<int>(std::strlen(reply.data())));
  // The stored cookie keeps a leading space, which supplies the single space after "Cookie:" in
  // the requests.
  EXPECT_STREQ(g_szCloudCookie, " PHPSESSID=s355");

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], GetRandRequest());
  std::string body = std::string("authcode=") + kAliceAuth;
  EXPECT_EQ(reqs[1], std::string("POST /client/login.php HTTP/1.0\r\n") + kHead +
                         "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: Keep-Alive\r\nCookie: PHPSESSID=s355\r\n\r\n" + body);
}

// The device variant leaves an existing global cookie alone, yet its login request carries the
// fresh one from the random reply. The two differ here (old and s355) so that a mix-up shows.
TEST_F(CloudHttpTest, LoginForDeviceAppendsIdAndKeepsSessionCookie)
{
  std::strcpy(g_szCloudCookie, " PHPSESSID=old");
  PushRand();
  server.Push(FakeHttpServer::Ok("<xml><err>0</err></xml>"));
  ASSERT_EQ(CloudLoginForDevice("127.0.0.1", server.Port(), "alice", kPsw, "1234567", reply.data(),
                                &len),
            0);
  EXPECT_STREQ(g_szCloudCookie, " PHPSESSID=old");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::string body = std::string("authcode=") + kAliceAuth + "&devid=1234567";
  // The 23 extra bytes are 9 for "authcode=", 7 for "&devid=" and 7 for the id. With the 100
  // characters of kAliceAuth the body is 123 bytes long.
  EXPECT_EQ(body.size(), std::strlen(kAliceAuth) + 7 + 16);
  EXPECT_EQ(reqs[1], std::string("POST /client/login.php HTTP/1.0\r\n") + kHead +
                         "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: Keep-Alive\r\nCookie: PHPSESSID=s355\r\n\r\n" + body);
}

TEST_F(CloudHttpTest, UserNameIsEscapedInsideTheLoginText)
{
  PushRand();
  server.Push(FakeHttpServer::Ok("<xml><err>0</err></xml>"));
  ASSERT_EQ(CloudLogin("127.0.0.1", server.Port(), "a&b<c", kPsw, reply.data(), &len), 0);
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Escaping turns the 5-character name into 12, so the text grows from 74 to 81 bytes and its
  // encoding from 100 to 108 characters. The first 16 characters equal those of kAliceAuth because
  // both texts share their first 12 bytes, up to the name's "a".
  const std::string escaped =
      "XUAPVAleEBdUFgcCE1RbEl9XFg8SWVNeHRZFA0RYBBQARERYBQIDB1dWU1VeDiV6IXx8fgFSBFFVVwACCgp2eiVyfHFd"
      "GhYFRhUNDRYaX1oN";
  EXPECT_NE(reqs[1].find("\r\n\r\nauthcode=" + escaped), std::string::npos);
}

TEST_F(CloudHttpTest, NoCookieStopsBeforeTheLoginRequest)
{
  server.Push(FakeHttpServer::Ok("<xml><rnd>r4nd</rnd></xml>"));
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, reply.data(), &len), 99);
  server.Push(FakeHttpServer::Ok("<xml><rnd>r4nd</rnd></xml>"));
  EXPECT_EQ(CloudLoginForDevice("127.0.0.1", server.Port(), "alice", kPsw, "1", reply.data(), &len),
            99);
  // Two calls, two requests: each stopped after asking for the random value.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Each kind of bad argument has its own code: 11 for no reply buffer, 13 for an empty user name or
// password, 12 for an empty device id. The checks come before any connection is made.
TEST_F(CloudHttpTest, MissingArgumentsAreRefusedWithoutTraffic)
{
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, nullptr, &len), 11);
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "", kPsw, reply.data(), &len), 13);
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", "", reply.data(), &len), 13);
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "", reply.data(), &len), 12);
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "1", nullptr, &len), 11);
  EXPECT_TRUE(server.Requests().empty());
}

// A reply cut before its end mark is no answer: the login must fail rather
// than succeed with an empty device list.
TEST_F(CloudHttpTest, ReplyCutInTheMiddleFailsTheLogin)
{
  PushRand();
  server.Push(FakeHttpServer::Ok("<xml><err>0</err><ls><DevID>1</DevID><devsn>A"));
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, reply.data(), &len),
            kCloudReplyTruncated);
  EXPECT_EQ(len, 0);

  // The closing mark is present, but no blank line ends the headers, so there is no body to hand
  // over and the reply still counts as truncated.
  server.Push("HTTP/1.1 200 OK\r\nno header end</xml>");
  // The failed login left the length at 0, which would now be read as the capacity.
  len = 1024;
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "1", reply.data(), &len),
            kCloudReplyTruncated);
}

TEST_F(CloudHttpTest, GetDevInfoRequestAndReplyCapacity)
{
  // 1023 body bytes fit a 1024-byte buffer with the NUL; 1024 do not.
  std::string body1023 = "<xml>" + std::string(1023 - 11, 'x') + "</xml>";
  server.Push(FakeHttpServer::Ok(body1023));
  len = 1024;
  ASSERT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "77", reply.data(), &len), 0);
  EXPECT_EQ(len, 1023);
  EXPECT_EQ(std::string(reply.data()), body1023);

  // The tags take 11 bytes, so 1013 fillers make a body of 1024, and the NUL would need byte 1025.
  // The result is code 10 with length 0, not a shortened text.
  server.Push(FakeHttpServer::Ok("<xml>" + std::string(1024 - 11, 'x') + "</xml>"));
  len = 1024;
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "77", reply.data(), &len), 10);
  EXPECT_EQ(len, 0);

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], std::string("POST /client/getdevinfo.php HTTP/1.0\r\n") + kHead +
                         "Host: 127.0.0.1:" + std::to_string(server.Port()) +
                         "\r\nContent-Length: 8\r\nConnection: Keep-Alive\r\n\r\ndevid=77");
}

// These calls take no address: they use the report host and port from the settings. The report
// returns the number in the err element, and 0 when there is none.
TEST_F(CloudHttpTest, ReportAndPhonePvRequests)
{
  server.Push(FakeHttpServer::Ok("<xml><err>3</err></xml>"));
  EXPECT_EQ(CloudPostReport("5566", 1, 2), 3);
  server.Push(FakeHttpServer::Ok("<xml><msg>ok</msg></xml>"));
  EXPECT_EQ(CloudPostReport("5566", 0, 1), 0);
  server.Push(FakeHttpServer::Ok("<xml></xml>"));
  EXPECT_EQ(CloudPostPhonePv(), 0);

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  const std::string common =
      "Accept-Language: zh-cn\r\nReferer: http://127.0.0.1/\r\nAccept: */*\r\n"
      "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n"
      "User-Agent: Mozilla/4.0\r\nHost: 127.0.0.1\r\n";
  // The body is three parts of 10 bytes each, hence 30. The spacing after the colons differs
  // between the two requests, in x-requested-with and in Content-Length, so they cannot share one
  // header text.
  EXPECT_EQ(reqs[0], "POST /report/postreport.php HTTP/1.1\r\nx-requested-with:XMLHttpRequest\r\n" +
                         common + "Content-Length:30\r\n\r\ndevid=5566&constat=1&p2ptype=2");
  EXPECT_EQ(reqs[2], "POST /report/postphonepv.php HTTP/1.1\r\nx-requested-with: XMLHttpRequest\r\n" +
                         common + "Content-Length: 6\r\n\r\ntype=3");
}

TEST_F(CloudHttpTest, RenameSendsCookieAndEncodedForm)
{
  // Rename does no login of its own; it sends the cookie an earlier login left, so the test plants
  // one.
  std::strcpy(g_szCloudCookie, " PHPSESSID=s355");
  server.Push(FakeHttpServer::Ok("<xml><ret>0</ret></xml>"));
  EXPECT_EQ(CloudSetDevName("88", "Gate 1&2", "admin", "p=w", 0), 0);
  server.Push(FakeHttpServer::Ok("<xml><ret>5</ret></xml>"));
  // The last argument picks the path: 0 posts to /client/setdevname.php, 1 to
  // /ajax/setdevname.php.
  EXPECT_EQ(CloudSetDevName("88", "Gate", "admin", "pw", 1), 5);
  server.Push(FakeHttpServer::Ok("<xml><err>5</err></xml>"));
  EXPECT_EQ(CloudSetDevName("88", "Gate", "admin", "pw", 0), 0);  // no ret element
  server.Push("HTTP/1.1 500 Oops\r\n\r\n");
  // A status other than 200 gives -1, which keeps it apart from a reply without a ret element,
  // taken as 0.
  EXPECT_EQ(CloudSetDevName("88", "Gate", "admin", "pw", 0), -1);

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  // Values are encoded one by one, so the "&" in the name and the "=" in the password cannot be
  // read as form separators.
  const std::string body = "devid=88&devname=Gate%201%262&u=admin&p=p%3Dw";
  auto expected = [&](const char* path, const std::string& b) {
    return std::string("POST ") + path +
           " HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
           "User-Agent: lumzora/v1.1\r\nHost: 127.0.0.1\r\nConnection:Keep-Alive\r\n"
           "Cookie: PHPSESSID=s355\r\nContent-Length:" +
           std::to_string(b.size()) + "\r\n\r\n" + b;
  };
  EXPECT_EQ(reqs[0], expected("/client/setdevname.php", body));
  EXPECT_EQ(reqs[1], expected("/ajax/setdevname.php", "devid=88&devname=Gate&u=admin&p=pw"));
}

TEST_F(CloudHttpTest, SilentServerAndClosedPortTimeOut)
{
  // Copies the current settings so that only the wait changes; a fresh object would lose the
  // hosts, ports and salt from SetUp.
  CloudServers s = GetCloudServers();
  s.timeoutMs = 300;
  SetCloudServers(s);
  // The server takes the request and sends nothing, so the read wait runs out with code 7. The
  // refused connection further down gives 5 instead.
  server.Push(FakeHttpServer::Reply{"", true});
  len = 1024;
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "1", reply.data(), &len), 7);

  // A port nobody listens on: the connection is refused at once. The port
  // stays bound (never listening) meanwhile, so that neither another program
  // nor this connection's own source port can take it.
  const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(closed, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t sl = sizeof sa;
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The bind asked for port 0, so the system chose one; this reads back which.
  ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&sa), &sl), 0);
  len = 1024;
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", ntohs(sa.sin_port), "1", reply.data(), &len), 5);
  close(closed);
}

// What the service answers is only an answer with status 200, and a login
// needs the random value: anything else fails before a device list is read.
TEST_F(CloudHttpTest, ErrorStatusAndMissingRandomFailTheLogin)
{
  // The body alone would pass as a success, so only the status line can make this call fail.
  server.Push("HTTP/1.1 500 Internal Server Error\r\n\r\n<xml><err>0</err></xml>");
  len = 1024;
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "1", reply.data(), &len), kCloudReplyStatus);
  EXPECT_EQ(len, 0);

  // The random step succeeds here, so the error status comes from the login exchange itself.
  PushRand();
  server.Push("HTTP/1.0 500 Oops\r\n\r\n<xml><err>0</err></xml>");
  len = 1024;
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, reply.data(), &len), kCloudReplyStatus);

  server.Push(FakeHttpServer::Ok("<xml><err>0</err></xml>", "Set-Cookie: PHPSESSID=s355\r\n"));
  // The recorded requests include those of the calls above, so only the increase is checked.
  const size_t before = server.Requests().size();
  EXPECT_EQ(CloudLogin("127.0.0.1", server.Port(), "alice", kPsw, reply.data(), &len), kCloudNoRandom);
  EXPECT_EQ(server.Requests().size(), before + 1);  // no login request with an empty random
}

TEST_F(CloudHttpTest, ATricklingReplyEndsAtTheExchangeDeadline)
{
  CloudServers s = GetCloudServers();
  s.timeoutMs = 300;
  // A byte every 20 ms never trips the 300 ms read wait, so without this overall limit the call
  // would last the whole reply.
  s.exchangeDeadlineMs = 600;
  SetCloudServers(s);
  FakeHttpServer::Reply slow;
  // About 60 s of reply, each byte well inside the per-read wait: only the
  // exchange's deadline ends it early.
  slow.bytes = FakeHttpServer::Ok("<xml><err>0</err><pad>" + std::string(3000, 'x') + "</pad></xml>");
  slow.trickleMs = 20;
  server.Push(slow);
  len = 1024;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(CloudGetDevInfo("127.0.0.1", server.Port(), "1", reply.data(), &len), 7);
  // Half the reply's full duration: far above the 600 ms deadline to allow for a slow machine, yet
  // low enough to prove that the reply was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// Needs no server, so it runs without the fixture and must set the salt itself; the expected key
// depends on it.
TEST(CloudKey, DerivationAndScrambling)
{
  CloudServers s;
  s.salt = "test_salt_for_cloud_login";
  SetCloudServers(s);
  // 128 hex digits and the NUL.
  char key[129];
  ASSERT_EQ(DeriveCloudKey("r4nd", key), 0);
  EXPECT_STREQ(key,
               "a8b87bed1d9c556bd50cfb0b2c6f6f8da77f5314ccebf7d8b8981c6bab652378f697a5fd5f319b263e"
               "15007efb52d5eac52b0c7d7247b17fcf1b44f8e0bddcc5");
  ASSERT_EQ(DeriveCloudKey("", key), 0);  // an empty random value still gives a full key
  EXPECT_EQ(std::strlen(key), 128u);
  // This is the well-known MD5 of empty input: the key's first 32 digits depend on the random
  // value alone, not on the salt.
  EXPECT_EQ(std::string(key, 32), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(DeriveCloudKey(nullptr, key), -2);

  // Filled with a non-zero byte so that the check of out[0] proves the refused call emptied the
  // buffer.
  std::vector<char> out(kCloudLoginBufSize, 'z');
  std::string longText(6827, 'a');  // 6827 * 3 / 2 = 10240
  EXPECT_EQ(EncryptCloudLogin("r4nd", longText.data(), static_cast<int>(longText.size()), out.data()),
            -1001);
  EXPECT_EQ(out[0], '\0');
  // One byte less gives 6826 * 3 / 2 = 10239, the largest size estimate still accepted.
  std::string fits(6826, 'a');
  EXPECT_GT(EncryptCloudLogin("r4nd", fits.data(), static_cast<int>(fits.size()), out.data()), 0);
}

TEST(CloudText, ReplaceAllAndEncoders)
{
  // The cases pin a single left-to-right pass. Replacing "+" by "++" would never end if the
  // inserted text were scanned again, and "aaa" gives "ba" because the first match uses up two
  // letters.
  struct Case {
    std::string text, from, to, want;
  } cases[] = {
      {"a+b+c", "+", "%2B", "a%2Bb%2Bc"},
      {"++", "+", "++", "++++"},  // scans on behind each replacement
      {"ab/=", "+", "%2B", "ab/="},
      {"aaa", "aa", "b", "ba"},
  };
  for (auto& c : cases) {
    std::string t = c.text;
    ReplaceAll(t, c.from, c.to);
    EXPECT_EQ(t, c.want) << c.text;
  }
  // A space becomes %20, not "+", and bytes above 127 are encoded singly in upper-case hex,
  // whatever character they belong to.
  EXPECT_EQ(CloudUrlEncode("AZaz09-._~ &=+%/\xd6\xd0"), "AZaz09-._~%20%26%3D%2B%25%2F%D6%D0");
  // All five XML special characters are covered. The "&" of an inserted entity must not be escaped
  // again, or the first one would come out as "&amp;lt;".
  EXPECT_EQ(CloudXmlEscape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;");
}

}  // namespace
