// Byte-exact SEND chunks, responses and REPORTs, and the report-option conversions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "msrp/IncomingData.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpUtils.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "tests/support/TempDir.h"

using namespace msrp;

namespace {

const char* kLocal = "msrp://127.0.0.1:7001/sl1;tcp";
const char* kRemote = "msrp://10.0.0.2:7002/sr2;tcp";

// Stepping by 7 through 26 letters gives "ahovc..." and visits each letter once before repeating.
// A chunk cut from the wrong offset therefore differs from the expected text unless the error is a
// multiple of 26.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Builds a session that is never opened, with the paths Head() expects. Both use kLocal and
// kRemote, so a change of either constant reaches the composed frame and the expected one
// together.
std::unique_ptr<MsrpSession> Session(MESSAGE_REPORT_OPTION success,
                                     MESSAGE_REPORT_OPTION failure) {
  MsrpAddress local{"127.0.0.1", 7001, kLocal};
  MsrpAddress remote{"10.0.0.2", 7002, kRemote};
  auto s = std::make_unique<MsrpSession>("MSRP-test", local, remote, true, 2048, nullptr, "", 0,
                                         "");
  s->SetSuccessReportOption(success);
  s->SetFailureReportOption(failure);
  return s;
}

// Returns the composed frame as text, or a marker if there is none. The length starts at -1 so
// that a failing composer must set it to 0 itself: "<failed>" means it did, "<bad length>" means
// it left the length alone or wrote another value.
std::string Compose(MsrpSession* session, OutTransaction* tx) {
  unsigned char* out = nullptr;
  int length = -1;
  MsrpUtils::ComposeSendRequest(session, tx, &out, &length);
  if (!out) return length == 0 ? "<failed>" : "<bad length>";
  std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  delete[] out;
  return text;
}

// The part common to each expected SEND, up to the report headers. Both of these are written even
// when their value is "no", and their order counts because the comparison is byte for byte.
std::string Head(const std::string& tid, const std::string& success, const std::string& failure) {
  return "MSRP " + tid + " SEND\r\nTo-Path: " + kRemote + "\r\nFrom-Path: " + kLocal +
         "\r\nMessage-ID: m42\r\nSuccess-Report: " + success + "\r\nFailure-Report: " + failure +
         "\r\n";
}

}  // namespace

TEST(MsrpUtils, ReportOptionConversions) {
  EXPECT_EQ(MsrpUtils::GetSuccessReportOptionString(REPORT_OPTION_YES), "yes");
  EXPECT_EQ(MsrpUtils::GetSuccessReportOptionString(REPORT_OPTION_NO), "no");
  // A success report has no partial form, so that option falls back to "no", while the failure
  // side does write "partial".
  EXPECT_EQ(MsrpUtils::GetSuccessReportOptionString(REPORT_OPTION_PARTIAL), "no");
  EXPECT_EQ(MsrpUtils::GetFailureReportOptionString(REPORT_OPTION_NO), "no");
  EXPECT_EQ(MsrpUtils::GetFailureReportOptionString(REPORT_OPTION_YES), "yes");
  EXPECT_EQ(MsrpUtils::GetFailureReportOptionString(REPORT_OPTION_PARTIAL), "partial");
  // A value outside the enum must also give a defined text, and it is "no".
  EXPECT_EQ(MsrpUtils::GetFailureReportOptionString(static_cast<MESSAGE_REPORT_OPTION>(7)), "no");
  struct Row {
    const char* text;
    MESSAGE_REPORT_OPTION success;
    MESSAGE_REPORT_OPTION failure;
  } rows[] = {{"yes", REPORT_OPTION_YES, REPORT_OPTION_YES},
              {"partial", REPORT_OPTION_NO, REPORT_OPTION_PARTIAL},
              {"no", REPORT_OPTION_NO, REPORT_OPTION_NO},
              {"Yes", REPORT_OPTION_NO, REPORT_OPTION_NO},
              {"", REPORT_OPTION_NO, REPORT_OPTION_NO}};
  // The texts are matched exactly and in lower case: "Yes" and the empty string both turn into NO.
  // "partial" is the one text on which the two conversions differ.
  for (const Row& r : rows) {
    EXPECT_EQ(MsrpUtils::GetSuccessReportOptionEnum(r.text), r.success) << r.text;
    EXPECT_EQ(MsrpUtils::GetFailureReportOptionEnum(r.text), r.failure) << r.text;
  }
}

// Each row: a content of `size` bytes sent from `start`, one chunk at `offset` of `length`.
TEST(MsrpUtils, SendChunksAreByteExact) {
  const std::string content = Pattern(5000);
  struct Row {
    const char* name;
    size_t size;
    // Where sending resumes in the content. Byte-Range counts from here, so with start 1000 a
    // content of 5000 bytes has a total of 4000.
    int64_t start;
    // Counted from `start`, not from the beginning of the content: offset 3900 with start 1000
    // reads bytes from 4900 on and is written as 3901-4000/4000.
    int64_t offset;
    // Up to 2048 bytes the end of the range is written as a number; from 2049 on it is "*", as the
    // two boundary rows show.
    int length;
    char flag;
    MESSAGE_REPORT_OPTION success;
    MESSAGE_REPORT_OPTION failure;
    std::string range;  // expected Byte-Range value; empty for a bodiless chunk
    std::string successText;
    std::string failureText;
  } rows[] = {
      {"bodiless", 0, 0, 0, 0, '$', REPORT_OPTION_NO, REPORT_OPTION_YES, "", "no", "yes"},
      {"at boundary", 5000, 0, 0, 2048, '+', REPORT_OPTION_NO, REPORT_OPTION_YES,
       "1-2048/5000", "no", "yes"},
      {"past boundary", 5000, 0, 0, 2049, '+', REPORT_OPTION_YES, REPORT_OPTION_PARTIAL,
       "1-*/5000", "yes", "partial"},
      {"last chunk", 5000, 0, 4096, 904, '$', REPORT_OPTION_NO, REPORT_OPTION_NO,
       "4097-5000/5000", "no", "no"},
      {"resumed", 5000, 1000, 0, 100, '+', REPORT_OPTION_NO, REPORT_OPTION_YES, "1-100/4000",
       "no", "yes"},
      {"resumed later chunk", 5000, 1000, 3900, 100, '$', REPORT_OPTION_NO, REPORT_OPTION_YES,
       "3901-4000/4000", "no", "yes"},
      {"abort", 5000, 0, 1024, 10, '#', REPORT_OPTION_NO, REPORT_OPTION_YES, "1025-1034/5000",
       "no", "yes"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto session = Session(r.success, r.failure);
    // The bodiless row passes a null stream, not an empty one. A real stream is handed over to the
    // request and is not deleted here.
    std::iostream* stream =
        r.size ? new std::stringstream(content.substr(0, r.size),
                                       std::ios::in | std::ios::out | std::ios::binary)
               : nullptr;
    OutSendRequest request(session.get(), stream, "text/plain", "m42", r.start);
    OutTransaction tx("tid0001", &request, r.offset, r.length, r.flag);
    std::string expected = Head("tid0001", r.successText, r.failureText);
    // A chunk without a body has neither Byte-Range nor Content-Type, although the request was
    // given "text/plain", and no blank line before the end line.
    if (r.length > 0) {
      expected += "Byte-Range: " + r.range + "\r\nContent-Type: text/plain\r\n\r\n";
      expected += content.substr(static_cast<size_t>(r.start + r.offset), r.length) + "\r\n";
    }
    // The end line repeats the transaction id behind seven dashes, followed directly by the flag.
    expected += std::string("-------tid0001") + r.flag + "\r\n";
    EXPECT_EQ(Compose(session.get(), &tx), expected);
  }
}

// A sparse file of 5 GiB: offsets and totals past 32 bits are written in full.
TEST(MsrpUtils, SendChunkBeyondFourGiB) {
  zeltest::TempDir dir;
  const std::string path = dir.path() + "/big.bin";
  const int64_t size = 5LL << 30;
  // The shift is done on a 64-bit value, as an int would overflow. The offset is 4831838225, and
  // since Byte-Range starts at 1 the ten bytes are 4831838226 to 4831838235.
  const int64_t offset = (9LL << 29) + 17;  // 4.5 GiB and a bit
  {
    // The inner block closes the stream, which flushes the ten bytes before truncate sets the
    // size. Seeking past the end leaves a hole, so on a file system with sparse files the test
    // takes up little disk space.
    std::ofstream f(path, std::ios::binary);
    f.seekp(offset);
    f << "0123456789";
  }
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  auto session = Session(REPORT_OPTION_NO, REPORT_OPTION_YES);
  auto* file = new std::fstream(path, std::ios::in | std::ios::binary);
  OutSendRequest request(session.get(), file, "application/octet-stream", "m42", 0);
  // Makes sure the total was read from the file without being cut to 32 bits before the frame is
  // compared.
  ASSERT_EQ(request.GetTotal(), size);
  OutTransaction tx("t5g", &request, offset, 10, '+');
  std::string expected = Head("t5g", "no", "yes") + "Byte-Range: 4831838226-4831838235/5368709120" +
                         "\r\nContent-Type: application/octet-stream\r\n\r\n0123456789\r\n" +
                         "-------t5g+\r\n";
  EXPECT_EQ(Compose(session.get(), &tx), expected);
}

// A content that delivers fewer bytes than the chunk asks for is never padded.
TEST(MsrpUtils, ShortContentFailsTheChunk) {
  auto session = Session(REPORT_OPTION_NO, REPORT_OPTION_YES);
  OutSendRequest request(session.get(), new std::stringstream("short"), "text/plain", "m42", 0);
  // The chunk asks for 20 bytes of a content that has five. The whole frame is refused, because a
  // Byte-Range already promising 20 would not match the body.
  OutTransaction tx("t1", &request, 0, 20, '$');
  EXPECT_EQ(Compose(session.get(), &tx), "<failed>");
  OutSendRequest bodiless(session.get(), nullptr, "", "m43", 0);
  // A request without any stream fails in the same way once its chunk has a length above 0.
  OutTransaction withBody("t2", &bodiless, 0, 5, '$');
  EXPECT_EQ(Compose(session.get(), &withBody), "<failed>");
}

TEST(MsrpUtils, ResponsesSwapThePaths) {
  IncomingData request(MSRP_METHOD_SEND, "t77", 0);
  request.AddHeader("From-Path", "msrp://a.example:1/A;tcp");
  request.AddHeader("To-Path", "msrp://b.example:2/B;tcp");
  // The headers are parsed after both have been added, and before ComposeResponse takes the paths
  // from the request.
  request.ParseRawHeaders();
  struct Row {
    int code;
    const char* comment;
    const char* expected;
  } rows[] = {
      {200, "OK",
       "MSRP t77 200 OK\r\nTo-Path: msrp://a.example:1/A;tcp\r\n"
       "From-Path: msrp://b.example:2/B;tcp\r\n-------t77$\r\n"},
      {413, "Forbidden",
       "MSRP t77 413 Forbidden\r\nTo-Path: msrp://a.example:1/A;tcp\r\n"
       "From-Path: msrp://b.example:2/B;tcp\r\n-------t77$\r\n"},
  };
  for (const Row& r : rows) {
    unsigned char* out = nullptr;
    int length = 0;
    // The comment is written as the caller gives it, with no check against the code: 413 goes out
    // as "Forbidden" here, while a REPORT with 413 says "Stop Sending".
    MsrpUtils::ComposeResponse(r.code, r.comment, &request, &out, &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)), r.expected);
    delete[] out;
  }
}

TEST(MsrpUtils, ReportsCarryNamespacedStatus) {
  struct Row {
    // After the status come total, zero-based start and end. The start is raised by one and the
    // end stays, so 100 and 5 GiB become 101-5368709120. The text behind the status follows from
    // the code, and an unknown one such as 299 ends without text or trailing space.
    MsrpReportRequest report;
    const char* expected;
  } rows[] = {
      {MsrpReportRequest("m9", 200, 10, 0, 10),
       "MSRP r1 REPORT\r\nTo-Path: msrp://b/B;tcp\r\nFrom-Path: msrp://a/A;tcp\r\n"
       "Message-ID: m9\r\nByte-Range: 1-10/10\r\nStatus: 000 200 OK\r\n-------r1$\r\n"},
      {MsrpReportRequest("m9", 413, 6LL << 30, 100, 5LL << 30),
       "MSRP r1 REPORT\r\nTo-Path: msrp://b/B;tcp\r\nFrom-Path: msrp://a/A;tcp\r\n"
       "Message-ID: m9\r\nByte-Range: 101-5368709120/6442450944\r\nStatus: 000 413 Stop "
       "Sending\r\n-------r1$\r\n"},
      {MsrpReportRequest("m9", 299, 1, 0, 1),
       "MSRP r1 REPORT\r\nTo-Path: msrp://b/B;tcp\r\nFrom-Path: msrp://a/A;tcp\r\n"
       "Message-ID: m9\r\nByte-Range: 1-1/1\r\nStatus: 000 299\r\n-------r1$\r\n"},
  };
  for (const Row& r : rows) {
    unsigned char* out = nullptr;
    int length = 0;
    // The reporter's own path is passed first and written as From-Path; the second becomes
    // To-Path.
    MsrpUtils::ComposeReport("r1", r.report, "msrp://a/A;tcp", "msrp://b/B;tcp", &out, &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)), r.expected);
    delete[] out;
  }
}
