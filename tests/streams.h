// SPDX-License-Identifier: MIT
// The tests' stream buffers: scripted input and output, a device that fills,
// a fixed area, a sink that takes part of each call, a tie that counts its
// flushes. They need no test framework, so that the fuzz targets and
// benchmarks use them too.
#ifndef COLORRASTER_TESTS_STREAMS_H
#define COLORRASTER_TESTS_STREAMS_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace testsupport {

// What the test buffers throw: not a std::exception, so that nothing can
// mistake it for one of the library's or the stream's own.
struct BufferError {};

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

enum class AtLimit { Ends, Throws };

inline std::string stateName(std::ios_base::iostate s) {
  if (s == std::ios_base::goodbit) return "good";
  std::string name;
  if (s & std::ios_base::eofbit) name += "eof ";
  if (s & std::ios_base::failbit) name += "fail ";
  if (s & std::ios_base::badbit) name += "bad ";
  return name;
}

// Hands out `text` `chunk` characters per refill, or with `chunk` 0 without
// any get area, one character per uflow(). After `limit` characters the
// input ends, or the buffer throws. `onRefill` hears of every refill with
// the number of characters handed out so far.
class ScriptedInput : public std::streambuf {
 public:
  ScriptedInput(std::string text, std::size_t chunk, std::size_t limit = kNoLimit, AtLimit atLimit = AtLimit::Ends)
      : text_(std::move(text)), chunk_(chunk), limit_(std::min(limit, text_.size())), atLimit_(atLimit) {}

  std::function<void(std::size_t)> onRefill;

  // What is still to come, read without going through a stream.
  std::string unread() {
    std::string rest;
    try {
      for (int_type c = sbumpc(); c != traits_type::eof(); c = sbumpc()) rest += traits_type::to_char_type(c);
    } catch (const BufferError&) {
      rest += "<throws>";
    }
    return rest;
  }

 protected:
  int_type underflow() override {
    if (onRefill) onRefill(next_);
    if (next_ >= limit_) return atEnd();
    if (chunk_ == 0) return traits_type::to_int_type(text_[next_]);
    const std::size_t n = std::min(chunk_, limit_ - next_);
    area_.assign(text_.begin() + static_cast<std::ptrdiff_t>(next_),
                 text_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    setg(&area_[0], &area_[0], &area_[0] + n);
    return traits_type::to_int_type(area_[0]);
  }

  int_type uflow() override {
    if (chunk_ != 0) return std::streambuf::uflow();
    const int_type c = underflow();
    if (c != traits_type::eof()) ++next_;
    return c;
  }

 private:
  int_type atEnd() {
    if (atLimit_ == AtLimit::Throws && limit_ < text_.size()) throw BufferError();
    return traits_type::eof();
  }

  std::string text_;
  std::size_t chunk_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::size_t next_ = 0;
  std::string area_;
};

// Hands out `first`, reports the end of the input once, then hands out
// `second`, as a terminal does after Ctrl-D.
class EndsOnce : public std::streambuf {
 public:
  EndsOnce(std::string first, std::string second) : first_(std::move(first)), second_(std::move(second)) {}

 protected:
  int_type underflow() override {
    if (stage_ == 0) {
      stage_ = 1;
      return give(first_);
    }
    if (stage_ == 1) {
      stage_ = 2;
      return traits_type::eof();
    }
    if (stage_ == 2) {
      stage_ = 3;
      return give(second_);
    }
    return traits_type::eof();
  }

 private:
  int_type give(std::string& text) {
    if (text.empty()) return traits_type::eof();
    setg(&text[0], &text[0], &text[0] + text.size());
    return traits_type::to_int_type(text[0]);
  }
  std::string first_;
  std::string second_;
  int stage_ = 0;
};

// Hands out its text one character per underflow, so that every number
// straddles buffer refills.
class OneCharAtATime : public std::streambuf {
 public:
  explicit OneCharAtATime(std::string text) : text_(std::move(text)) {}
  void rewind() { next_ = 0; }

 protected:
  int_type underflow() override {
    if (next_ == text_.size()) return traits_type::eof();
    current_ = text_[next_++];
    setg(&current_, &current_, &current_ + 1);
    return traits_type::to_int_type(current_);
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
  char current_ = 0;
};

// Counts the flushes of a tied stream; once `armed`, its sync fails or
// throws.
class TieSink : public std::streambuf {
 public:
  enum class Mode { Fails, Throws };
  explicit TieSink(Mode mode) : mode_(mode) {}
  bool armed = false;
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    if (!armed) return 0;
    if (mode_ == Mode::Throws) throw BufferError();
    return -1;
  }

 private:
  Mode mode_;
};

// Keeps what it is given in a put area of `chunk` characters, or with
// `chunk` 0 without one, one character per overflow(). After `limit`
// characters it refuses more, or throws.
class ScriptedSink : public std::streambuf {
 public:
  ScriptedSink(std::size_t chunk, std::size_t limit, AtLimit atLimit)
      : chunk_(chunk), limit_(limit), atLimit_(atLimit), area_(std::max<std::size_t>(chunk, 1)) {
    resetArea();
  }

  std::string text() const { return taken_ + std::string(pbase(), pptr()); }

 protected:
  int_type overflow(int_type c) override {
    taken_.append(pbase(), pptr());
    resetArea();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken_.size() >= limit_) {
      if (atLimit_ == AtLimit::Throws) throw BufferError();
      return traits_type::eof();
    }
    taken_ += traits_type::to_char_type(c);
    resetArea();
    return c;
  }

 private:
  void resetArea() {
    const std::size_t room = limit_ > taken_.size() ? limit_ - taken_.size() : 0;
    const std::size_t n = std::min(chunk_, room);
    setp(area_.data(), area_.data() + n);
  }

  std::size_t chunk_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::vector<char> area_;
  std::string taken_;
};

// A put area of `size` characters and nothing beyond, as std::ostrstream
// on an array: overflow() refuses. Guard bytes follow the area and end the
// array, so that a write past the area shows in text() and, under
// AddressSanitizer, as an overflow.
class FixedArea : public std::streambuf {
 public:
  explicit FixedArea(std::size_t size) : storage_(size + kGuard, kGuardByte) {
    setp(storage_.data(), storage_.data() + size);
  }
  std::string text() const {
    const char* const guard = storage_.data() + (storage_.size() - kGuard);
    const bool guarded = std::all_of(guard, guard + kGuard, [](char c) { return c == kGuardByte; });
    return std::string(pbase(), pptr()) + (guarded ? "" : "|a guard byte overwritten");
  }

 private:
  static constexpr std::size_t kGuard = 16;
  static constexpr char kGuardByte = '\x5a';
  std::vector<char> storage_;
};

// As a file buffer on a device that takes `capacity` characters: a put area
// of `chunk` characters, passed on when full and at sync(), which fail once
// the device is full.
class DeviceSink : public std::streambuf {
 public:
  DeviceSink(std::size_t chunk, std::size_t capacity) : area_(chunk), capacity_(capacity) {
    setp(area_.data(), area_.data() + area_.size());
  }
  std::string text() const { return device_ + "|" + std::string(pbase(), pptr()); }

 protected:
  int_type overflow(int_type c) override {
    if (!passOn()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return passOn() ? 0 : -1; }

 private:
  bool passOn() {
    const std::string pending(pbase(), pptr());
    setp(area_.data(), area_.data() + area_.size());
    const std::size_t fits = std::min(pending.size(), capacity_ - std::min(capacity_, device_.size()));
    device_ += pending.substr(0, fits);
    return fits == pending.size();
  }

  std::vector<char> area_;
  std::size_t capacity_;
  std::string device_;
};

// Without a put area, passing on at most `perCall` characters per call and
// saying how many it took, as a buffer making one write(2) per call on a pipe
// that takes a part. After `limit` characters it takes nothing, or throws.
class PartialSink : public std::streambuf {
 public:
  PartialSink(std::size_t perCall, std::size_t limit, AtLimit atLimit)
      : perCall_(perCall), limit_(limit), atLimit_(atLimit) {}
  std::string text() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::size_t k = std::min(static_cast<std::size_t>(n), perCall_);
    if (taken_.size() + k > limit_) {
      k = limit_ - std::min(limit_, taken_.size());
      if (k == 0 && atLimit_ == AtLimit::Throws) throw BufferError();
    }
    taken_.append(s, k);
    return static_cast<std::streamsize>(k);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t perCall_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::string taken_;
};

// Takes every character through overflow(); hears of each, and from `syncFailsAt`
// characters on its sync() fails or throws.
class WatchedSink : public std::streambuf {
 public:
  enum class Sync { Fails, Throws };
  WatchedSink(std::size_t syncFailsAt, Sync mode) : syncFailsAt_(syncFailsAt), mode_(mode) {}
  std::function<void(std::size_t)> onPut;
  std::string text() const { return taken_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    taken_ += traits_type::to_char_type(c);
    if (onPut) onPut(taken_.size());
    return c;
  }
  int sync() override {
    if (taken_.size() < syncFailsAt_) return 0;
    if (mode_ == Sync::Throws) throw BufferError();
    return -1;
  }

 private:
  std::size_t syncFailsAt_;
  Sync mode_;
  std::string taken_;
};

#if !defined(_WIN32)
// Reads from a pipe with read(2), a cancellation point.
class PipeInput : public std::streambuf {
 public:
  explicit PipeInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    const ssize_t n = ::read(fd_, area_, sizeof area_);
    if (n <= 0) return traits_type::eof();
    setg(area_, area_, area_ + n);
    return traits_type::to_int_type(area_[0]);
  }

 private:
  int fd_;
  char area_[64];
};

// Writes to a pipe with write(2), a cancellation point, through a put area
// of 64 characters, or without one, a write(2) a call.
class PipeOutput : public std::streambuf {
 public:
  explicit PipeOutput(int fd, bool putArea = true) : fd_(fd), putArea_(putArea) { reset(); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (putArea_) return std::streambuf::xsputn(s, n);
    const ssize_t written = ::write(fd_, s, static_cast<std::size_t>(n));
    return written < 0 ? 0 : static_cast<std::streamsize>(written);
  }

  int_type overflow(int_type c) override {
    if (!passOn()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (!putArea_) return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    sputc(ch);
    return c;
  }
  int sync() override { return passOn() ? 0 : -1; }

 private:
  bool passOn() {
    for (const char* p = pbase(); p != pptr();) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
      if (n <= 0) return false;
      p += n;
    }
    reset();
    return true;
  }
  void reset() {
    if (putArea_) setp(area_, area_ + sizeof area_);
  }

  int fd_;
  bool putArea_;
  char area_[64];
};
#endif

}  // namespace testsupport

#endif
