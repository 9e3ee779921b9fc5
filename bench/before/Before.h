// SPDX-License-Identifier: MIT
// The library as it was at an earlier commit (COLORRASTER_BEFORE_COMMIT,
// bench/CMakeLists.txt), built into the benchmark from git with its classes
// and internal namespace renamed: the rows "before". Where the source is no
// git checkout holding that commit, available() is false and the rows are
// left out.
#ifndef COLORRASTER_BENCH_BEFORE_H
#define COLORRASTER_BENCH_BEFORE_H

#include <iosfwd>
#include <memory>

namespace before {

bool available();
// The commit it is taken from.
const char* commit();

// An image of that library.
class Image {
 public:
  Image();
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Its ColorRaster::read() and write().
  void read(std::istream& in);
  void write(std::ostream& out) const;
  const void* pixels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `ColorRaster image(in);` of that library: a new image each read.
void readNew(std::istream& in);

// Makes that library use the level of this name, or its best one where it
// has no such level (it had no AVX-512 level); returns the level it uses.
const char* useLevel(const char* name);

}  // namespace before

#endif
