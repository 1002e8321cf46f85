#include "msrp/MsrpUtils.h"

#include <climits>
#include <cstring>

#include "msrp/IncomingData.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "runtime/Log.h"

namespace msrp {

const std::string MsrpUtils::MSRP_PROTOCOL = "MSRP";
const std::string MsrpUtils::NEW_LINE = "\r\n";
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

}  // namespace

std::string MsrpUtils::GetSuccessReportOptionString(MESSAGE_REPORT_OPTION option) {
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
  if (length >= 1) {
    std::string end =
        length <= MAX_NUMBERED_RANGE_END ? std::to_string(offset + length) : std::string("*");
    AddHeader(head, HEADER_BYTE_RANGE,
              std::to_string(offset + 1) + "-" + end + "/" + std::to_string(total));
    AddHeader(head, HEADER_CONTENT_TYPE, request->GetContentType());
    head += NEW_LINE;
  }
  std::string tail;
  if (length >= 1) tail += NEW_LINE;
  tail += END_MSRP_MSG + tid + transaction->GetFlag() + NEW_LINE;

  const size_t size = head.size() + static_cast<size_t>(length) + tail.size();
  if (size > static_cast<size_t>(INT_MAX)) {
    IMS_LOG(1, "%s: chunk too large: %d", METHOD_NAME, length);
    return;
  }
  unsigned char* buffer = new unsigned char[size];
  std::memcpy(buffer, head.data(), head.size());
  if (length >= 1) {
    std::iostream* content = request->GetContent();
    bool read = false;
    if (content) {
      content->clear();
      content->seekg(request->GetStartPosition() + offset, std::ios::beg);
      content->read(reinterpret_cast<char*>(buffer + head.size()), length);
      read = content->gcount() == length;
      content->clear();
    }
    // A chunk is never padded: a content that shrank since the send began fails the chunk.
    if (!read) {
      IMS_LOG(1, "%s: content delivered fewer than %d bytes at offset %lld", METHOD_NAME, length,
              static_cast<long long>(offset));
      delete[] buffer;
      return;
    }
  }
  std::memcpy(buffer + head.size() + length, tail.data(), tail.size());
  *out = buffer;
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
  AddHeader(text, HEADER_TO_PATH, request->GetFromPath());
  AddHeader(text, HEADER_FROM_PATH, request->GetToPath());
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
  AddHeader(text, HEADER_BYTE_RANGE,
            std::to_string(report.GetRangeStart() + 1) + "-" +
                std::to_string(report.GetRangeEnd()) + "/" + std::to_string(report.GetTotal()));
  // RFC 4975 9.1: namespace "000", the code, then its reason text.
  std::string status = "000 " + std::to_string(report.GetStatus());
  std::string comment = GetStatusComment(report.GetStatus());
  if (!comment.empty()) status += " " + comment;
  AddHeader(text, HEADER_STATUS, status);
  text += END_MSRP_MSG + transactionId + FLAG_LAST_CHUNK + NEW_LINE;
  CopyOut(text, out, outLength);
  IMS_LOG(4, "%s: tid = %s, status = %d", METHOD_NAME, transactionId.c_str(), report.GetStatus());
}

}  // namespace msrp
