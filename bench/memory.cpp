// SPDX-License-Identifier: MIT
// The peak memory of reading a large image, each read in a process of its
// own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench.h"
#include "report.h"

namespace bench {
namespace {

// Peak memory of reading a file, in a process of its own: this program
// started again with --read-only PATH, which reads the file through
// std::ifstream and reports its peak resident set in KiB.
long peakKiBReading(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execl("/proc/self/exe", "colorraster_bench", "--read-only", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[64] = {};
  const ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(text) : -1;
}

// The high-water mark of this process's resident set; unlike ru_maxrss it
// starts afresh at exec.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int readOnly(const char* path) {
  std::ifstream in(path, std::ios::binary);
  ColorRaster image(in);
  std::printf("%ld\n", peakResidentKiB());
  return image.size() > 0 ? 0 : 1;
}

// Reading a 4096 x 4096 image against reading a 1 x 1 one: the difference is
// what the read itself takes, to be set against the pixel array.
void reportReadMemory() {
  const Sample& big = sample(4096);
  const std::string small = "colorraster_bench_1.ppm";
  std::ofstream(small) << "P3\n1 1\n255\n1 2 3\n";
  const long bigKiB = peakKiBReading(big.path);
  const long smallKiB = peakKiBReading(small);
  std::remove(small.c_str());
  const double pixelMiB = 4096.0 * 4096 * 3 / (1 << 20);
  std::fprintf(stderr,
               "\nPeak memory, reading through std::ifstream: 4096 x 4096 %.1f MiB, 1 x 1 %.1f MiB; "
               "difference %.1f MiB for a pixel array of %.1f MiB (%+.2f MiB)\n",
               static_cast<double>(bigKiB) / 1024, static_cast<double>(smallKiB) / 1024,
               static_cast<double>(bigKiB - smallKiB) / 1024, pixelMiB,
               static_cast<double>(bigKiB - smallKiB) / 1024 - pixelMiB);
}

}  // namespace bench
