#pragma once
// Incremental parser of one connection's byte stream into MSRP messages. Parse consumes
// what it can; the caller presents the unconsumed bytes again with the next ones.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "msrp/IncomingData.h"
#include "msrp/MsrpUtils.h"

namespace resip {
class ParseBuffer;
}

namespace msrp {

class MsrpParser : public MsrpUtils {
 public:
  enum State { START_LINE = 1, HEADERS = 2, CONTENT = 3, END_LINE = 4, COMPLETE = 5 };
  // A peer may not make one message hold more header lines than this.
  static constexpr int MAX_HEADER_LINES = 64;

  MsrpParser() = default;
  virtual ~MsrpParser() = default;
  MsrpParser(const MsrpParser&) = delete;
  MsrpParser& operator=(const MsrpParser&) = delete;

  // Bytes consumed from the front of data (possibly 0).
  int Parse(const char* data, int length);
  // The completed message; null unless the state is COMPLETE.
  std::unique_ptr<IncomingData> GetParsedMessage();
  static int GetMethodEnum(const std::string& method);

  // Largest body one message may carry; a longer one fails the stream. Any thread may set it.
  void SetMaxContentLength(int64_t length) { mMaxContentLength.store(length); }
  int64_t GetMaxContentLength() const { return mMaxContentLength.load(); }

  int GetState() const { return mState; }
  // Back to the start of a new stream: nothing kept, no failure.
  void Reset();
  // Set once the stream broke a bound; nothing more is parsed and the connection must end.
  bool IsFailed() const { return mFailed; }

 private:
  void ParseStartLine(resip::ParseBuffer& pb);
  void ParseHeaders(resip::ParseBuffer& pb);
  void ParseContent(resip::ParseBuffer& pb);
  void ParseEndLine(resip::ParseBuffer& pb);

  int mState = START_LINE;
  std::unique_ptr<IncomingData> mData;
  int mHeaderLines = 0;
  bool mFailed = false;
  // The caller hands back what a call did not consume, followed by what arrived since: of an
  // unfinished line at its start, what was searched already is not searched again.
  bool mAtProtocol = false;  // the start line's protocol name found, at the start
  size_t mSearched = 0;
  std::atomic<int64_t> mMaxContentLength{INT64_MAX};
};

}  // namespace msrp
