// Runs a program without a shell and collects what it wrote (POSIX only).
#ifndef COLORRASTER_TESTS_PROCESS_H
#define COLORRASTER_TESTS_PROCESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
// standard error pass through two files in `scratchDir`.
inline ProcessResult runProgram(const std::vector<std::string>& argv, const std::string& workDir,
                                const std::string& scratchDir) {
  const std::string outPath = scratchDir + "/.stdout";
  const std::string errPath = scratchDir + "/.stderr";
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {"", "could not run " + argv[0], -1};
  ProcessResult result{readFile(outPath), readFile(errPath), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

}  // namespace testsupport

#endif
