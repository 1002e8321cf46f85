#pragma once
// Root of the stack's exceptions: a message, where it was raised, and a kind name.
#include <exception>
#include <iosfwd>

#include "rutil/Data.h"

namespace resip {

class BaseException : public std::exception {
 public:
  BaseException(const Data& msg, const Data& file, int line)
      : mMessage(msg), mFileName(file), mLine(line) {}
  ~BaseException() noexcept override = default;

  // The kind, e.g. "TransportException"; each derived kind names itself.
  virtual const char* name() const noexcept { return "BaseException"; }
  const char* what() const noexcept override { return mMessage.c_str(); }

  const Data& getMessage() const noexcept { return mMessage; }
  const Data& getFile() const noexcept { return mFileName; }
  int getLine() const noexcept { return mLine; }

  // Writes "<name> <message> @ <file>:<line>"; derived kinds may add their own fields.
  virtual std::ostream& encode(std::ostream& os) const;

 protected:
  Data mMessage;
  Data mFileName;
  int mLine;
};

std::ostream& operator<<(std::ostream& os, const BaseException& e);

}  // namespace resip
