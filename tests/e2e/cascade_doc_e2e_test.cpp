// The walk of docs/cascade.md ("A parent and a child on one machine"), read
// from the document itself: its simulated devices, the child's node address,
// both clients' passwords and network probes, the forwarding service's
// address. Two client processes run it offscreen; the clicks are replaced by
// the files they leave behind (the devices the child's search found, given
// their password; its forwarding service; the parent's platform server).
// The parent must list the child's camera and recorder with their states;
// a parent that has the camera itself lists it once, as its own.
// Addresses move from the document's 127.0.45.x to this test's 127.0.84.x and
// the service takes a free port; everything else is as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ClientProcess.h"

namespace {

using namespace e2e;

struct DocDevice {
  std::string type, address;
  int channels = 0;
};

struct DocClient {
  std::string folder, password, probes;
};

struct DocWalk {
  std::string devicePassword, childMac, serviceAddress;
  std::vector<DocDevice> devices;
  std::vector<DocClient> clients;  // in the document's order
};

std::string Moved(const std::string& text) { return std::regex_replace(text, std::regex(R"(127\.0\.45\.)"), "127.0.84."); }

DocWalk ReadWalk(const std::string& doc) {
  DocWalk w;
  const auto at = doc.find("build/bin/IPCClient &");
  const auto begin = doc.rfind("```", at);
  const auto end = doc.find("```", at);
  std::istringstream block(doc.substr(begin, end - begin));
  std::smatch m;
  for (std::string line; std::getline(block, line);) {
    if (std::regex_search(line, m, std::regex(R"(printf 'password = (\S+)\\n')"))) w.devicePassword = m[1];
    if (std::regex_search(line, m, std::regex(R"re("NodeAddress"="([0-9A-Fa-f-]+)".*> qj-child/)re"))) w.childMac = m[1];
    if (line.rfind("build/bin/devsim ", 0) == 0) {
      DocDevice d;
      if (std::regex_search(line, m, std::regex(R"(--type (\S+))"))) d.type = m[1];
      if (std::regex_search(line, m, std::regex(R"(--bind (\S+))"))) d.address = Moved(m[1]);
      if (std::regex_search(line, m, std::regex(R"(--channels (\d+))"))) d.channels = std::stoi(m[1]);
      w.devices.push_back(d);
    }
    if (std::regex_search(line, m,
                          std::regex(R"(IPCCLIENT_APP_DIR=\$PWD/(\S+) IPCCLIENT_ADMIN_PASSWORD=(\S+) )"
                                     R"(QJ_LANSEARCH_TARGETS=(\S*) build/bin/IPCClient &)")))
      w.clients.push_back({m[1], m[2], Moved(m[3])});
  }
  if (std::regex_search(doc, m, std::regex(R"(forwarding service on\s+(\S+)\s+port\s+\d+)"))) w.serviceAddress = m[1];
  return w;
}

TEST(CascadeDocWalk, TheParentListsTheChildsCameraAndRecorderWithTheirStates) {
  const std::string docPath = std::string(std::getenv("QJ_TEST_SOURCE_DIR")) + "/docs/cascade.md";
  const DocWalk walk = ReadWalk(ReadTextFile(docPath));
  ASSERT_FALSE(walk.devicePassword.empty());
  ASSERT_FALSE(walk.childMac.empty());
  ASSERT_EQ(walk.serviceAddress, "127.0.0.1");
  ASSERT_EQ(walk.devices.size(), 2u);
  ASSERT_EQ(walk.clients.size(), 2u);
  ASSERT_EQ(walk.clients[0].folder, "qj-child");
  ASSERT_EQ(walk.clients[1].folder, "qj-parent");

  TempFolder tmp("e2e-cascade-doc");
  ASSERT_FALSE(tmp.Path().empty());
  const int port = FreePort(walk.serviceAddress);
  ASSERT_GT(port, 0);

  // The child: the devices its first search found, given their password,
  // and its forwarding service.
  std::vector<std::unique_ptr<SimDevice>> sims;
  ClientNode child(tmp.Sub("qj-child"));
  child.SetAdmin(walk.clients[0].password);
  child.SetNodeAddress(walk.childMac);
  int listed = 0;
  for (const DocDevice& d : walk.devices) {
    sims.push_back(std::make_unique<SimDevice>());
    const std::string name = d.type == "nvr" ? "Recorder" : "Camera";
    ASSERT_TRUE(sims.back()->Start(tmp.Sub(name), d.type, d.address, walk.devicePassword,
                                   d.channels ? std::vector<std::string>{"--channels", std::to_string(d.channels)}
                                              : std::vector<std::string>{}));
    if (d.type == "nvr") {
      child.AddRecorder(name, *sims.back(), d.channels, walk.devicePassword);
      listed += 1 + d.channels;
    } else {
      child.AddCamera(name, *sims.back(), walk.devicePassword);
      listed += 1;
    }
  }
  child.ServeParents(walk.serviceAddress, port);
  ASSERT_TRUE(child.Start(walk.clients[0].probes));
  ASSERT_TRUE(child.Log().WaitFor("vx: serving parents on " + walk.serviceAddress + ":" + std::to_string(port), 60s))
      << child.Describe();

  // The parent, with the child added as its platform server.
  ClientNode parent(tmp.Sub("qj-parent"));
  parent.SetAdmin(walk.clients[1].password);
  parent.AddPlatformServer("Child", walk.serviceAddress, port, "admin", walk.clients[0].password);
  ASSERT_TRUE(parent.Start(walk.clients[1].probes));

  ASSERT_TRUE(parent.Log().WaitFor("logged in to the platform server Child.", 60s)) << parent.Describe();
  const std::string n = std::to_string(listed);
  EXPECT_TRUE(parent.Log().WaitFor(
      "the platform server Child lists " + n + " devices (" + n + " on line), " + n + " kept.", 60s))
      << parent.Describe();

  parent.Stop();

  // Why the parent's search is kept off the devices: a parent that has the
  // child's camera itself (as its own first search would have found it on
  // loopback, which it reaches directly) does not list it again under the
  // child.
  ClientNode owner(tmp.Sub("qj-parent-with-camera"));
  owner.SetAdmin(walk.clients[1].password);
  owner.AddPlatformServer("Child", walk.serviceAddress, port, "admin", walk.clients[0].password);
  for (size_t i = 0; i < walk.devices.size(); ++i)
    if (walk.devices[i].type == "camera") owner.AddCamera("Own camera", *sims[i], walk.devicePassword);
  ASSERT_TRUE(owner.Start(walk.clients[1].probes));
  const std::string less = std::to_string(listed - 1);
  EXPECT_TRUE(owner.Log().WaitFor(
      "the platform server Child lists " + n + " devices (" + n + " on line), " + less + " kept.", 60s))
      << owner.Describe();
  owner.Stop();
  child.Stop();
}

}  // namespace
