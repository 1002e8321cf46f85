/*
 * Writes MSRP requests, responses and reports as wire text, and takes MSRP paths and URIs apart to
 * compare them. The Compose methods join a start line, headers and an end line carrying the
 * transaction id, and hand the caller a new[] buffer with its length; a null buffer means that
 * nothing was composed. SplitPath cuts a path into URIs, and CompareMsrpUri parses two URIs and
 * compares them part by part. The only shared state is the set of constant strings.
 */
#include "msrp/MsrpUtils.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>

#include "msrp/IncomingData.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "runtime/Log.h"

namespace msrp {

// These strings are constructed during static initialisation, so a static object in another source
// file must not compose messages from its constructor.
const std::string MsrpUtils::MSRP_PROTOCOL = "MSRP";
const std::string MsrpUtils::NEW_LINE = "\r\n";
// The end line is these hyphens, the transaction id and one continuation flag, with nothing
// between them.
const std::string MsrpUtils::END_MSRP_MSG = "-------";
const std::string MsrpUtils::HEADER_TO_PATH = "To-Path";
const std::string MsrpUtils::HEADER_FROM_PATH = "From-Path";
const std::string MsrpUtils::HEADER_MESSAGE_ID = "Message-ID";
const std::string MsrpUtils::HEADER_SUCCESS_REPORT = "Success-Report";
const std::string MsrpUtils::HEADER_FAILURE_REPORT = "Failure-Report";
const std::string MsrpUtils::HEADER_BYTE_RANGE = "Byte-Range";
const std::string MsrpUtils::HEADER_CONTENT_TYPE = "Content-Type";
const std::string MsrpUtils::HEADER_STATUS = "Status";
const std::string MsrpUtils::METHOD_SEND = "SEND";
const std::string MsrpUtils::METHOD_REPORT = "REPORT";
const std::string MsrpUtils::COMMENT_OK = "OK";

namespace {

void AddHeader(std::string& text, const std::string& name, const std::string& value) {
  text += name;
  text += ": ";
  text += value;
  text += MsrpUtils::NEW_LINE;
}

// One buffer holding the text; null when it does not fit an int length.
void CopyOut(const std::string& text, unsigned char** out, int* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (text.size() > static_cast<size_t>(INT_MAX)) return;
  *out = new unsigned char[text.size()];
  std::memcpy(*out, text.data(), text.size());
  *outLength = static_cast<int>(text.size());
}

std::string Lower(std::string text) {
  // tolower is defined only for unsigned char values and EOF; without the cast a byte above 127
  // could arrive as a negative number.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Percent-encoded unreserved characters decoded, as RFC 3986 normalisation does.
std::string DecodeUnreserved(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits have to exist: in a text ending in "%4" the percent sign is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      const unsigned char c =
          static_cast<unsigned char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      // "%61" is 97, the letter a, and is decoded; "%40" is '@', which is not unreserved, and
      // stays encoded.
      if (IsUnreserved(c)) {
        out += static_cast<char>(c);
        // Together with the loop's own step this passes the three characters of the escape.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

struct MsrpUri {
  std::string scheme;
  std::string host;
  int port = -1;  // -1: none written
  std::string sessionId;
  // True only with a non-empty sessionId, since the parser refuses a slash with nothing before the
  // semicolon.
  bool hasSessionId = false;
  std::string transport;
};

// msrp-scheme "://" [userinfo "@"] host [":" port] ["/" session-id] ";" transport *(";" param)
bool ParseMsrpUri(const std::string& uri, MsrpUri* out) {
  const size_t sep = uri.find("://");
  if (sep == std::string::npos) return false;
  out->scheme = Lower(uri.substr(0, sep));
  if (out->scheme != "msrp" && out->scheme != "msrps") return false;
  const std::string rest = uri.substr(sep + 3);
  const size_t authorityEnd = rest.find_first_of("/;");
  if (authorityEnd == std::string::npos) return false;  // the transport is not optional
  std::string authority = rest.substr(0, authorityEnd);
  const size_t at = authority.rfind('@');
  // The user part is dropped and not stored, so two URIs that differ only there compare as equal.
  if (at != std::string::npos) authority = authority.substr(at + 1);
  // Decoding yields only unreserved characters, so it cannot add a colon or bracket that would
  // shift the cuts below.
  authority = DecodeUnreserved(authority);
  std::string port;
  // An IPv6 address contains colons itself, so the port is looked for only after the bracket:
  // "[::1]:2855" gives host "::1" and port "2855".
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    out->host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
      // A colon with no digits after it is an error, not the same as no port.
      if (port.empty()) return false;
    }
  } else {
    const size_t colon = authority.rfind(':');
    // Without a colon this is npos, and substr takes the whole authority as the host.
    out->host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (out->host.empty()) return false;
  if (!port.empty()) {
    // At most five digits keep stoi from overflowing and throwing, and the digit test keeps out
    // signs and blanks. 70000 gets past both and fails the range check below.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out->port = std::stoi(port);
    if (out->port > 65535) return false;
  }
  size_t at2 = authorityEnd;
  if (rest[at2] == '/') {
    const size_t semicolon = rest.find(';', at2);
    if (semicolon == std::string::npos) return false;
    // Kept exactly as written, neither decoded nor lowered, so letter case counts when session ids
    // are compared.
    out->sessionId = rest.substr(at2 + 1, semicolon - at2 - 1);
    if (out->sessionId.empty()) return false;
    out->hasSessionId = true;
    at2 = semicolon;
  }
  // Parameters after the transport are skipped and play no part in the comparison.
  const size_t paramEnd = rest.find(';', at2 + 1);
  out->transport = Lower(rest.substr(at2 + 1, paramEnd == std::string::npos
                                                  ? std::string::npos
                                                  : paramEnd - at2 - 1));
  return !out->transport.empty();
}

bool SameHost(const std::string& a, const std::string& b) {
  unsigned char x[16];
  unsigned char y[16];
  // Addresses are compared as bytes, so "::1" equals "0:0:0:0:0:0:0:1". An IPv4 address against an
  // IPv6 one falls through to the text comparison, and no name is looked up.
  if (inet_pton(AF_INET, a.c_str(), x) == 1 && inet_pton(AF_INET, b.c_str(), y) == 1)
    return std::memcmp(x, y, 4) == 0;
  if (inet_pton(AF_INET6, a.c_str(), x) == 1 && inet_pton(AF_INET6, b.c_str(), y) == 1)
    return std::memcmp(x, y, 16) == 0;
  return Lower(a) == Lower(b);
}

}  // namespace

std::vector<std::string> MsrpUtils::SplitPath(const std::string& path) {
  std::vector<std::string> uris;
  size_t i = 0;
  while (i < path.size()) {
    // A run of blanks is skipped as a whole, so it yields no empty entry: "a  b" gives start 0 and
    // end 1, then start 3 and no end. A path of blanks alone gives an empty list.
    const size_t start = path.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    const size_t end = path.find_first_of(" \t", start);
    uris.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    i = end == std::string::npos ? path.size() : end;
  }
  return uris;
}

bool MsrpUtils::CompareMsrpUri(const std::string& a, const std::string& b) {
  MsrpUri x;
  MsrpUri y;
  // Text that does not parse equals nothing, not even an identical copy of itself.
  if (!ParseMsrpUri(a, &x) || !ParseMsrpUri(b, &y)) return false;
  // A port left out is -1 and matches only another one left out; no default port is filled in.
  return x.scheme == y.scheme && SameHost(x.host, y.host) && x.port == y.port &&
         x.hasSessionId == y.hasSessionId && x.sessionId == y.sessionId &&
         x.transport == y.transport;
}

std::string MsrpUtils::GetSuccessReportOptionString(MESSAGE_REPORT_OPTION option) {
  // Partial exists only for failure reports, so here it is written as "no".
  return option == REPORT_OPTION_YES ? "yes" : "no";
}

std::string MsrpUtils::GetFailureReportOptionString(MESSAGE_REPORT_OPTION option) {
  switch (option) {
    case REPORT_OPTION_YES:
      return "yes";
    case REPORT_OPTION_PARTIAL:
      return "partial";
    default:
      return "no";
  }
}

MESSAGE_REPORT_OPTION MsrpUtils::GetSuccessReportOptionEnum(const std::string& value) {
  // The comparison is exact: "Yes" does not count as "yes".
  return value == "yes" ? REPORT_OPTION_YES : REPORT_OPTION_NO;
}

MESSAGE_REPORT_OPTION MsrpUtils::GetFailureReportOptionEnum(const std::string& value) {
  if (value == "yes") return REPORT_OPTION_YES;
  if (value == "partial") return REPORT_OPTION_PARTIAL;
  return REPORT_OPTION_NO;
}

std::string MsrpUtils::GetStatusComment(int code) {
  switch (code) {
    case 200:
      return COMMENT_OK;
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 413:
      return "Stop Sending";
    case 415:
      return "Unsupported Media Type";
    case 423:
      return "Parameters Out Of Bounds";
    case 481:
      return "Session Does Not Exist";
    case 501:
      return "Unknown Method";
    case 506:
      return "Session Already Bound";
    default:
      // ComposeReport takes the empty text as a sign to write the code alone.
      return std::string();
  }
}

void MsrpUtils::ComposeSendRequest(MsrpSession* session, OutTransaction* transaction,
                                   unsigned char** out, int* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (!session || !transaction || !transaction->GetRequest()) {
    IMS_LOG(1, "%s: no session or transaction", METHOD_NAME);
    return;
  }
  OutSendRequest* request = transaction->GetRequest();
  const std::string& tid = transaction->GetTransactionId();
  const int64_t offset = transaction->GetOffset();
  const int length = transaction->GetLength();
  const int64_t total = request->GetTotal();
  // The offset counts from 0 within the content. A negative length has to be refused here, because
  // it is cast to size_t for the buffer size below.
  if (length < 0 || offset < 0) {
    IMS_LOG(1, "%s: invalid chunk: offset = %lld, length = %d", METHOD_NAME,
            static_cast<long long>(offset), length);
    return;
  }

  std::string head;
  head.reserve(512);
  head += MSRP_PROTOCOL + " " + tid + " " + METHOD_SEND + NEW_LINE;
  AddHeader(head, HEADER_TO_PATH, session->GetRemotePath());
  AddHeader(head, HEADER_FROM_PATH, session->GetLocalPath());
  AddHeader(head, HEADER_MESSAGE_ID, request->GetMessageId());
  AddHeader(head, HEADER_SUCCESS_REPORT,
            GetSuccessReportOptionString(session->GetSuccessReportOption()));
  AddHeader(head, HEADER_FAILURE_REPORT,
            GetFailureReportOptionString(session->GetFailureReportOption()));
  // A chunk of length 0 is a request without a body: it has no Byte-Range, no Content-Type and no
  // blank line after the headers.
  if (length >= 1) {
    std::string end =
        length <= MAX_NUMBERED_RANGE_END ? std::to_string(offset + length) : std::string("*");
    // Byte-Range counts from 1 and includes its end: offset 2048 with length 2048 of 5000 gives
    // "2049-4096/5000". A chunk above the limit gets "*" as its end.
    AddHeader(head, HEADER_BYTE_RANGE,
              std::to_string(offset + 1) + "-" + end + "/" + std::to_string(total));
    AddHeader(head, HEADER_CONTENT_TYPE, request->GetContentType());
    head += NEW_LINE;
  }
  std::string tail;
  // This line break separates the body from the end line and is not part of the content, so
  // Byte-Range does not count it.
  if (length >= 1) tail += NEW_LINE;
  tail += END_MSRP_MSG + tid + transaction->GetFlag() + NEW_LINE;

  const size_t size = head.size() + static_cast<size_t>(length) + tail.size();
  if (size > static_cast<size_t>(INT_MAX)) {
    IMS_LOG(1, "%s: chunk too large: %d", METHOD_NAME, length);
    return;
  }
  // Freed also when reading the content throws.
  std::unique_ptr<unsigned char[]> owned(new unsigned char[size]);
  unsigned char* buffer = owned.get();
  std::memcpy(buffer, head.data(), head.size());
  if (length >= 1) {
    std::iostream* content = request->GetContent();
    bool read = false;
    if (content) {
      // An eof or fail bit left by an earlier read would make the seek fail.
      content->clear();
      // The content may begin inside the stream, hence the start position. Seeking for every chunk
      // lets chunks be composed in any order, but the stream must not be used by another thread
      // meanwhile.
      content->seekg(request->GetStartPosition() + offset, std::ios::beg);
      content->read(reinterpret_cast<char*>(buffer + head.size()), length);
      read = content->gcount() == length;
      content->clear();
    }
    // A chunk is never padded: a content that shrank since the send began fails the chunk.
    if (!read) {
      IMS_LOG(1, "%s: content delivered fewer than %d bytes at offset %lld", METHOD_NAME, length,
              static_cast<long long>(offset));
      return;
    }
  }
  // The outputs are set only after this copy, so every earlier return leaves them null and 0.
  std::memcpy(buffer + head.size() + length, tail.data(), tail.size());
  *out = owned.release();
  *outLength = static_cast<int>(size);
  IMS_LOG(4, "%s: tid = %s, length = %d", METHOD_NAME, tid.c_str(), *outLength);
}

void MsrpUtils::ComposeResponse(int code, const std::string& comment, IncomingData* request,
                                unsigned char** out, int* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (!request) {
    IMS_LOG(1, "%s: no request", METHOD_NAME);
    return;
  }
  const std::string& tid = request->GetTransactionId();
  std::string text = MSRP_PROTOCOL + " " + tid + " " + std::to_string(code) + " " + comment +
                     NEW_LINE;
  // The paths change places, since the answer goes back to where the request came from.
  AddHeader(text, HEADER_TO_PATH, request->GetFromPath());
  AddHeader(text, HEADER_FROM_PATH, request->GetToPath());
  // A response is always written whole, so its flag is that of a last chunk.
  text += END_MSRP_MSG + tid + FLAG_LAST_CHUNK + NEW_LINE;
  CopyOut(text, out, outLength);
  IMS_LOG(4, "%s: tid = %s, code = %d", METHOD_NAME, tid.c_str(), code);
}

void MsrpUtils::ComposeReport(const std::string& transactionId, const MsrpReportRequest& report,
                              const std::string& fromPath, const std::string& toPath,
                              unsigned char** out, int* outLength) {
  std::string text = MSRP_PROTOCOL + " " + transactionId + " " + METHOD_REPORT + NEW_LINE;
  AddHeader(text, HEADER_TO_PATH, toPath);
  AddHeader(text, HEADER_FROM_PATH, fromPath);
  AddHeader(text, HEADER_MESSAGE_ID, report.GetMessageId());
  // The range start counts from 0 and the end is already the last byte counted from 1: start 0 and
  // end 2048 of 5000 give "1-2048/5000".
  AddHeader(text, HEADER_BYTE_RANGE,
            std::to_string(report.GetRangeStart() + 1) + "-" +
                std::to_string(report.GetRangeEnd()) + "/" + std::to_string(report.GetTotal()));
  // RFC 4975 9.1: namespace "000", the code, then its reason text.
  std::string status = "000 " + std::to_string(report.GetStatus());
  std::string comment = GetStatusComment(report.GetStatus());
  // Code 200 gives "000 200 OK"; a code without a known text ends after the number, with no
  // trailing blank.
  if (!comment.empty()) status += " " + comment;
  AddHeader(text, HEADER_STATUS, status);
  text += END_MSRP_MSG + transactionId + FLAG_LAST_CHUNK + NEW_LINE;
  CopyOut(text, out, outLength);
  IMS_LOG(4, "%s: tid = %s, status = %d", METHOD_NAME, transactionId.c_str(), report.GetStatus());
}

}  // namespace msrp
