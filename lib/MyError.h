// SPDX-License-Identifier: MIT
// MyError: the one exception family of the library. Every failure the library
// detects is thrown as a MyError (or a class derived from it) carrying a message.
#ifndef COLORRASTER_MYERROR_H
#define COLORRASTER_MYERROR_H

#include <string>
#include <utility>

#include "ColorRasterExport.h"

// Exported with the library, so that a MyError thrown inside a shared
// library is the one its users catch.
class COLORRASTER_API MyError {
 public:
  explicit MyError(std::string message) : _message(std::move(message)) {}

  const std::string& msg() const { return _message; }

 private:
  std::string _message;
};

#endif
