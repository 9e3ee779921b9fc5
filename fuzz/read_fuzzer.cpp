// Fuzz target for the P3 reader: any input either fails with a MyError or
// gives an image that the writer and the reader carry through unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <locale>
#include <sstream>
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

Outcome readFrom(const std::string& text, const std::locale& locale) {
  std::istringstream is(text);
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
  Outcome classic = readFrom(text, std::locale::classic());
  const Outcome viaFacets = readFrom(text, std::locale(std::locale::classic(), new std::numpunct<char>()));
  if (classic.error != viaFacets.error || classic.readError != viaFacets.readError ||
      classic.state != viaFacets.state || classic.rest != viaFacets.rest ||
      !samePixels(classic.image, viaFacets.image)) {
    std::abort();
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
