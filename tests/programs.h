// SPDX-License-Identifier: MIT
// Runs a program without a shell and collects what it wrote.
#ifndef COLORRASTER_TESTS_PROGRAMS_H
#define COLORRASTER_TESTS_PROGRAMS_H

#include <fcntl.h>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace testsupport {

struct ProcessResult {
  std::string out, err;
  int status;  // the exit status, or -1 when the program did not exit normally
};

// Runs argv[0] with the arguments argv in `workDir`; its standard output and
// standard error pass through two files in `scratchDir`. A program named
// without a directory is looked for on the PATH.
inline ProcessResult runProgram(const std::vector<std::string>& argv, const std::string& workDir,
                                const std::string& scratchDir) {
  const std::string outPath = scratchDir + "/.stdout";
  const std::string errPath = scratchDir + "/.stderr";
#if defined(_WIN32)
  // The child inherits this process's standard handles and working
  // directory: both are lent to it for the call and then restored.
  // Arguments are quoted, so that a path with spaces stays one.
  std::vector<std::string> quoted;
  for (const std::string& arg : argv) quoted.push_back("\"" + arg + "\"");
  std::vector<const char*> args;
  for (const std::string& arg : quoted) args.push_back(arg.c_str());
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = _open(outPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  const int err = _open(errPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  const int savedOut = _dup(1);
  const int savedErr = _dup(2);
  char* const savedDir = _getcwd(nullptr, 0);
  intptr_t status = -1;
  if (out >= 0 && err >= 0 && _dup2(out, 1) == 0 && _dup2(err, 2) == 0 && _chdir(workDir.c_str()) == 0) {
    status = _spawnvp(_P_WAIT, argv[0].c_str(), args.data());
  }
  if (savedDir != nullptr) {
    (void)_chdir(savedDir);
    std::free(savedDir);
  }
  _dup2(savedOut, 1);
  _dup2(savedErr, 2);
  _close(savedOut);
  _close(savedErr);
  if (out >= 0) _close(out);
  if (err >= 0) _close(err);
  if (status < 0) return {"", "could not run " + argv[0], -1};
  ProcessResult result{readFile(outPath), readFile(errPath), static_cast<int>(status)};
#else
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {"", "could not run " + argv[0], -1};
  ProcessResult result{readFile(outPath), readFile(errPath), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
#endif
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

#if !defined(_WIN32)
// Runs `body` in a child process and returns the text it returns there, so
// that a test may change the child's standard streams and stdio buffers.
template <class Body>
std::string inAChild(Body body) {
  int result[2];
  if (pipe(result) != 0) return "no pipe";
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(result[0]);
    const std::string outcome = body();
    const ssize_t ignored = write(result[1], outcome.data(), outcome.size());
    static_cast<void>(ignored);
    _exit(0);
  }
  close(result[1]);
  std::string outcome;
  char chunk[256];
  for (ssize_t n; (n = read(result[0], chunk, sizeof chunk)) > 0;) outcome.append(chunk, static_cast<std::size_t>(n));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) outcome += "\nthe child did not exit";
  return outcome;
}
#endif

#if defined(__linux__)
// The /proc stat file of a thread of this process, and of a process.
inline std::string threadStat(pid_t tid) { return "/proc/self/task/" + std::to_string(tid) + "/stat"; }
inline std::string processStat(pid_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

// Bytes waiting on a pipe or a terminal, or at the reading end of a socket.
inline int unreadOn(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Until the thread or process whose stat file is `stat` sleeps once
// `ready()` holds: with nothing left unread, the only sleep left to a reader
// is a read(2) that waits, and with a pipe full, the only one left to a
// writer is its write(2). Looked at in that order, and never by the clock:
// the bound of a minute or so only turns waiting for ever into a failure.
template <class Ready>
void untilAsleep(const std::string& stat, Ready ready) {
  for (int tries = 0; tries < 60000; ++tries, usleep(1000)) {
    if (!ready()) continue;
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const std::size_t name = line.rfind(')');
    if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S') return;
  }
}
#endif

}  // namespace testsupport

#endif
