// SPDX-License-Identifier: MIT
// Fuzz target for the P3 reader and writer: any input either fails with a
// MyError or gives an image that the writer and the reader carry through
// unchanged; at every level of the kernels the fast path reads it exactly as
// the plain one, from a string stream and from a buffer that hands it out a
// few characters at a time, and writes the image exactly as insertion does,
// to a string stream and to a buffer that refuses more after a limit.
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
#include <vector>

#include "ColorRaster.h"
#include "common.h"
#include "levels.h"
#include "ppm/Levels.h"
#include "streams.h"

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

// `chunk` 0 reads from a string stream, any other through a ScriptedInput
// that hands out `chunk` characters at a time.
Outcome readFrom(const std::string& text, const std::locale& locale, std::size_t chunk) {
  std::istringstream whole(text);
  testsupport::ScriptedInput chunked(text, chunk);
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

bool sameOutcome(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.readError == b.readError && a.state == b.state && a.rest == b.rest &&
         samePixels(a.image, b.image);
}

// The text and the state of a write to a string stream (`limit` none) or to
// a put area of `chunk` characters that refuses more after `limit`.
std::string writeTo(const ColorRaster& image, const std::locale& locale, std::size_t chunk, std::size_t limit) {
  testsupport::ScriptedSink sink(chunk, limit, testsupport::AtLimit::Ends);
  std::ostringstream whole;
  std::ostream os(limit == testsupport::kNoLimit ? static_cast<std::streambuf*>(whole.rdbuf()) : &sink);
  os.imbue(locale);
  image.write(os);
  return testsupport::stateName(os.rdstate()) + (limit == testsupport::kNoLimit ? whole.str() : sink.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (declaresHugeImage(text)) return 0;
  static const std::vector<const colorraster_ppm::Level*> levels = testsupport::supportedLevels();

  // A stream in its default state and one whose locale is an unnamed copy of
  // the classic one (the plain path) must read every input alike.
  const std::locale facets = testsupport::classicCopy();
  const std::size_t chunk = 1 + (size == 0 ? 0 : data[size - 1] % 13);
  const Outcome plainWhole = readFrom(text, facets, 0);
  const Outcome plainChunked = readFrom(text, facets, chunk);
  for (const colorraster_ppm::Level* level : levels) {
    colorraster_ppm::useLevel(*level);
    if (!sameOutcome(readFrom(text, std::locale::classic(), 0), plainWhole)) std::abort();
    if (!sameOutcome(readFrom(text, std::locale::classic(), chunk), plainChunked)) std::abort();
  }
  if (!plainWhole.error.empty()) return 0;
  const ColorRaster& image = plainWhole.image;
  if (image.size() != std::size_t{image.width()} * image.height()) std::abort();

  // The writer as insertion, whole and cut off at a limit the input chooses.
  const std::size_t limit = size < 2 ? 0 : (std::size_t{data[0]} << 8 | data[1]) % (12 * image.size() + 24);
  const std::string plainText = writeTo(image, facets, chunk, testsupport::kNoLimit);
  const std::string plainCut = writeTo(image, facets, chunk, limit);
  for (const colorraster_ppm::Level* level : levels) {
    colorraster_ppm::useLevel(*level);
    if (writeTo(image, std::locale::classic(), chunk, testsupport::kNoLimit) != plainText) {
      std::abort();
    }
    if (writeTo(image, std::locale::classic(), chunk, limit) != plainCut) std::abort();
  }

  // Whatever was read, the writer and the reader carry through unchanged.
  std::stringstream written;
  image.write(written);
  const ColorRaster back(written);
  if (!samePixels(back, image)) std::abort();
  return 0;
}
