// The incremental parser: the same records whatever the read boundaries, and the edges of
// start lines, bodies, end lines, Byte-Range values and header counts.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "msrp/IncomingData.h"
#include "msrp/MsrpParser.h"

using namespace msrp;

namespace {

// A flat copy of one parsed message, so results can be compared and printed as a whole. The
// defaults are what a message without the matching header is expected to give, such as range 1-0/0
// marked valid, so a case sets only what differs. An end or total of 0 stands for both "*" and an
// absent value.
struct Record {
  int method = -1;
  std::string tid;
  int code = 0;
  std::string from, to, messageId;
  int success = 0, failure = 0;
  std::string status, contentType;
  char flag = 0;
  int64_t start = 1, end = 0, total = 0;
  bool rangeValid = true;
  std::string content;
  // Only the number of headers without a field of their own is kept; their names and values are
  // not compared.
  size_t otherHeaders = 0;

  // Covers every field of Record. A field added to the struct has to be added here too, or a
  // difference in it would pass unnoticed.
  bool operator==(const Record& o) const {
    return method == o.method && tid == o.tid && code == o.code && from == o.from &&
           to == o.to && messageId == o.messageId && success == o.success &&
           failure == o.failure && status == o.status && contentType == o.contentType &&
           flag == o.flag && start == o.start && end == o.end && total == o.total &&
           rangeValid == o.rangeValid && content == o.content && otherHeaders == o.otherHeaders;
  }
};

// gtest finds this by argument lookup and prints both records when a comparison fails. An unset
// flag is shown as '0' instead of a raw zero byte, and the content size comes before the text
// because bodies may hold bytes that do not show.
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{method " << r.method << " tid " << r.tid << " code " << r.code << " from "
            << r.from << " to " << r.to << " mid " << r.messageId << " sr " << r.success
            << " fr " << r.failure << " status '" << r.status << "' ct " << r.contentType
            << " flag " << (r.flag ? r.flag : '0') << " range " << r.start << "-" << r.end << "/"
            << r.total << (r.rangeValid ? "" : " invalid") << " content[" << r.content.size()
            << "] '" << r.content << "' other " << r.otherHeaders << "}";
}

// Copies everything out of the message, so the record stays usable after the message is gone;
// callers pass one that lives only for the call.
Record Of(const IncomingData& d) {
  Record r;
  r.method = d.GetMethod();
  r.tid = d.GetTransactionId();
  r.code = d.GetStatusCode();
  r.from = d.GetFromPath();
  r.to = d.GetToPath();
  r.messageId = d.GetMessageId();
  r.success = d.GetSuccessReportOption();
  r.failure = d.GetFailureReportOption();
  r.status = d.GetStatus();
  r.contentType = d.GetContentType();
  r.flag = d.GetContinuationFlag();
  r.start = d.GetRangeStart();
  r.end = d.GetRangeEnd();
  r.total = d.GetRangeTotal();
  r.rangeValid = d.IsRangeValid();
  // Content may be null. The record's content then stays empty, and the check below requires a
  // reported length of 0.
  if (d.GetContent()) r.content = d.GetContent()->str();
  EXPECT_EQ(static_cast<int64_t>(r.content.size()), d.GetContentLength());
  r.otherHeaders = d.GetHeaders().size();
  return r;
}

// Feeds the pieces as a connection does: unconsumed bytes are presented again.
std::vector<Record> Feed(const std::vector<std::string>& pieces, MsrpParser* parser = nullptr) {
  MsrpParser own;
  // A caller passes its own parser when it wants to inspect the state after feeding.
  MsrpParser& p = parser ? *parser : own;
  std::vector<Record> out;
  std::string pending;
  for (const std::string& piece : pieces) {
    pending += piece;
    // One piece can finish a message and hold the start of the next, so parsing repeats until the
    // bytes run out or the parser makes no progress.
    while (!pending.empty()) {
      int consumed = p.Parse(pending.data(), static_cast<int>(pending.size()));
      EXPECT_GE(consumed, 0);
      pending.erase(0, static_cast<size_t>(consumed));
      // Tested after the erase and before the loop condition, so a message that ends exactly with
      // the last pending byte is still collected.
      if (p.GetState() == MsrpParser::COMPLETE) {
        // Taking the message is what lets the parser go on: while it is COMPLETE, Parse consumes
        // nothing.
        out.push_back(Of(*p.GetParsedMessage()));
        continue;
      }
      // Nothing consumed and nothing complete means the parser needs the next piece or has failed;
      // without this break the loop would spin on the same bytes.
      if (consumed == 0) break;
    }
  }
  return out;
}

const std::string kPaths =
    "To-Path: msrp://10.0.0.2:7002/sr2;tcp\r\nFrom-Path: msrp://127.0.0.1:7001/sl1;tcp\r\n";

// The expected record for a SEND built with kPaths, Message-ID m1, Failure-Report yes and
// text/plain; those values must match the texts in Cases. The success option stays 0, which is
// expected both for "Success-Report: no" and for no such header.
Record Send(const std::string& tid, const std::string& content, char flag) {
  Record r;
  r.method = MSRP_METHOD_SEND;
  r.tid = tid;
  r.to = "msrp://10.0.0.2:7002/sr2;tcp";
  r.from = "msrp://127.0.0.1:7001/sl1;tcp";
  r.messageId = "m1";
  r.failure = REPORT_OPTION_YES;
  r.contentType = "text/plain";
  r.flag = flag;
  r.content = content;
  return r;
}

struct Case {
  const char* name;
  std::string text;
  Record expected;
};

// Each text holds exactly one message. Other tests pick entries by position, 0 for the plain send
// and 4 for the response, so new cases belong at the end.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Record r = Send("a1", "Hello", '$');
    r.end = 5;
    r.total = 5;
    cases.push_back({"send", "MSRP a1 SEND\r\n" + kPaths +
                                 "Message-ID: m1\r\nSuccess-Report: no\r\nFailure-Report: yes\r\n"
                                 "Byte-Range: 1-5/5\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                                 "-------a1$\r\n",
                     r});
  }
  {
    // The end line follows the headers directly, with no blank line between, so there is neither a
    // body nor a content type and the range keeps its defaults.
    Record r = Send("b2", "", '$');
    r.contentType = "";
    cases.push_back({"bodiless", "MSRP b2 SEND\r\n" + kPaths +
                                     "Message-ID: m1\r\nSuccess-Report: no\r\n"
                                     "Failure-Report: yes\r\n-------b2$\r\n",
                     r});
  }
  {
    // Another transaction's end line, and this one's marker followed by more identifier,
    // are both body.
    const std::string body = "x\r\n-------a12$\r\n-------zz$\r\n-------a1+y\r\nend";
    // The body's "-------a1+y" has the right identifier and even a valid flag; only the missing
    // line end after the flag tells it from the real end line.
    Record r = Send("a1", body, '+');
    r.start = 3;
    r.end = 0;
    r.total = 0;
    cases.push_back({"foreign end markers", "MSRP a1 SEND\r\n" + kPaths +
                                                "Message-ID: m1\r\nFailure-Report: yes\r\n"
                                                "Byte-Range: 3-*/*\r\nContent-Type: text/plain"
                                                "\r\n\r\n" +
                                                body + "\r\n-------a1+\r\n",
                     r});
  }
  {
    // The explicit length keeps the zero byte inside the literal. The literal has 13 characters,
    // so 14 also takes in its terminating zero; with the added CRLF the body is 16 bytes, matching
    // 1-16. That CRLF belongs to the body, and only the one right before the end line is dropped.
    const std::string body = std::string("bin\0ary\r\n\r\n--", 14) + "\r\n";
    Record r = Send("c3", body, '#');
    r.end = 16;
    r.total = 100;
    cases.push_back({"binary body", "MSRP c3 SEND\r\n" + kPaths +
                                        "Message-ID: m1\r\nFailure-Report: yes\r\n"
                                        "Byte-Range: 1-16/100\r\nContent-Type: text/plain\r\n\r\n" +
                                        body + "\r\n-------c3#\r\n",
                     r});
  }
  {
    Record r;
    r.method = MSRP_METHOD_RESPONSE;
    r.tid = "a1";
    r.code = 200;
    r.to = "msrp://127.0.0.1:7001/sl1;tcp";
    r.from = "msrp://10.0.0.2:7002/sr2;tcp";
    r.flag = '$';
    cases.push_back({"response",
                     "MSRP a1 200 OK\r\nTo-Path: msrp://127.0.0.1:7001/sl1;tcp\r\n"
                     "From-Path: msrp://10.0.0.2:7002/sr2;tcp\r\n-------a1$\r\n",
                     r});
  }
  {
    Record r;
    r.method = MSRP_METHOD_REPORT;
    r.tid = "r9";
    r.to = "msrp://10.0.0.2:7002/sr2;tcp";
    r.from = "msrp://127.0.0.1:7001/sl1;tcp";
    r.messageId = "m1";
    r.status = "000 200 OK";
    // The range comes from the header alone: it ends at 10 although a report has no body.
    r.end = 10;
    r.total = 10;
    r.flag = '$';
    cases.push_back({"report", "MSRP r9 REPORT\r\n" + kPaths +
                                   "Message-ID: m1\r\nByte-Range: 1-10/10\r\n"
                                   "Status: 000 200 OK\r\n-------r9$\r\n",
                     r});
  }
  {
    Record r;
    r.method = MSRP_METHOD_UNKNOWN;
    r.tid = "u1";
    r.success = REPORT_OPTION_NO;     // "partial" is no success option
    r.failure = REPORT_OPTION_PARTIAL;
    r.flag = '$';
    // Use-Path and X-Thing; the two report headers have fields of their own and are not counted.
    r.otherHeaders = 2;
    cases.push_back({"unknown method and headers",
                     "MSRP u1 FOO\r\nUse-Path: msrp://x/y;tcp\r\nX-Thing: 1\r\n"
                     "Success-Report: partial\r\nFailure-Report: partial\r\n-------u1$\r\n",
                     r});
  }
  return cases;
}

}  // namespace

TEST(MsrpParser, SameRecordWholeBytewiseAndSplitAnywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Record> whole = Feed({c.text});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], c.expected);

    std::vector<std::string> bytes;
    // Building from a count and a character keeps the zero bytes of the binary case.
    for (char ch : c.text) bytes.push_back(std::string(1, ch));
    std::vector<Record> bytewise = Feed(bytes);
    ASSERT_EQ(bytewise.size(), 1u);
    EXPECT_EQ(bytewise[0], c.expected);

    // Starts at 1 and stops before the size, so both pieces are non-empty. Every cut is tried,
    // including those inside "MSRP", a CRLF or an end marker.
    for (size_t at = 1; at < c.text.size(); ++at) {
      std::vector<Record> split = Feed({c.text.substr(0, at), c.text.substr(at)});
      ASSERT_EQ(split.size(), 1u) << "split at " << at;
      ASSERT_EQ(split[0], c.expected) << "split at " << at;
    }
  }
}

TEST(MsrpParser, TwoMessagesInOneReadAreParsedOneAtATime) {
  const std::vector<Case> cases = Cases();
  const std::string both = cases[0].text + cases[4].text;
  MsrpParser parser;
  EXPECT_EQ(parser.Parse(both.data(), static_cast<int>(both.size())),
            static_cast<int>(cases[0].text.size()));
  ASSERT_EQ(parser.GetState(), MsrpParser::COMPLETE);
  EXPECT_EQ(parser.Parse(both.data(), static_cast<int>(both.size())), 0);  // held at COMPLETE
  EXPECT_EQ(Of(*parser.GetParsedMessage()), cases[0].expected);
  EXPECT_EQ(parser.GetParsedMessage(), nullptr);
  // Parse stops at the end of the first message, so the caller has to skip the consumed bytes
  // itself before going on.
  const std::string rest = both.substr(cases[0].text.size());
  EXPECT_EQ(parser.Parse(rest.data(), static_cast<int>(rest.size())),
            static_cast<int>(rest.size()));
  EXPECT_EQ(Of(*parser.GetParsedMessage()), cases[4].expected);
}

TEST(MsrpParser, NoiseAndShortStartLinesAreDropped) {
  const Case c = Cases()[4];
  struct Row {
    const char* name;
    std::string prefix;
  } rows[] = {
      {"bytes before MSRP", "\r\nnoise 123 "},
      {"two tokens", "MSRP t1\r\n"},
      {"one token", "MSRP\r\n"},
      {"code overflow", "MSRP t1 99999999999 OK\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Exactly one record is expected: the bad prefix yields none and does not swallow the good
    // message after it.
    std::vector<Record> records = Feed({r.prefix + c.text});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], c.expected);
  }
  // Without "MSRP" or without the line's end nothing is consumed yet.
  MsrpParser parser;
  EXPECT_EQ(parser.Parse("garbage MSR", 11), 0);
  // These bytes do not continue the previous call's. Since that call consumed nothing, the parser
  // must not have kept anything from it.
  EXPECT_EQ(parser.Parse("MSRP a1 SEND", 12), 0);
  EXPECT_EQ(parser.GetState(), MsrpParser::START_LINE);
}

TEST(MsrpParser, StartLineDecidesMethodAndCode) {
  struct Row {
    const char* line;
    int method;
    int code;
  } rows[] = {{"MSRP t1 200 OK", MSRP_METHOD_RESPONSE, 200},
              {"MSRP t1 413", MSRP_METHOD_RESPONSE, 413},
              {"MSRP t1 SEND", MSRP_METHOD_SEND, 0},
              {"MSRP t1 REPORT", MSRP_METHOD_REPORT, 0},
              {"MSRP t1 FOO", MSRP_METHOD_UNKNOWN, 0},
              {"MSRP t1 RESPONSE", MSRP_METHOD_RESPONSE, 0}};
  for (const Row& r : rows) {
    std::vector<Record> records = Feed({std::string(r.line) + "\r\n-------t1$\r\n"});
    ASSERT_EQ(records.size(), 1u) << r.line;
    EXPECT_EQ(records[0].method, r.method) << r.line;
    EXPECT_EQ(records[0].code, r.code) << r.line;
    EXPECT_EQ(records[0].tid, "t1");
    EXPECT_EQ(records[0].flag, '$');
  }
}

TEST(MsrpParser, ByteRangeForms) {
  struct Row {
    const char* value;  // null: no Byte-Range header
    // For an invalid value the end is 0, while a start or total that is good by itself is kept:
    // "3-2/10" gives 3, 0 and 10, and "0-5/10" falls back to start 1.
    int64_t start, end, total;
    bool valid;
  } rows[] = {
      {nullptr, 1, 0, 0, true},
      {"1-5/5", 1, 5, 5, true},
      {"1-*/*", 1, 0, 0, true},
      {"2049-*/5000", 2049, 0, 5000, true},
      {" 7-9/20", 7, 9, 20, true},
      {"4831838226-4831838235/5368709120", 4831838226LL, 4831838235LL, 5368709120LL, true},
      {"5-5/9", 5, 5, 9, true},
      {"0-5/10", 1, 0, 10, false},
      {"3-2/10", 3, 0, 10, false},
      {"-1-5/10", 1, 0, 10, false},
      {"1-5", 1, 0, 0, false},
      {"15/20", 1, 0, 0, false},
      {"a-5/10", 1, 0, 10, false},
      {"1-5/x", 1, 0, 0, false},
      {"1-5/-3", 1, 0, 0, false},
      {"*-5/10", 1, 0, 10, false},
      {"1-99999999999999999999/100", 1, 0, 100, false},
  };
  for (const Row& r : rows) {
    std::string text = "MSRP t1 SEND\r\n";
    if (r.value) text += std::string("Byte-Range: ") + r.value + "\r\n";
    // The body is three bytes whatever the range claims: neither a differing nor an invalid range
    // cuts or rejects it.
    text += "Content-Type: text/plain\r\n\r\nabc\r\n-------t1$\r\n";
    std::vector<Record> records = Feed({text});
    ASSERT_EQ(records.size(), 1u);
    const char* name = r.value ? r.value : "(none)";
    EXPECT_EQ(records[0].start, r.start) << name;
    EXPECT_EQ(records[0].end, r.end) << name;
    EXPECT_EQ(records[0].total, r.total) << name;
    EXPECT_EQ(records[0].rangeValid, r.valid) << name;
    EXPECT_EQ(records[0].content, "abc") << name;
  }
}

TEST(MsrpParser, HeaderLinesAreBounded) {
  auto message = [](int lines) {
    std::string text = "MSRP h1 SEND\r\n";
    // The names differ, so the header count would hold even if equal names were merged.
    for (int i = 0; i < lines; ++i) text += "X-H" + std::to_string(i) + ": v\r\n";
    return text + "-------h1$\r\n";
  };
  std::vector<Record> ok = Feed({message(MsrpParser::MAX_HEADER_LINES)});
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].otherHeaders, static_cast<size_t>(MsrpParser::MAX_HEADER_LINES));

  MsrpParser parser;
  // One line over the limit, then a good message. Unlike a bad start line, this failure is final:
  // the second message must not be found.
  const std::string text = message(MsrpParser::MAX_HEADER_LINES + 1) + message(1);
  EXPECT_TRUE(Feed({text}, &parser).empty());
  EXPECT_TRUE(parser.IsFailed());
  // A failed parser consumes nothing, which is also what ends the loop in Feed.
  EXPECT_EQ(parser.Parse(text.data(), static_cast<int>(text.size())), 0);
}
