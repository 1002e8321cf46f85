/*
 * Turns the connection's byte stream into messages, one state at a time. Parse runs the start
 * line, header, body and end line steps in that order, and each step sets the state that lets the
 * next one run in the same call. A step that lacks bytes sets the buffer position back to what it
 * could not use, so the caller must present those bytes again at the front. A finished message
 * blocks further parsing until GetParsedMessage takes it, and a broken bound blocks it until
 * Reset.
 */
#include "msrp/MsrpParser.h"

#include <cstring>
#include <vector>

#include "runtime/Log.h"
#include "rutil/ParseBuffer.h"

namespace msrp {

namespace {

std::vector<std::string> SplitAtBlanks(const std::string& line) {
  // Each blank splits, so two in a row give an empty token and an empty line gives one empty
  // token.
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t blank = line.find(' ', start);
    if (blank == std::string::npos) {
      tokens.push_back(line.substr(start));
      return tokens;
    }
    tokens.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
}

// The leading decimal number of a token, 0 when it has none; -1 when it overflows.
int LeadingNumber(const std::string& token) {
  long long value = 0;
  size_t i = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    // Checked at every digit, so the sum stays far below overflow: "200" gives 200, "SEND" gives
    // 0, "1000000" gives -1.
    if (value > 999999) return -1;
  }
  return static_cast<int>(value);
}

// Where a search over bytes an earlier call already searched up to `searched` resumes: the
// last bytes that could begin what is sought (of `length` bytes) are searched again.
const char* Resume(const char* from, size_t searched, size_t length) {
  // With 10 bytes searched for a two-byte CR LF, the search resumes at offset 9: a CR that came
  // last is seen again together with the LF that follows it.
  return from + (searched >= length ? searched - (length - 1) : 0);
}

bool IsFlag(char c) {
  return c == MsrpUtils::FLAG_MORE_CHUNK || c == MsrpUtils::FLAG_LAST_CHUNK ||
         c == MsrpUtils::FLAG_ABORT_CHUNK;
}

}  // namespace

int MsrpParser::GetMethodEnum(const std::string& method) {
  if (method == METHOD_SEND) return MSRP_METHOD_SEND;
  if (method == METHOD_REPORT) return MSRP_METHOD_REPORT;
  if (method == "RESPONSE") return MSRP_METHOD_RESPONSE;
  return MSRP_METHOD_UNKNOWN;
}

int MsrpParser::Parse(const char* data, int length) {
  if (!data || length <= 0 || mFailed || mState == COMPLETE) return 0;
  resip::ParseBuffer pb(data, static_cast<size_t>(length));
  IMS_LOG(4, "%s: data length ready to parse - %d", METHOD_NAME, length);
  if (mState == START_LINE) {
    ParseStartLine(pb);
    IMS_LOG(4, "%s: parsed - %d", METHOD_NAME, static_cast<int>(pb.position() - data));
  }
  if (mState == HEADERS) {
    ParseHeaders(pb);
    IMS_LOG(4, "%s: parsed - %d", METHOD_NAME, static_cast<int>(pb.position() - data));
  }
  if (mState == CONTENT) {
    ParseContent(pb);
    IMS_LOG(4, "%s: parsed - %d", METHOD_NAME, static_cast<int>(pb.position() - data));
  }
  if (mState == END_LINE) {
    ParseEndLine(pb);
    IMS_LOG(4, "%s: parsed - %d", METHOD_NAME, static_cast<int>(pb.position() - data));
  }
  int consumed = static_cast<int>(pb.position() - data);
  IMS_LOG(4, "%s: parse cycle done: %d bytes parsed, state = %d", METHOD_NAME, consumed, mState);
  return consumed;
}

void MsrpParser::ParseStartLine(resip::ParseBuffer& pb) {
  const char* begin = pb.position();
  if (!mAtProtocol) {
    pb.reset(Resume(begin, mSearched, MSRP_PROTOCOL.size()));
    pb.skipToChars(MSRP_PROTOCOL.c_str());
    if (pb.eof()) {
      mSearched = pb.end() - begin;
      // Nothing is consumed here, so mSearched stays valid as an offset from the front of the
      // caller's next buffer.
      pb.reset(begin);
      return;
    }
    // What comes before the protocol name is never part of a message: it is consumed, so
    // that the line's start is where the next call begins.
    begin = pb.position();
    mAtProtocol = true;
    mSearched = 0;
  }
  const char* lineStart = begin;
  pb.reset(Resume(lineStart, mSearched, NEW_LINE.size()));
  pb.skipToChars(NEW_LINE.c_str());
  if (pb.eof()) {
    mSearched = pb.end() - lineStart;
    pb.reset(lineStart);
    return;
  }
  mAtProtocol = false;
  mSearched = 0;
  std::string line(lineStart, pb.position() - lineStart);
  pb.skipN(NEW_LINE.size());

  std::vector<std::string> tokens = SplitAtBlanks(line);
  // A number in the third token marks a response, a word a request: "MSRP a1 200 OK" gives 200,
  // "MSRP a1 SEND" gives 0. Fewer than three tokens, or an overflowing number, give -1.
  int code = tokens.size() > 2 ? LeadingNumber(tokens[2]) : -1;
  if (code < 0) {
    IMS_LOG(1, "%s: Invalid MSRP status line!", METHOD_NAME);
    // The bad line is already consumed and the state is still START_LINE, so the next call looks
    // for another protocol name.
    return;
  }
  int method;
  if (code != 0) {
    method = MSRP_METHOD_RESPONSE;
    IMS_LOG(2, "%s: Incoming transaction [response] : transaction ID = %s, response = %d",
            METHOD_NAME, tokens[1].c_str(), code);
  } else {
    method = GetMethodEnum(tokens[2]);
    IMS_LOG(2, "%s: Incoming transaction : transaction ID = %s, method = %s", METHOD_NAME,
            tokens[1].c_str(), tokens[2].c_str());
  }
  mData.reset(new IncomingData(method, tokens[1], code));
  mHeaderLines = 0;
  mState = HEADERS;
}

void MsrpParser::ParseHeaders(resip::ParseBuffer& pb) {
  const std::string marker = END_MSRP_MSG + mData->GetTransactionId();
  while (!pb.eof()) {
    const char* lineStart = pb.position();
    pb.reset(Resume(lineStart, mSearched, NEW_LINE.size()));
    pb.skipToChars(NEW_LINE.c_str());
    if (pb.eof()) {
      mSearched = pb.end() - lineStart;
      pb.reset(lineStart);
      return;
    }
    mSearched = 0;
    const size_t length = pb.position() - lineStart;
    if (length == 0) {
      pb.skipN(NEW_LINE.size());
      mState = CONTENT;
      return;
    }
    // A message without a body has its end line among the headers. It is left unconsumed, since
    // ParseEndLine reads the flag from it.
    if (length >= marker.size() && std::memcmp(lineStart, marker.data(), marker.size()) == 0) {
      pb.reset(lineStart);
      mState = END_LINE;
      return;
    }
    if (++mHeaderLines > MAX_HEADER_LINES) {
      IMS_LOG(1, "%s: more than %d header lines!", METHOD_NAME, MAX_HEADER_LINES);
      pb.reset(lineStart);
      mFailed = true;
      return;
    }
    std::string line(lineStart, length);
    pb.skipN(NEW_LINE.size());
    // Without a colon the whole line becomes the name and the value stays empty.
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
      size_t start = line.find_first_not_of(" \t", colon + 1);
      if (start != std::string::npos) value = line.substr(start);
    }
    mData->AddHeader(name, value);
  }
}

// The body ends before CR LF, the end marker, a flag and CR LF. Until that whole end line
// is in view, the last bytes that could begin it are held back.
void MsrpParser::ParseContent(resip::ParseBuffer& pb) {
  const std::string marker = END_MSRP_MSG + mData->GetTransactionId();
  const size_t markerLength = marker.size();
  const char* cursor = pb.position();
  const char* end = pb.end();
  const char* found = nullptr;
  while (!pb.eof()) {
    pb.skipToChars(marker.c_str());
    if (pb.eof()) break;
    const char* candidate = pb.position();
    const size_t available = end - candidate;
    if (available < markerLength + 3) {
      // Too short to tell yet: hold it back with what may precede it.
      break;
    }
    if (IsFlag(candidate[markerLength]) && candidate[markerLength + 1] == '\r' &&
        candidate[markerLength + 2] == '\n') {
      found = candidate;
      break;
    }
    pb.skipChar();  // the marker of another transaction, or a look-alike: still body
  }
  pb.reset(cursor);

  const char* bodyEnd;
  if (found) {
    // The CR LF before the marker belongs to the end line, not to the body. It is missing when the
    // body is empty, because ParseHeaders has then consumed the blank line right before the
    // marker.
    bool crlf = found - cursor >= 2 && found[-2] == '\r' && found[-1] == '\n';
    bodyEnd = crlf ? found - 2 : found;
  } else {
    // A whole end line takes markerLength + 5 bytes, so an unfinished one has at most markerLength
    // + 4 in view. With a marker of 11 bytes and 100 available, 85 go to the body and 15 wait for
    // the next call.
    const size_t holdBack = markerLength + 4;
    const size_t available = end - cursor;
    bodyEnd = available > holdBack ? end - holdBack : cursor;
  }
  // The limit is compared by subtraction, as adding to a length near INT64_MAX could overflow. The
  // check comes before the append, so bytes beyond the limit are never stored.
  if (bodyEnd > cursor && bodyEnd - cursor > mMaxContentLength.load() - mData->GetContentLength()) {
    IMS_LOG(1, "%s: body longer than %lld bytes!", METHOD_NAME,
            static_cast<long long>(mMaxContentLength.load()));
    mFailed = true;
    return;
  }
  if (bodyEnd > cursor) {
    mData->AppendContent(cursor, static_cast<int>(bodyEnd - cursor));
    IMS_LOG(4, "%s: added %d bytes", METHOD_NAME, static_cast<int>(bodyEnd - cursor));
  }
  if (found) {
    pb.reset(found);
    mState = END_LINE;
  } else {
    pb.reset(bodyEnd);
  }
}

void MsrpParser::ParseEndLine(resip::ParseBuffer& pb) {
  const char* lineStart = pb.position();
  pb.reset(Resume(lineStart, mSearched, NEW_LINE.size()));
  pb.skipToChars(NEW_LINE.c_str());
  if (pb.eof()) {
    mSearched = pb.end() - lineStart;
    pb.reset(lineStart);
    return;
  }
  mSearched = 0;
  const char* lineEnd = pb.position();
  // The flag is taken from the end of the line, so the length of the transaction ID does not
  // matter here.
  mData->SetContinuationFlag(lineEnd > lineStart ? lineEnd[-1] : 0);
  pb.skipN(NEW_LINE.size());
  mState = COMPLETE;
}

// The content limit is not touched, so it holds for the next stream too.
void MsrpParser::Reset() {
  mState = START_LINE;
  mData.reset();
  mHeaderLines = 0;
  mFailed = false;
  mAtProtocol = false;
  mSearched = 0;
}

std::unique_ptr<IncomingData> MsrpParser::GetParsedMessage() {
  if (mState != COMPLETE || !mData) return nullptr;
  mState = START_LINE;
  // Runs only now, when every header line has been added. The move then leaves mData null until
  // the next valid start line creates a new one.
  mData->ParseRawHeaders();
  return std::move(mData);
}

}  // namespace msrp
