/*
 * Tests the single-instance mechanism: a running copy claims a per-user folder through
 * PrimaryInstance::Claim and listens on a socket there, and a later start hands its command line
 * over with HandOver and gets back one answer byte. The helpers drive both sides from a single
 * test process. A forked child calls HandOver and reports the answer as its exit code, a raw
 * socket client bypasses HandOver's own checks, and AcceptOne polls the listening socket for the
 * primary. The cases cover exclusive claims, leftover socket files, answer passing, oversized
 * text, peers run by another user and the rules for choosing the runtime folder.
 */
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/session/single_instance.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"

namespace plat {
namespace {

// Waits for one second start at the running copy; nullopt when none came
// within 30 s or it was refused.
std::optional<HandOverConnection> AcceptOne(PrimaryInstance& primary) {
  pollfd watch{primary.listen_fd(), POLLIN, 0};
  // Waits at most 30000 ms; a timeout or a poll error gives nullopt without calling Accept.
  if (poll(&watch, 1, 30000) != 1) return std::nullopt;
  return primary.Accept();
}

// The exit code of a child process that hands `text` over: the answer byte,
// or 1 when there was none.
pid_t ForkHandOver(const std::string& folder, const std::string& text) {
  const pid_t child = fork();
  // In the child, _exit ends the process without running the parent's exit handlers or the test
  // framework's teardown a second time.
  if (child == 0) {
    const Result<HandOverAnswer> answer = HandOver(folder, text);
    _exit(answer ? static_cast<int>(*answer) : 1);
  }
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  // -1 when waitpid fails or the child did not exit normally, for example when a signal killed it.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A raw client that skips HandOver's own checks: sends `text`, half-closes
// and returns the answer byte (0 when none came).
char SendRaw(const std::string& folder, const std::string& text) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + "/orvandel.sock").c_str());
  char byte = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
    // that would kill the test.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    // Half-closing marks the end of the text, so the server can stop reading and still send its
    // answer back on the same socket.
    shutdown(fd, SHUT_WR);
    if (recv(fd, &byte, 1, 0) != 1) byte = 0;
  }
  close(fd);
  return byte;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Each test gets its own "run" folder inside a fresh scratch directory, so claims never meet
  // those of another test.
  SingleInstanceTest() : folder_(scratch_ / "run") { std::filesystem::create_directory(folder_); }

  orvtest::ScratchDir scratch_;
  std::string folder_;
};

TEST_F(SingleInstanceTest, OnlyOneCopyHoldsTheInstanceAndTheNameIsFreedAtExit) {
  {
    Result<PrimaryInstance> first = PrimaryInstance::Claim(folder_);
    ASSERT_TRUE(first) << first.error().code();
    EXPECT_TRUE(InstanceRunning(folder_));
    const Result<PrimaryInstance> second = PrimaryInstance::Claim(folder_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), ERROR_ALREADY_EXISTS);
  }
  // The claim ended with the inner scope, and from then on the instance must no longer show as
  // running.
  EXPECT_FALSE(InstanceRunning(folder_));
  // A socket file left behind (a copy that crashed) does not stop the next start.
  orvtest::WriteAll(folder_ + "/orvandel.sock", "stale");
  Result<PrimaryInstance> next = PrimaryInstance::Claim(folder_);
  ASSERT_TRUE(next) << next.error().code();
}

TEST_F(SingleInstanceTest, SecondProcessHandsItsCommandLineOverAndGetsTheAnswer) {
  Result<PrimaryInstance> primary = PrimaryInstance::Claim(folder_);
  ASSERT_TRUE(primary);
  for (const HandOverAnswer answer : {HandOverAnswer::Accepted, HandOverAnswer::Busy}) {
    // Quotes, spaces and non-ASCII text must arrive byte for byte.
    const std::string text = "orvandel /p \"task=日次 バックアップ\"";
    const pid_t child = ForkHandOver(folder_, text);
    std::optional<HandOverConnection> received = AcceptOne(*primary);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->text(), text);
    received->Answer(answer);
    // The child's exit code is the answer byte, so each answer the primary sends is seen by the
    // second process.
    EXPECT_EQ(ExitCodeOf(child), static_cast<int>(answer));
  }
}

TEST_F(SingleInstanceTest, NoRunningCopyMeansNoHandOver) {
  const Result<HandOverAnswer> nobody = HandOver(folder_, "orvandel /p task=X");
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().code(), ERROR_FILE_NOT_FOUND);
  // One byte over the limit is refused by HandOver itself, with no running copy needed.
  const Result<HandOverAnswer> oversized = HandOver(folder_, std::string(kMaxHandOverBytes + 1, 'x'));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().code(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(SingleInstanceTest, OversizedHandOverIsRefused) {
  Result<PrimaryInstance> primary = PrimaryInstance::Claim(folder_);
  ASSERT_TRUE(primary);
  // The raw client sends the oversized text that HandOver would refuse, so this checks the server
  // side: no connection is accepted, and the peer is told Refused.
  std::future<char> answer =
      std::async(std::launch::async, SendRaw, folder_, std::string(kMaxHandOverBytes + 1, 'x'));
  EXPECT_FALSE(AcceptOne(*primary));
  EXPECT_EQ(answer.get(), static_cast<char>(HandOverAnswer::Refused));
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefusedEvenWhenItCanReachTheSocket) {
  ORVTEST_REQUIRE_OTHER_USER(user);
  Result<PrimaryInstance> primary = PrimaryInstance::Claim(folder_);
  ASSERT_TRUE(primary);
  // Open the way on purpose: only the uid check stands between the peer and the copy.
  chmod(scratch_.path().c_str(), 0755);
  chmod(folder_.c_str(), 0755);
  chmod((folder_ + "/orvandel.sock").c_str(), 0666);

  std::future<bool> accepted = std::async(std::launch::async, [&] {
    bool any = false;
    // AcceptOne is written first in the expression so it runs on both passes even once any is
    // already true. The result is true only if some connection was accepted.
    for (int peer = 0; peer < 2; ++peer) any = AcceptOne(*primary).has_value() || any;
    return any;
  });
  // Both the raw client and HandOver run as the other user, and each must be refused.
  const bool refused_both_ways = orvtest::RunAs(user, [&] {
    const bool server_refused = SendRaw(folder_, "orvandel /r task=X") ==
                                static_cast<char>(HandOverAnswer::Refused);
    // HandOver itself will not talk to a copy run by another user either.
    const bool client_refused = !HandOver(folder_, "orvandel /r task=X").has_value();
    return server_refused && client_refused;
  });
  EXPECT_TRUE(refused_both_ways);
  EXPECT_FALSE(accepted.get());
}

TEST_F(SingleInstanceTest, RuntimeFolderMustBePrivate) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  chmod(folder_.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  // A private (0700), absolute XDG_RUNTIME_DIR is used as it stands.
  EXPECT_EQ(InstanceFolder().value(), folder_);

  const std::string fallback = "/tmp/orvandel-" + std::to_string(geteuid());
  chmod(folder_.c_str(), 0755);
  // If the folder is readable by others, or the path is relative, the fallback is
  // /tmp/orvandel-<euid>. That fallback is created private, which the lstat below checks.
  EXPECT_EQ(InstanceFolder().value(), fallback);
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(InstanceFolder().value(), fallback);
  struct stat info {};
  ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Puts back the caller's XDG_RUNTIME_DIR, or its absence, so later tests see the environment
  // unchanged.
  if (saved) setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace plat
