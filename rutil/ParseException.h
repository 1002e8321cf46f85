#pragma once
// Raised when text cannot be parsed; carries the context (e.g. "Uri", a header name) too.
#include "rutil/BaseException.h"

namespace resip {

class ParseException : public BaseException {
 public:
  ParseException(const Data& msg, const Data& context, const Data& file, int line)
      : BaseException(msg, file, line), mContext(context) {}

  const char* name() const noexcept override { return "ParseException"; }
  const Data& getContext() const noexcept { return mContext; }

  std::ostream& encode(std::ostream& os) const override;

 private:
  Data mContext;
};

}  // namespace resip
