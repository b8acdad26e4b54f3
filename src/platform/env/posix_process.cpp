// PosixEnv::run_program: a program run to its end with its standard streams
// connected to this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/env/posix_env.h"
#include "platform/env/posix_file.h"

extern char** environ;

namespace zq::env {

namespace {

using internal::Fd;
using Clock = std::chrono::steady_clock;

// posix_spawn's attribute objects, destroyed with the scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void close_fd(Fd& fd) {
  if (fd.get() >= 0) ::close(fd.release());
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads what `fd` holds now into `into`. False at the end of the stream.
bool drain(int fd, std::string& into, bool& too_much) {
  char buf[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      if (into.size() > kMaxProgramOutput) {
        too_much = true;
        return true;
      }
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // EAGAIN: nothing more for now; any other error ends the stream.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

Status PosixEnv::run_program(const Command& cmd, std::string_view input,
                             std::chrono::milliseconds limit, ProgramOutput* out) {
  *out = ProgramOutput{};
  if (cmd.program.empty()) return Status(ENOENT, "実行するプログラムが設定されていません。");
  const internal::ArgVector argv(cmd);

  // Standard input is a socket, so that a program that stops reading early
  // gives EPIPE to send(MSG_NOSIGNAL) instead of a SIGPIPE to this process.
  int in_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
    return Status::from_errno(errno, cmd.program);
  Fd in_w(in_pair[0]);
  Fd in_child(in_pair[1]);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::from_errno(errno, cmd.program);
  Fd out_r(fds[0]);
  Fd out_child(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::from_errno(errno, cmd.program);
  Fd err_r(fds[0]);
  Fd err_child(fds[1]);

  pid_t pid = 0;
  {
    SpawnSetup s;
    posix_spawn_file_actions_adddup2(&s.actions, in_child.get(), 0);
    posix_spawn_file_actions_adddup2(&s.actions, out_child.get(), 1);
    posix_spawn_file_actions_adddup2(&s.actions, err_child.get(), 2);
    // A group of its own, so that a program that overruns is killed together
    // with what it started; default signal handling and no blocked signals.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                          POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&s.attr, 0);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    const int rc = ::posix_spawn(&pid, argv.program(), &s.actions, &s.attr, argv.data(), environ);
    if (rc != 0) return Status::from_errno(rc, cmd.program);
  }
  close_fd(in_child);
  close_fd(out_child);
  close_fd(err_child);
  set_nonblocking(in_w.get());
  set_nonblocking(out_r.get());
  set_nonblocking(err_r.get());
  if (input.empty()) close_fd(in_w);

  const Clock::time_point deadline = Clock::now() + limit;
  std::size_t written = 0;
  bool too_much = false;
  bool timed_out = false;
  Status failure;
  while (out_r.get() >= 0 || err_r.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p[3];
    nfds_t n = 0;
    for (const Fd* fd : {&in_w, &out_r, &err_r}) {
      if (fd->get() < 0) continue;
      p[n++] = pollfd{fd->get(), static_cast<short>(fd == &in_w ? POLLOUT : POLLIN), 0};
    }
    const int r = ::poll(p, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0) {
      if (errno == EINTR) continue;
      failure = Status::from_errno(errno, cmd.program);
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (p[i].fd == in_w.get()) {
        const ssize_t w = ::send(in_w.get(), input.data() + written, input.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A program that does not read all of its input gets the rest never.
        if (written == input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) close_fd(in_w);
      } else {
        Fd& fd = p[i].fd == out_r.get() ? out_r : err_r;
        std::string& into = &fd == &out_r ? out->output : out->errors;
        if (!drain(fd.get(), into, too_much)) close_fd(fd);
      }
    }
    if (too_much) break;
  }
  close_fd(in_w);

  int status = 0;
  if (!timed_out && !too_much && failure.ok()) {
    // Both streams ended: wait for the program itself, within the limit.
    for (;;) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        out->exit_code = exit_code_of(status);
        return Status();
      }
      if (w < 0 && errno != EINTR) return Status::from_errno(errno, cmd.program);
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out->exit_code = exit_code_of(status);
  if (timed_out)
    return Status(ETIMEDOUT, "'" + cmd.program + "' が " + std::to_string(limit.count()) +
                                 " ミリ秒以内に終了しませんでした。");
  if (too_much)
    return Status(EFBIG, "'" + cmd.program + "' の出力が " + std::to_string(kMaxProgramOutput) +
                             " バイトを超えました。");
  return failure;
}

}  // namespace zq::env
