// The simulated cloud's book: what it takes, and a clear reason naming the
// line for what it refuses.
#include <gtest/gtest.h>

#include "CloudBook.h"

namespace {

using cloudsim::CloudBook;
using cloudsim::ReadCloudBook;

constexpr const char* kAccount = "account alice wonder-land\n";

TEST(CloudBook, ReadsAccountsAndDevices)
{
  CloudBook book;
  std::string error;
  ASSERT_TRUE(ReadCloudBook(std::string("# a comment\nsalt pepper\n") + kAccount +
                                "device alice 6400001 SN1 camera 127.0.0.2 8091 8554 online admin pw Front  door\n"
                                "device alice 6400002 SN2 nvr:4 127.0.0.3 8555 8554 later admin pw\n",
                            book, error))
      << error;
  EXPECT_EQ(book.salt, "pepper");
  ASSERT_EQ(book.devices.size(), 2u);
  const cloudsim::CloudDev& cam = book.devices[0];
  EXPECT_EQ(cam.devId, 6400001);
  EXPECT_EQ(cam.cloudType, 100);
  EXPECT_EQ(cam.ptzPort, 8091);
  EXPECT_EQ(cam.videoPort, 8554);
  EXPECT_TRUE(cam.online && cam.listed);
  EXPECT_EQ(cam.name, "Front  door");
  const cloudsim::CloudDev& nvr = book.devices[1];
  EXPECT_EQ(nvr.cloudType, 200);
  EXPECT_EQ(nvr.channels, 4);
  EXPECT_FALSE(nvr.listed);
  EXPECT_TRUE(nvr.name.empty());
}

TEST(CloudBook, RefusesWhatItCannotServe)
{
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "no account"},
      {"account alice\n", "line 1: account NAME"},
      {std::string(kAccount) + kAccount, "line 2: account alice listed twice"},
      {std::string(kAccount) + "device bob 1 S camera 127.0.0.2 1 2 online u p\n", "line 2: no account bob"},
      {std::string(kAccount) + "device alice 0 S camera 127.0.0.2 1 2 online u p\n", "line 2: device id"},
      {std::string(kAccount) + "device alice 1234567890123456789 S camera 127.0.0.2 1 2 online u p\n",
       "line 2: device id"},
      {std::string(kAccount) + "device alice 1 S camera host.example 1 2 online u p\n", "line 2: address"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 0 2 online u p\n", "line 2: ports"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 70000 online u p\n", "line 2: ports"},
      {std::string(kAccount) + "device alice 1 S nvr:65 127.0.0.2 1 2 online u p\n", "line 2: recorder"},
      {std::string(kAccount) + "device alice 1 S fridge 127.0.0.2 1 2 online u p\n", "line 2: type"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 asleep u p\n", "line 2: state"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u\n", "line 2: account, serial"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u p A\n" +
           "device alice 1 T camera 127.0.0.2 1 2 online u p B\n",
       "line 3: device id listed twice"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u p " + std::string(200, 'n') + "\n",
       "line 2: name too long"},
      {std::string(kAccount) + std::string(2000, '#') + "\n", "line 2: longer than"},
      {std::string(kAccount) + "password alice x\n", "line 2: unknown key"},
  };
  for (const auto& c : cases) {
    CloudBook book;
    std::string error;
    EXPECT_FALSE(ReadCloudBook(c.text, book, error)) << c.text.substr(0, 80);
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    // A refusal names the line, never a password.
    EXPECT_EQ(error.find("wonder-land"), std::string::npos) << error;
  }
}

}  // namespace
