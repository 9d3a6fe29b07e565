/*
 * Serves scripted HTTP replies on a loopback port the system picks. Push queues replies; one
 * thread accepts a connection, reads and stores its request, takes the next reply and plays it as
 * its flags say, then closes the connection. Connections are served one at a time, so a held or
 * hanging reply keeps later clients waiting. The queue and the stored requests share a lock, while
 * the stop and release flags are atomics.
 */
#include "FakeHttpServer.h"

#include "CloudSimWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

FakeHttpServer::FakeHttpServer()
{
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listenFd_, 8);
  socklen_t len = sizeof(sa);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

FakeHttpServer::~FakeHttpServer()
{
  // Each wait in Loop also watches this flag, so the join ends even if a reply is still held,
  // hanging or trickling.
  stop_ = true;
  thread_.join();
  close(listenFd_);
}

void FakeHttpServer::Push(Reply reply)
{
  std::lock_guard<std::mutex> g(lock_);
  replies_.push_back(std::move(reply));
}

std::vector<std::string> FakeHttpServer::Requests()
{
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

std::string FakeHttpServer::Ok(const std::string& body, const std::string& extraHeaders)
{
  return cloudsim::HttpOk(body, extraHeaders);
}

// Reads the header and as many body bytes as its Content-Length names.
std::string FakeHttpServer::ReadRequest(int fd)
{
  return cloudsim::ReadHttpRequest(fd, 64 * 1024 * 1024, std::chrono::seconds(5), stop_);
}

void FakeHttpServer::Loop()
{
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0)
      continue;
    std::string req = ReadRequest(fd);
    Reply reply;
    {
      std::lock_guard<std::mutex> g(lock_);
      requests_.push_back(req);
      // With nothing queued the reply stays empty, and the client sees its connection closed
      // without a byte.
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    while (reply.held && !released_ && !stop_)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reply.hang) {
      // Until the client gives up and closes its end.
      while (!stop_) {
        pollfd q{fd, POLLIN, 0};
        char c;
        // Bytes that still arrive are read and dropped; only an end of stream or an error ends the
        // wait.
        if (poll(&q, 1, 50) > 0 && recv(fd, &c, 1, 0) <= 0)
          break;
      }
    } else if (reply.trickleMs > 0) {
      for (size_t i = 0; i < reply.bytes.size() && !stop_; ++i) {
        // MSG_NOSIGNAL turns a client that has gone into an error here instead of a SIGPIPE that
        // would end the test program.
        if (send(fd, reply.bytes.data() + i, 1, MSG_NOSIGNAL) != 1)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
      }
    } else if (!reply.bytes.empty()) {
      send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
    }
    close(fd);
    ++answered_;
  }
}
