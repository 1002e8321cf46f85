#pragma once
// The byte level of MSRP (RFC 4975): the protocol vocabulary and the composers that turn a
// chunk, a response or a REPORT into one contiguous buffer of exact size.
#include <string>
#include <vector>

namespace msrp {

enum MESSAGE_REPORT_OPTION {
  REPORT_OPTION_NO = 0,
  REPORT_OPTION_YES = 1,
  REPORT_OPTION_PARTIAL = 2,
};

class IncomingData;
class MsrpReportRequest;
class MsrpSession;
class OutTransaction;

class MsrpUtils {
 public:
  static const std::string MSRP_PROTOCOL;
  static const std::string NEW_LINE;
  static const std::string END_MSRP_MSG;
  static const std::string HEADER_TO_PATH;
  static const std::string HEADER_FROM_PATH;
  static const std::string HEADER_MESSAGE_ID;
  static const std::string HEADER_SUCCESS_REPORT;
  static const std::string HEADER_FAILURE_REPORT;
  static const std::string HEADER_BYTE_RANGE;
  static const std::string HEADER_CONTENT_TYPE;
  static const std::string HEADER_STATUS;
  static const std::string METHOD_SEND;
  static const std::string METHOD_REPORT;
  static const std::string COMMENT_OK;
  static constexpr int RESPONSE_OK = 200;
  static constexpr char FLAG_MORE_CHUNK = '+';
  static constexpr char FLAG_LAST_CHUNK = '$';
  static constexpr char FLAG_ABORT_CHUNK = '#';
  // Largest chunk whose Byte-Range end is written as a number; longer ones end in "*".
  static constexpr int MAX_NUMBERED_RANGE_END = 2048;

  static std::string GetSuccessReportOptionString(MESSAGE_REPORT_OPTION option);
  static std::string GetFailureReportOptionString(MESSAGE_REPORT_OPTION option);
  static MESSAGE_REPORT_OPTION GetSuccessReportOptionEnum(const std::string& value);
  static MESSAGE_REPORT_OPTION GetFailureReportOptionEnum(const std::string& value);
  // Reason text of a status code, written after the code in a REPORT's Status.
  static std::string GetStatusComment(int code);

  // The URIs of a To-Path or From-Path value, in order (separated by blanks).
  static std::vector<std::string> SplitPath(const std::string& path);
  // Equality of two MSRP URIs as RFC 4975 section 6.1 defines it: scheme, host and
  // transport without regard to case, IP addresses by value, port and session id exactly,
  // userinfo and other parameters ignored. A URI that does not parse equals nothing.
  static bool CompareMsrpUri(const std::string& a, const std::string& b);

  // Each composer allocates *out with array new (the caller frees it with array delete) and
  // stores its length; on failure *out is null and *outLength is 0.
  static void ComposeSendRequest(MsrpSession* session, OutTransaction* transaction,
                                 unsigned char** out, int* outLength);
  static void ComposeResponse(int code, const std::string& comment, IncomingData* request,
                              unsigned char** out, int* outLength);
  static void ComposeReport(const std::string& transactionId, const MsrpReportRequest& report,
                            const std::string& fromPath, const std::string& toPath,
                            unsigned char** out, int* outLength);
};

}  // namespace msrp
