// SPDX-License-Identifier: MIT
// std::cin over stdin's FILE (libstdc++ synced with stdio, libc++ always),
// whose own buffer the reader scans in place: in a child process whose
// standard input is a file, a mapped file, a pipe, a socket or a terminal,
// the fast path and extraction must leave the same image, message, state
// bits, FILE flags, offsets and next characters, around signals, waits,
// cancellation and whatever else reads stdin before and after.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ColorRaster.h"
#include "ppm/Levels.h"
#include "ppm/Paths.h"
#include "ppm/Reader.h"
#include "programs.h"
#include "support.h"

#if defined(__GLIBCXX__) && defined(__linux__)
#include <ext/stdio_sync_filebuf.h>
#endif
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace {

#if defined(__linux__)
using testsupport::classicCopy;
using testsupport::escapes;
using testsupport::pathsAgree;
using testsupport::randomImage;
using testsupport::stateName;
using testsupport::unreadOn;

enum class Source {
  File,
  Mapped,  // freopen(..., "rm"): glibc reads it through mmap()
  Pipe,
  PipeInPieces,  // 97 bytes at a time
  PipeHeldOpen,  // the writer keeps it open for a while after the text
  PipePaused,    // the writer pauses after `pauseAt` bytes (Pause)
  SocketPaused,  // likewise, on a socket
  Terminal,      // a pseudo-terminal in canonical mode; '\x04' in the text is an end of file typed
  DevNull,
  Closed,
  ReadError,
};

// What the writer of a paused source does once the reader waits for more.
enum class Pause {
  UntilAsked,   // it waits for the script's 'R' (SIGUSR1)
  Interrupt,    // it sends SIGALRM, which the reader takes without SA_RESTART (EINTR), then waits for 'R'
  NonBlocking,  // the descriptor is O_NONBLOCK (EAGAIN); it waits for 'R'
};

struct StdinSetup {
  Source source;
  int mode = -1;         // of setvbuf(), or -1 for none
  std::size_t size = 0;  // of the buffer given to setvbuf()
  const char* before = "";
  const char* after = "";
  std::size_t pauseAt = 0;
  Pause pause = Pause::UntilAsked;
  // An image read marked " (waited)" where the writer had ended, and so
  // closed its end, by the time the read returned (a writer that holds its
  // end open only ends when the child ends it).
  bool markWaits = false;
  std::ios_base::iostate exceptions = std::ios_base::goodbit;  // std::cin's, for the whole script
};

const char* sourceName(Source s) {
  switch (s) {
    case Source::File:
      return "file";
    case Source::Mapped:
      return "mapped file";
    case Source::Pipe:
      return "pipe";
    case Source::PipeInPieces:
      return "pipe, in pieces";
    case Source::PipeHeldOpen:
      return "pipe, held open";
    case Source::PipePaused:
      return "pipe, paused";
    case Source::SocketPaused:
      return "socket, paused";
    case Source::Terminal:
      return "terminal";
    case Source::DevNull:
      return "/dev/null";
    case Source::Closed:
      return "closed";
    case Source::ReadError:
      return "a directory";
  }
  return "?";
}

std::string describe(const StdinSetup& s) {
  std::ostringstream out;
  out << sourceName(s.source) << ", setvbuf " << s.mode << " " << s.size << ", before \"" << s.before << "\", after \""
      << s.after << "\"";
  if (s.pauseAt != 0) out << ", pause at " << s.pauseAt;
  if (s.pause == Pause::Interrupt) out << ", interrupted";
  if (s.pause == Pause::NonBlocking) out << ", non-blocking";
  if (s.exceptions != std::ios_base::goodbit) out << ", exceptions " << stateName(s.exceptions);
  return out.str();
}

// Bytes sent on a socket that its reader has yet to take.
int unsentOnSocket(int fd) {
  int n = -1;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// Makes a file in `dir` holding `text` this process's standard input.
bool stdinFromFile(const testsupport::TempDir& dir, const std::string& text) {
  testsupport::writeFile(dir.file("in.ppm"), text);
  const int in = open(dir.file("in.ppm").c_str(), O_RDONLY);
  if (in < 0) return false;
  const bool made = dup2(in, STDIN_FILENO) >= 0;
  close(in);
  return made;
}

pid_t gWriter = -1;

// Whether the writer has ended; it is reaped then.
bool writerEnded() {
  if (gWriter <= 0 || waitpid(gWriter, nullptr, WNOHANG) != gWriter) return false;
  gWriter = -1;
  return true;
}

// What 'B' pushes back with ungetc(), last character first.
std::string gPushBack;

// What a thread that reads an image from std::cin leaves, for 'x'.
struct CancelledCin {
  std::atomic<pid_t> tid{0};
};
void* readCin(void* arg) {
  static_cast<CancelledCin*>(arg)->tid = static_cast<pid_t>(syscall(SYS_gettid));
  ColorRaster image;
  try {
    image.read(std::cin);
  } catch (const MyError&) {
  }
  return nullptr;
}

bool lockIsFree() {
  bool free = false;
  std::thread other([&] {
    free = ftrylockfile(stdin) == 0;
    if (free) funlockfile(stdin);
  });
  other.join();
  return free;
}

// Runs the steps of `script` on stdin and std::cin, one letter a step: 'i' an
// image read through std::cin, 'x' one read in a thread that is cancelled
// while it waits, 's' scanf("%d"), 'n' std::cin >> int, 'g' getc(), 'u'
// ungetc() of what 'g' took, 'B' ungetc() of gPushBack, 'c' std::cin.get(),
// 'k' sungetc() through std::cin's buffer, 't' ftell(), 'f' fseek() to where
// it is, 'e' clearerr(), 'o' the descriptor's offset, 'r' a read(2) of what
// another process would read next, 'L' whether another thread may lock
// stdin, 'R' the paused writer asked to go on.
std::string runStdinScript(const std::string& script, bool markWaits) {
  std::ostringstream out;
  int last = EOF;
  for (const char step : script) {
    switch (step) {
      case 'i': {
        ColorRaster image;
        const std::string escaped = escapes([&] { image.read(std::cin); });
        const bool waited = markWaits && writerEnded();
        std::uint32_t sum = 0;
        for (const RGBColor& p : image) sum = sum * 31 + p.red() * 65536u + p.green() * 256u + p.blue();
        out << "image: " << escaped << " " << image.width() << "x" << image.height() << " sum " << sum
            << (waited ? " (waited)" : "");
        break;
      }
      case 'x': {
        CancelledCin job;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, readCin, &job) != 0) return "no thread";
        while (job.tid == 0) std::this_thread::yield();
        testsupport::untilAsleep(testsupport::threadStat(job.tid), [] { return unreadOn(STDIN_FILENO) == 0; });
        pthread_cancel(thread);
        void* result = nullptr;
        pthread_join(thread, &result);
        out << "read " << (result == PTHREAD_CANCELED ? "cancelled" : "ended");
        break;
      }
      case 's': {
        int x = -1;
        const int n = std::scanf("%d", &x);
        out << "scanf " << n << " " << x;
        break;
      }
      case 'n': {
        int x = -1;
        std::cin >> x;
        out << "cin " << x;
        break;
      }
      case 'g':
        last = std::getc(stdin);
        out << "getc " << last;
        break;
      case 'u':
        out << "ungetc " << std::ungetc(last, stdin);
        break;
      case 'B':
        for (auto c = gPushBack.rbegin(); c != gPushBack.rend(); ++c) std::ungetc(*c, stdin);
        out << "pushed back";
        break;
      case 'c':
        out << "get " << std::cin.get();
        break;
      case 'k':
        out << "sungetc " << std::cin.rdbuf()->sungetc();
        break;
      case 't':
        out << "ftell " << std::ftell(stdin);
        break;
      case 'f':
        out << "fseek " << std::fseek(stdin, 0, SEEK_CUR);
        break;
      case 'e':
        std::clearerr(stdin);
        out << "clearerr";
        break;
      case 'o':
        out << "offset " << lseek(STDIN_FILENO, 0, SEEK_CUR);
        break;
      case 'r': {
        char chunk[32];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        out << "read(2) " << n << " \"" << (n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : "") << "\"";
        break;
      }
      case 'L':
        out << (lockIsFree() ? "lock free" : "lock held");
        break;
      case 'R':
        out << "the writer goes on";
        if (gWriter > 0) kill(gWriter, SIGUSR1);
        break;
    }
    out << " | cin " << stateName(std::cin.rdstate()) << ", feof " << (std::feof(stdin) != 0) << ", ferror "
        << (std::ferror(stdin) != 0) << "\n";
    std::cin.clear();
  }
  return out.str();
}

// A process that writes `text` to `fd` as the source asks, then exits; the
// child ends it after its script, whatever it has yet to write. SIGUSR1 is
// blocked in it, for sigwait(). A writer that holds its end open does so
// until the child ends it, or for half a minute: a reader that waits for
// the end meets it only then.
void startWriter(int fd, const std::string& text, const StdinSetup& setup) {
  sigset_t resume, old;
  sigemptyset(&resume);
  sigaddset(&resume, SIGUSR1);
  sigprocmask(SIG_BLOCK, &resume, &old);
  const pid_t reader = getpid();
  gWriter = fork();
  if (gWriter != 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return;
  }
  // It goes with the reader, however the reader ends: it holds the pipe on
  // which the test waits for the reader's outcome.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != reader) _exit(0);
  const auto put = [&](std::size_t from, std::size_t to, std::size_t piece) {
    for (std::size_t at = from; at < to; at += piece) {
      const std::size_t n = std::min(piece, to - at);
      if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
      if (setup.source == Source::PipeInPieces) usleep(200);
    }
  };
  const std::size_t pause = std::min(setup.pauseAt, text.size());
  switch (setup.source) {
    case Source::PipeInPieces:
      put(0, text.size(), 97);
      break;
    case Source::PipeHeldOpen:
      put(0, text.size(), text.size());
      sleep(30);
      break;
    case Source::PipePaused:
    case Source::SocketPaused: {
      put(0, pause, pause);
      int signal = 0;
      if (setup.pause == Pause::Interrupt) {
        testsupport::untilAsleep(testsupport::processStat(reader), [&] {
          return (setup.source == Source::SocketPaused ? unsentOnSocket(fd) : unreadOn(fd)) == 0;
        });
        kill(reader, SIGALRM);
      }
      sigwait(&resume, &signal);
      put(pause, text.size(), text.size());
      break;
    }
    case Source::Terminal:
      // A line at a time, each read whole by the terminal's reader; an end
      // of file typed at the start of a line makes one read(2) return 0.
      // Held open: a terminal whose other end closes loses what its reader
      // has yet to take.
      put(0, text.size(), 1 << 12);
      sleep(30);
      break;
    default:
      put(0, text.size(), text.size());
      break;
  }
  _exit(0);
}

int terminalWithWriter(const std::string& text, const StdinSetup& setup) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const int slave = open(ptsname(master), O_RDONLY | O_NOCTTY);
  if (slave < 0) return -1;
  termios modes{};
  tcgetattr(slave, &modes);
  modes.c_lflag |= ICANON;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  modes.c_cc[VEOF] = 4;
  tcsetattr(slave, TCSANOW, &modes);
  startWriter(master, text, setup);
  close(master);
  return slave;
}

std::string stdinInAChild(const std::string& text, const StdinSetup& setup, bool plain) {
  return testsupport::inAChild([&] {
    int in = -1;
    const testsupport::TempDir dir("colorraster_stdin");
    switch (setup.source) {
      case Source::File:
      case Source::Mapped:
        testsupport::writeFile(dir.file("in.ppm"), text);
        in = open(dir.file("in.ppm").c_str(), O_RDONLY);
        break;
      case Source::Pipe:
      case Source::PipeInPieces:
      case Source::PipeHeldOpen:
      case Source::PipePaused: {
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        startWriter(fds[1], text, setup);
        close(fds[1]);
        in = fds[0];
        break;
      }
      case Source::SocketPaused: {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(3);
        startWriter(fds[1], text, setup);
        close(fds[1]);
        in = fds[0];
        break;
      }
      case Source::Terminal:
        in = terminalWithWriter(text, setup);
        break;
      case Source::DevNull:
        in = open("/dev/null", O_RDONLY);
        break;
      case Source::Closed:
        break;
      case Source::ReadError:
        in = open(dir.path().c_str(), O_RDONLY);
        break;
    }
    if (in >= 0) {
      dup2(in, STDIN_FILENO);
      close(in);
    } else {
      close(STDIN_FILENO);
    }
    if (setup.source == Source::Mapped && std::freopen(dir.file("in.ppm").c_str(), "rm", stdin) == nullptr) {
      return std::string("no mapped stdin");
    }
    if (setup.source == Source::PipePaused || setup.source == Source::SocketPaused) {
      // The first part there before the first read(2), so that the wait
      // comes where the writer pauses.
      while (unreadOn(STDIN_FILENO) < static_cast<int>(std::min(setup.pauseAt, text.size()))) usleep(1000);
    }
    if (setup.pause == Pause::NonBlocking) fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    if (setup.pause == Pause::Interrupt) {
      struct sigaction action {};
      action.sa_handler = [](int) {};
      action.sa_flags = 0;  // no SA_RESTART: the read(2) under way fails with EINTR
      sigaction(SIGALRM, &action, nullptr);
    }
    static std::vector<char> storage;
    storage.assign(std::max<std::size_t>(setup.size, 1), '\0');
    if (setup.mode >= 0) std::setvbuf(stdin, setup.mode == _IONBF ? nullptr : storage.data(), setup.mode, setup.size);
    if (plain) std::cin.imbue(classicCopy());
    std::cin.exceptions(setup.exceptions);
    const std::string outcome = runStdinScript(std::string(setup.before) + "i" + setup.after, setup.markWaits);
    if (gWriter > 0) {
      kill(gWriter, SIGKILL);
      waitpid(gWriter, nullptr, 0);
    }
    return outcome;
  });
}

// Both paths in turn; the fast one must also have run to its end.
::testing::AssertionResult agreeOnStdin(const std::string& text, const StdinSetup& setup) {
  std::string fast;
  ::testing::AssertionResult same = pathsAgree([&](bool plain) {
    const std::string outcome = stdinInAChild(text, setup, plain);
    if (!plain) fast = outcome;
    return outcome;
  });
  if (std::getenv("COLORRASTER_SHOW_STDIN") != nullptr) std::cout << describe(setup) << "\n" << fast;
  if (!same) return same << "\n" << describe(setup);
  if (fast.find("the child") != std::string::npos || fast.find("image:") == std::string::npos) {
    return ::testing::AssertionFailure() << describe(setup) << ":\n" << fast;
  }
  return same;
}

std::string imageText(std::uint32_t seed, std::uint32_t width, std::uint32_t height) {
  std::mt19937 rng(seed);
  std::ostringstream text;
  randomImage(rng, width, height).write(text);
  return text.str();
}

std::size_t channelsEndingInNine(const ColorRaster& image) {
  std::size_t nines = 0;
  for (const RGBColor& p : image) {
    for (const int channel : {p.red(), p.green(), p.blue()}) nines += channel % 10 == 9 ? 1 : 0;
  }
  return nines;
}

// Where `text` is cut inside a pixel near `near`: after a value's first
// digit with the rest of the triple to come.
std::size_t insideAPixel(const std::string& text, std::size_t near) {
  std::size_t at = near;
  while (at < text.size() && !(text[at] >= '0' && text[at] <= '9' && text[at - 1] == '\n')) ++at;
  return at + 1;
}

TEST(SyncedCin, AgreesWithExtractionOnEveryKindOfInput) {
  std::mt19937 rng(97);
  std::ostringstream images;
  randomImage(rng, 120, 90).write(images);  // many refills of stdin's buffer
  const std::string first = images.str();
  // A second image whose values stand further apart than a window of the
  // portable level, which then takes the whitespace before a number.
  images << "P3\n7 3\n255\n";
  for (int i = 0; i < 63; ++i) images << i * 4 << std::string(static_cast<std::size_t>(70 + i % 3), i % 2 ? ' ' : '\n');
  const std::string text = "42 " + images.str() + " 99 tail\n" + std::string(20000, 'z');
  const StdinSetup setups[] = {
      {Source::File, -1, 0, "s", "isgg"},
      {Source::File, -1, 0, "s", "iigcs"},
      {Source::File, -1, 0, "n", "igcnk"},
      {Source::File, -1, 0, "gus", "iggugcs"},
      {Source::File, -1, 0, "t", "tgt"},
      {Source::File, -1, 0, "sf", "tgt"},
      {Source::File, -1, 0, "s", "ooiso"},
      {Source::File, _IOFBF, 300, "st", "itkgt"},
      {Source::File, _IONBF, 0, "s", "isgL"},
      {Source::File, _IOFBF, 1, "s", "isg"},
      {Source::File, _IOFBF, 100, "n", "inc"},
      {Source::File, _IOFBF, 4096, "s", "iks"},
      {Source::File, _IOFBF, std::size_t{1} << 20, "s", "isg"},
      {Source::File, _IOLBF, 100, "s", "isg"},
      {Source::Mapped, -1, 0, "s", "isgto"},
      {Source::Pipe, -1, 0, "s", "isgg"},
      {Source::Pipe, -1, 0, "s", "isrg"},
      {Source::Pipe, _IOFBF, std::size_t{1} << 20, "n", "inc"},
      {Source::PipeInPieces, -1, 0, "s", "isgg"},
      {Source::PipeInPieces, _IOFBF, 100, "gus", "igk"},
      {Source::DevNull, -1, 0, "", "g"},
      {Source::Closed, -1, 0, "", "g"},
      {Source::ReadError, -1, 0, "", "g"},
  };
  for (const StdinSetup& setup : setups) EXPECT_TRUE(agreeOnStdin(text, setup));
  // The first image reads whole from a file, where the fast path runs.
  const std::string read = stdinInAChild(first, {Source::File}, false);
  EXPECT_EQ(read.find("image: nothing 120x90"), 0u) << read;
}

// With any of std::cin's exceptions enabled, extraction alone reads: an
// image cut short inside a pixel, and one whole, end as extraction leaves
// them, with the same exception escaping or none.
TEST(SyncedCin, ExceptionMasksLeaveItToExtraction) {
  const std::string whole = imageText(21, 60, 40);
  const std::string cut = whole.substr(0, insideAPixel(whole, 5000));
  const std::ios_base::iostate masks[] = {std::ios_base::eofbit, std::ios_base::failbit, std::ios_base::badbit,
                                          std::ios_base::eofbit | std::ios_base::failbit | std::ios_base::badbit};
  for (const std::string* text : {&cut, &whole}) {
    for (const std::ios_base::iostate mask : masks) {
      StdinSetup setup{Source::File, -1, 0, "", "g"};
      setup.exceptions = mask;
      EXPECT_TRUE(agreeOnStdin(*text, setup));
      setup.source = Source::PipeInPieces;
      EXPECT_TRUE(agreeOnStdin(*text, setup));
    }
  }
}

#if defined(__GLIBC__)
// std::cin takes the reader's path through the buffer of stdin's FILE, on
// libstdc++ synced with stdio and on libc++: by extraction the image would
// be the same, only slower.
TEST(SyncedCin, ReadsInTheFilesBuffer) {
  const std::string text = imageText(22, 40, 30);
  const std::string outcome = testsupport::inAChild([&] {
    const testsupport::TempDir dir("colorraster_stdin");
    if (!stdinFromFile(dir, text)) return std::string("no input");
    using colorraster_ppm::Path;
    const unsigned long before = colorraster_ppm::pathTaken(Path::ReadInStdioBuffer);
    ColorRaster image;
    const std::string escaped = escapes([&] { image.read(std::cin); });
    const bool inPlace = colorraster_ppm::pathTaken(Path::ReadInStdioBuffer) > before;
    return escaped + ", " + (inPlace ? "in the FILE's buffer" : "another path");
  });
  EXPECT_EQ(outcome, "nothing, in the FILE's buffer");
}
#endif

#if defined(__GLIBC__)
// Where stdin's buffer is empty when the reader comes to it (another thread
// took what it held), the reader takes nothing and gives the FILE's lock
// back: extraction goes on from there.
TEST(SyncedCin, AnEmptyBufferGivesTheLockBack) {
  const std::string outcome = testsupport::inAChild([&] {
    const testsupport::TempDir dir("colorraster_stdin");
    if (!stdinFromFile(dir, "1 2 3\n4 5 6\n7 8 9\n")) return std::string("no input");
    colorraster_ppm::TripleReader triples(std::cin, colorraster_ppm::activeLevel());
    std::uint32_t r = 0, g = 0, b = 0;
    triples.extract(r, g, b);  // the first triple, by extraction
    __fpurge(stdin);
    RGBColor pixels[2];
    const RGBColor* const next = triples.scan(pixels, pixels + 2);
    return std::string(next == pixels ? "nothing taken" : "taken") + ", " + (lockIsFree() ? "lock free" : "lock held");
  });
  EXPECT_EQ(outcome, "nothing taken, lock free");
}
#endif

// Every buffer size around the reader's limits and a refill's, in every
// mode, on a file and a pipe.
const std::size_t kBufferSizes[] = {1, 2, 5, 6, 7, 11, 12, 13, 63, 64, 65, 127, 128, 255, 256, 257, 1000, 4096};
TEST(SyncedCin, EveryBufferSizeAndMode) {
  const std::string text = "7 " + imageText(5, 30, 20) + " 8 tail";
  for (const int mode : {_IOFBF, _IOLBF}) {
    for (const std::size_t size : kBufferSizes) {
      for (const Source source : {Source::File, Source::Pipe}) {
        EXPECT_TRUE(agreeOnStdin(text, {source, mode, size, "s", "isgotL"}));
      }
    }
  }
  EXPECT_TRUE(agreeOnStdin(text, {Source::PipeInPieces, _IONBF, 0, "s", "isgL"}));
}

// Images cut short inside a pixel, the end of the text in the FILE's
// buffer (a refill then finds the end of the file), or just past it, and
// ending in a value, whitespace or something no number has.
TEST(SyncedCin, ImagesCutShortAtAndAroundARefill) {
  const std::string whole = imageText(97, 120, 90).substr(0, 5000);
  for (const std::size_t length : {std::size_t{4000}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                   std::size_t{4100}, std::size_t{4160}}) {
    for (const char* ending : {"", " ", "\n", " #", "-"}) {
      const std::string cut = whole.substr(0, length) + ending;
      for (const StdinSetup& setup :
           {StdinSetup{Source::File, -1, 0, "", "gtgo"}, StdinSetup{Source::PipeInPieces, -1, 0, "", "gg"}}) {
        EXPECT_TRUE(agreeOnStdin(cut, setup)) << length << " characters and \"" << ending << "\"";
      }
    }
  }
}

// An unusual value where the FILE's buffer ends, the end falling on every
// character of it and around it: what the reader follows across the refill
// (digits and whitespace) it takes as extraction does, and everything else
// it leaves to extraction.
TEST(SyncedCin, UnusualValuesAcrossARefill) {
  const std::string image = imageText(18, 30, 20);
  const char* const values[] = {"0001",       "00000000000000000000007",
                                "4294967296", "256",
                                "999",        "12#",
                                "12-3",       "+5",
                                "+ 5",        "-5",
                                "1,2",        "#c\n",
                                "7\t\v\f\r 8"};
  for (const char* value : values) {
    for (std::size_t before = 0; before <= 12; ++before) {
      // The first value that starts at least `before` characters ahead of
      // the end of the first 4096.
      std::size_t at = 4096 - before;
      while (image[at - 1] != '\n') ++at;
      const std::size_t end = image.find('\n', at);
      const std::string text = image.substr(0, at) + value + image.substr(end) + "tail";
      EXPECT_TRUE(agreeOnStdin(text, {Source::File, -1, 0, "", "kgt"})) << "\"" << value << "\" at " << at;
    }
  }
  // The image's last value ending on every character around the end of the
  // first buffer, text right after it: sungetc() then gives back the last
  // character the reader took, however it took it.
  std::string small = imageText(19, 12, 10);
  small.pop_back();
  for (std::size_t end = 4090; end <= 4100; ++end) {
    const std::string text = "7" + std::string(end - small.size() - 1, ' ') + small + "tail";
    EXPECT_TRUE(agreeOnStdin(text, {Source::File, -1, 0, "s", "kgt"})) << "the image ends at " << end;
  }
}

// Waits inside a pixel that end in an error of the descriptor: a signal
// without SA_RESTART (EINTR) on a pipe and a socket, a non-blocking pipe
// (EAGAIN). Extraction then fails the image; the FILE's error flag stays,
// and what follows reads as it reads after extraction.
TEST(SyncedCin, WaitsThatFailInsideAPixel) {
  const std::string text = imageText(11, 100, 60) + "tail\n";
  for (const std::size_t near : {std::size_t{4096 + 1000}, std::size_t{8192 - 3}, std::size_t{12000}}) {
    const std::size_t pause = insideAPixel(text, near);
    StdinSetup pipe{Source::PipePaused, -1, 0, "", "LRgeg"};
    pipe.pauseAt = pause;
    pipe.pause = Pause::Interrupt;
    EXPECT_TRUE(agreeOnStdin(text, pipe)) << "cut at " << pause;
    StdinSetup socket = pipe;
    socket.source = Source::SocketPaused;
    EXPECT_TRUE(agreeOnStdin(text, socket)) << "cut at " << pause;
    StdinSetup nonblocking{Source::PipePaused, -1, 0, "", "Lgg"};  // EAGAIN, then again
    nonblocking.pauseAt = pause;
    nonblocking.pause = Pause::NonBlocking;
    EXPECT_TRUE(agreeOnStdin(text, nonblocking)) << "cut at " << pause;
  }
}

// A thread cancelled while std::cin waits inside a pixel: nothing of the cut
// pixel is read twice afterwards, and std::cin is bad as extraction's
// handler leaves it.
TEST(SyncedCin, ThreadCancelledWhileWaitingInsideAPixel) {
#if defined(_LIBCPP_VERSION)
  GTEST_SKIP() << "thread cancellation under libc++ and glibc (LLVM's unwinder)";
#endif
  const std::string text = imageText(12, 100, 60) + "tail\n";
  for (const std::size_t near : {std::size_t{5000}, std::size_t{8190}}) {
    // 'x' reads in a thread that is cancelled; the script's 'i' reads what
    // follows once the writer goes on.
    StdinSetup setup{Source::PipePaused, -1, 0, "xLRg", "gggg"};
    setup.pauseAt = insideAPixel(text, near);
    std::string fast;
    EXPECT_TRUE(pathsAgree([&](bool plain) {
      const std::string outcome = stdinInAChild(text, setup, plain);
      if (!plain) fast = outcome;
      return outcome;
    })) << "cut at "
        << setup.pauseAt;
    EXPECT_EQ(fast.find("read cancelled | cin bad , feof 0, ferror 0\nlock free"), 0u) << fast;
  }
}

// An end of file typed on a terminal (canonical mode: a line a read(2),
// here of about 150 characters), inside an image and between two:
// extraction stops there, and reads the next line after it.
TEST(SyncedCin, EndOfFileTypedOnATerminal) {
  std::string image = imageText(13, 40, 30);
  std::size_t lines = 0;  // the header's three, then one a value
  std::size_t cut = 0;
  for (std::size_t at = 0; at < image.size(); ++at) {
    if (image[at] != '\n') continue;
    if (++lines % 40 != 0) {
      image[at] = ' ';
    } else if (cut == 0 && at > 2000 && (lines - 3) % 3 != 0) {
      cut = at + 1;  // a line that ends inside a triple
    }
  }
  const std::string inside = image.substr(0, cut) + "\x04" + image.substr(cut) + "tail\n";
  const std::string between = image + "\n\x04" + image + "tail\n";
  for (const std::string* text : {&inside, &between}) {
    for (const int mode : {-1, _IOFBF}) {
      EXPECT_TRUE(agreeOnStdin(*text, {Source::Terminal, mode, 4096, "", "egeigg"}));
    }
  }
}

// Where the image ends before the text does, on a pipe its writer holds
// open: the reader takes nothing after the last pixel's value, and stops at
// a triple that extraction rejects, without waiting for more.
TEST(SyncedCin, NoReadAfterTheLastPixelOrARejectedTriple) {
  const std::string whole = imageText(14, 30, 20);
  const char* const stops[] = {"300 1 2\n4", "1 2 -3\n4", "1 2 #\n4", "1 +2 3 #", "1 2 3000\n4"};
  const std::string body = whole.substr(whole.find("255\n") + 4);
  for (const char* const stop : stops) {
    const std::string text = "P3\n30 21\n255\n" + body + stop;
    EXPECT_TRUE(agreeOnStdin(text, {Source::PipeHeldOpen, -1, 0, "", "L"})) << stop;
    StdinSetup marked{Source::PipeHeldOpen};
    marked.markWaits = true;
    const std::string outcome = stdinInAChild(text, marked, false);
    EXPECT_EQ(outcome.find("(waited)"), std::string::npos) << stop << ": " << outcome;
  }
  const std::string text = whole + "tail";
  StdinSetup marked{Source::PipeHeldOpen, -1, 0, "", "L"};
  marked.markWaits = true;
  const std::string outcome = stdinInAChild(text, marked, false);
  EXPECT_EQ(outcome.find("image: nothing 30x20"), 0u) << outcome;
  EXPECT_EQ(outcome.find("(waited)"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("lock free"), std::string::npos) << outcome;
}

// What ungetc() pushed back into glibc's own push-back area is the start of
// the image: the reader takes it as getc() does, then the main buffer.
TEST(SyncedCin, ReadsThroughThePushBackArea) {
  const std::string image = imageText(15, 60, 40);
  for (const std::size_t pushed : {std::size_t{20}, std::size_t{200}, std::size_t{2000}}) {
    gPushBack = image.substr(0, pushed);
    const std::string text = "X" + image.substr(pushed) + "tail";
    EXPECT_TRUE(agreeOnStdin(text, {Source::File, -1, 0, "gB", "gtL"})) << pushed;
    const std::string outcome = stdinInAChild(text, {Source::File, -1, 0, "gB", ""}, false);
    EXPECT_NE(outcome.find("image: nothing 60x40"), std::string::npos) << outcome;
  }
}

#if defined(__GLIBCXX__) && defined(__linux__)
// A buffer derived from libstdc++'s synced one, which reads its characters
// its own way: only extraction sees what it makes of them.
TEST(SyncedCin, DerivedBufferTakesThePlainPath) {
  struct Shifted : __gnu_cxx::stdio_sync_filebuf<char> {
    using stdio_sync_filebuf::stdio_sync_filebuf;
    static int_type shift(int_type c) { return c == '9' ? '8' : c; }
    int_type uflow() override { return shift(stdio_sync_filebuf::uflow()); }
    int_type underflow() override { return shift(stdio_sync_filebuf::underflow()); }
  };
  const std::string text = imageText(16, 60, 40);
  for (const bool plain : {false, true}) {
    const std::string outcome = testsupport::inAChild([&] {
      const testsupport::TempDir dir("colorraster_stdin");
      testsupport::writeFile(dir.file("in.ppm"), text);
      if (std::freopen(dir.file("in.ppm").c_str(), "r", stdin) == nullptr) return std::string("no stdin");
      Shifted buffer(stdin);
      std::cin.rdbuf(&buffer);
      if (plain) std::cin.imbue(classicCopy());
      ColorRaster image;
      const std::string escaped = escapes([&] { image.read(std::cin); });
      return escaped + ", channels ending in 9: " + std::to_string(channelsEndingInNine(image));
    });
    EXPECT_EQ(outcome, "nothing, channels ending in 9: 0") << (plain ? "plain" : "fast");
  }
}
#endif

#if defined(_LIBCPP_VERSION)
// libc++'s std::cin converts each character through its buffer's codecvt:
// one that converts makes the reader leave the FILE to it.
TEST(SyncedCin, ConvertingBufferTakesThePlainPath) {
  struct NineToEight : std::codecvt<char, char, std::mbstate_t> {
    bool do_always_noconv() const noexcept override { return false; }
    result do_in(state_type&, const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
                 char*& toNext) const override {
      for (; from != fromEnd && to != toEnd; ++from, ++to) *to = *from == '9' ? '8' : *from;
      fromNext = from;
      toNext = to;
      return ok;
    }
  };
  const std::string text = imageText(17, 60, 40);
  for (const bool plain : {false, true}) {
    const std::string outcome = testsupport::inAChild([&] {
      const testsupport::TempDir dir("colorraster_stdin");
      testsupport::writeFile(dir.file("in.ppm"), text);
      if (std::freopen(dir.file("in.ppm").c_str(), "r", stdin) == nullptr) return std::string("no stdin");
      if (plain) std::cin.imbue(classicCopy());
      std::cin.rdbuf()->pubimbue(std::locale(std::locale::classic(), new NineToEight));
      ColorRaster image;
      const std::string escaped = escapes([&] { image.read(std::cin); });
      return escaped + ", channels ending in 9: " + std::to_string(channelsEndingInNine(image));
    });
    EXPECT_EQ(outcome, "nothing, channels ending in 9: 0") << (plain ? "plain" : "fast");
  }
}
#endif

#if defined(__GLIBC__)  // the FILE's read pointer
// A pause that the compiler keeps.
void pauseBriefly() {
  static std::atomic<int> sink{0};
  sink.fetch_add(1, std::memory_order_relaxed);
}

// A second thread uses stdin while std::cin reads an image from it: it takes
// the FILE's lock when it is free, reads the next character and pushes it
// back, and checks that nobody moves the FILE while it holds the lock. What
// it does changes nothing, so the image, and the character after it, are
// exact. (How often it gets in during the read depends on the scheduler:
// the reader lets the lock go after each buffer, but only for moments.)
TEST(SyncedCin, SharesStdinWithAnotherThread) {
  std::mt19937 rng(98);
  const ColorRaster image = randomImage(rng, 400, 300);
  std::ostringstream text;
  image.write(text);
  text << "tail";
  for (const bool plain : {false, true}) {
    const std::string outcome = testsupport::inAChild([&] {
      const testsupport::TempDir dir("colorraster_stdin");
      if (!stdinFromFile(dir, text.str())) return std::string("no input");
      if (plain) std::cin.imbue(classicCopy());
      std::atomic<bool> reading{true};
      std::atomic<long> visits{0};
      std::atomic<bool> moved{false};
      std::thread other([&] {
        while (reading.load()) {
          // Trying without waiting: a waiter on the lock may lose every
          // race for it to the reader, which takes it again at once.
          if (ftrylockfile(stdin) != 0) continue;
          const int c = getc_unlocked(stdin);
          if (c != EOF) ungetc(c, stdin);
          const char* const at = stdin->_IO_read_ptr;
          // While this thread holds the lock, nobody else moves the FILE.
          for (int spin = 0; spin < 100; ++spin) pauseBriefly();
          if (stdin->_IO_read_ptr != at) moved = true;
          funlockfile(stdin);
          visits.fetch_add(1);
          for (int spin = 0; spin < 2000; ++spin) pauseBriefly();  // the reader's turn
        }
      });
      // Started before the read, the other thread has taken the lock at
      // least once before it.
      while (visits.load() == 0) std::this_thread::yield();
      ColorRaster read;
      const std::string escaped = escapes([&] { read.read(std::cin); });
      reading = false;
      other.join();
      std::ostringstream out;
      out << escaped << ", " << (testsupport::sameImage(read, image) ? "the image" : "another image") << ", then "
          << char(std::getc(stdin)) << (moved ? ", moved under the lock" : "");
      return out.str();
    });
    EXPECT_EQ(outcome, "nothing, the image, then t") << (plain ? "plain" : "fast");
  }
}
#endif
#endif

}  // namespace
