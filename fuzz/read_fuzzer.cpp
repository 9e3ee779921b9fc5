// SPDX-License-Identifier: MIT
// Fuzz target for the P3 reader: any input either fails with a MyError or
// gives an image that the writer and the reader carry through unchanged, and
// the fast path reads it exactly as the plain one, from a string stream and
// from a buffer that hands it out a few characters at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>

#include "ColorRaster.h"

namespace {

// Declared sizes near the limit cost a gigabyte of black pixels before the
// reader finds the data missing; the fuzzer learns nothing from them.
bool declaresHugeImage(const std::string& text) {
  std::istringstream is(text);
  std::string magic;
  std::int32_t width = 0;
  std::int32_t height = 0;
  is >> std::setw(3) >> magic >> eatWsAndComments >> width >> eatWsAndComments >> height;
  return std::int64_t{width} * height > (std::int64_t{1} << 20);
}

// The outcome of one read: the error, or the image, and the stream afterwards.
struct Outcome {
  std::string error;
  bool readError = false;
  ColorRaster image;
  std::ios_base::iostate state = std::ios_base::goodbit;
  std::string rest;
};

// Hands out its text `chunk` characters per refill.
class ChunkedBuffer : public std::streambuf {
 public:
  ChunkedBuffer(const std::string& text, std::size_t chunk) : text_(text), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    if (next_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min(chunk_, text_.size() - next_);
    area_.assign(text_, next_, n);
    next_ += n;
    setg(&area_[0], &area_[0], &area_[0] + n);
    return traits_type::to_int_type(area_[0]);
  }

 private:
  const std::string& text_;
  std::size_t chunk_;
  std::size_t next_ = 0;
  std::string area_;
};

// `chunk` 0 reads from a string stream, any other through a ChunkedBuffer.
Outcome readFrom(const std::string& text, const std::locale& locale, std::size_t chunk) {
  std::istringstream whole(text);
  ChunkedBuffer chunked(text, chunk);
  std::istream is(chunk == 0 ? static_cast<std::streambuf*>(whole.rdbuf()) : &chunked);
  is.imbue(locale);
  Outcome outcome;
  try {
    outcome.image.read(is);
  } catch (const ColorRaster::ReadError& e) {
    outcome.error = e.msg();
    outcome.readError = true;
  } catch (const MyError& e) {
    outcome.error = e.msg();
  }
  outcome.state = is.rdstate();
  outcome.rest.assign(std::istreambuf_iterator<char>(is.rdbuf()), std::istreambuf_iterator<char>());
  return outcome;
}

bool samePixels(const ColorRaster& a, const ColorRaster& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (declaresHugeImage(text)) return 0;

  // A stream in its default state and one whose locale is an unnamed copy of
  // the classic one must read every input alike.
  const std::locale facets(std::locale::classic(), new std::numpunct<char>());
  const std::size_t chunk = 1 + (size == 0 ? 0 : data[size - 1] % 13);
  Outcome classic = readFrom(text, std::locale::classic(), 0);
  for (const std::size_t c : {std::size_t{0}, chunk}) {
    const Outcome viaFacets = readFrom(text, facets, c);
    const Outcome chunked = c == 0 ? Outcome() : readFrom(text, std::locale::classic(), c);
    const Outcome& fast = c == 0 ? classic : chunked;
    if (fast.error != viaFacets.error || fast.readError != viaFacets.readError || fast.state != viaFacets.state ||
        fast.rest != viaFacets.rest || !samePixels(fast.image, viaFacets.image)) {
      std::abort();
    }
  }
  if (!classic.error.empty()) return 0;
  ColorRaster& image = classic.image;
  if (image.size() != std::size_t{image.width()} * image.height()) std::abort();

  // Whatever was read, the writer and the reader carry through unchanged.
  std::stringstream written;
  image.write(written);
  const ColorRaster back(written);
  if (!samePixels(back, image)) std::abort();
  return 0;
}
