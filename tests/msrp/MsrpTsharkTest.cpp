// Frames the composers write, captured on loopback and decoded by tshark's MSRP dissector:
// every one must decode as MSRP with no malformed packet and no expert warning.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cctype>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MsrpSessionSupport.h"
#include "MsrpTestSupport.h"
#include "MsrpTshark.h"
#include "msrp/IncomingData.h"
#include "msrp/MsrpConnection.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpUtils.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "tests/support/TempDir.h"

using namespace msrp;
using namespace msrptest;

namespace {

// Takes over a buffer that a composer allocated with new[]: the bytes are copied by length, since
// a frame isn't null-terminated, and the buffer is freed here. A caller must not touch or delete
// the pointer afterwards.
std::string Take(unsigned char* out, int length) {
  std::string s(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  delete[] out;
  return s;
}

}  // namespace

TEST(MsrpTshark, ComposedFramesDecodeCleanly) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark not installed";
  zeltest::TempDir dir;
  const std::string pcap = dir.path() + "/msrp.pcapng";
  const int port = FreePort();
  RawServer server(port);
  ASSERT_EQ(server.port(), port);
  // The capture starts before the connection exists, so the file holds the stream from its first
  // packet. The filter needs the port number, which is why the port is picked first and the server
  // is then checked to have really bound it.
  PortCapture capture(dir, pcap, port);
  // Capturing on loopback may need rights the host doesn't give, so a capture that can't start
  // skips the test and shows tshark's own output instead of failing.
  if (!capture.Started()) GTEST_SKIP() << "no loopback capture here: " << capture.Output();

  // The frames: chunks of every shape, then a REPORT.
  MsrpAddress local{"127.0.0.1", 0, "msrp://127.0.0.1:7001/sl1;tcp"};
  MsrpAddress remote{"127.0.0.1", port, "msrp://127.0.0.1:" + std::to_string(port) + "/sr2;tcp"};
  // This session is never opened. It only supplies the paths and report options that
  // ComposeSendRequest writes, while the frames travel over the separate MsrpConnection below.
  MsrpSession session("MSRP-lint", local, remote, true, 4096, nullptr, "", 0, "");
  session.SetFailureReportOption(REPORT_OPTION_YES);
  const std::string content(5000, 'c');
  OutSendRequest bodiless(&session, nullptr, "", "mid0", 0);
  OutSendRequest text(&session, new std::stringstream(content), "text/plain", "mid1", 0);
  // The offsets follow on from each other: 0 + 2048 = 2048, 2048 + 2500 = 4548, and the last chunk
  // ends at 4648 of 5000, so its '#' breaks the message off early. The 2500-byte chunk is longer
  // than 2048 and so brings the open-ended form of Byte-Range before the dissector.
  struct Chunk {
    OutSendRequest* request;
    const char* tid;
    int64_t offset;
    int length;
    char flag;
  } chunks[] = {{&bodiless, "tB0dy1ess", 0, 0, '$'},
                {&text, "tx000001", 0, 2048, '+'},
                {&text, "tx000002", 2048, 2500, '+'},
                {&text, "tx000003", 4548, 100, '#'}};
  std::vector<std::string> frames;
  for (const Chunk& c : chunks) {
    OutTransaction tx(c.tid, c.request, c.offset, c.length, c.flag);
    // Null and zero are set afresh on each round, so a composer that writes nothing is caught by
    // the assertion and can't pass off the previous frame's freed pointer.
    unsigned char* out = nullptr;
    int length = 0;
    MsrpUtils::ComposeSendRequest(&session, &tx, &out, &length);
    ASSERT_NE(out, nullptr);
    frames.push_back(Take(out, length));
  }
  {
    unsigned char* out = nullptr;
    int length = 0;
    // The numbers after the status are total, zero-based start and end, so this one reads
    // 1-5000/5000. The sender's path goes before the receiver's, here local and then remote.
    MsrpUtils::ComposeReport("rp000001", MsrpReportRequest("mid1", 200, 5000, 0, 5000),
                             local.mPath, remote.mPath, &out, &length);
    frames.push_back(Take(out, length));
  }

  Recorder recorder;
  MsrpConnection connection("", local, remote, &recorder);
  MsrpSocketConfig config;
  config.mSendTimeout = 5;
  config.mTcpNoDelay = true;
  connection.Open(config);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_EQ(recorder.NextEvent(), "connected");
  std::string all;
  for (std::string& f : frames) {
    // SendChunk must report the full frame length; a shorter count would leave the peer waiting
    // for bytes that never come.
    ASSERT_EQ(connection.SendChunk(reinterpret_cast<unsigned char*>(&f[0]),
                                   static_cast<int>(f.size())),
              static_cast<int>(f.size()));
    all += f;
    // The wait is for the running total, not for this frame's size, because the peer keeps what it
    // has read until read() is called after the loop. Without it, two frames could share a segment
    // and the decode would show fewer request lines than were sent.
    ASSERT_TRUE(peer->ReadBytes(all.size()));  // one frame at a time on the wire
  }
  EXPECT_EQ(peer->read(), all);
  // The peer answers each SEND with our composer's response.
  size_t answered = 0;
  for (const Chunk& c : chunks) {
    // Rebuilds the request as the peer would have parsed it, with To-Path naming the peer.
    // ComposeResponse swaps the two paths, so the answer is addressed to local.
    IncomingData request(MSRP_METHOD_SEND, c.tid, 0);
    request.AddHeader("To-Path", remote.mPath);
    request.AddHeader("From-Path", local.mPath);
    request.ParseRawHeaders();
    unsigned char* out = nullptr;
    int length = 0;
    MsrpUtils::ComposeResponse(200, "OK", &request, &out, &length);
    answered += static_cast<size_t>(length);
    ASSERT_TRUE(peer->Write(Take(out, length)));
    // Waits for the connection to deliver this response before the next is written, which keeps
    // each response in its own segment.
    ASSERT_TRUE(recorder.messages.Pop());
  }
  // The stream is closed from our side and seen to end at the peer before the capture is stopped,
  // so no traffic is still on its way when Finish compares the file size with the payload of both
  // directions.
  connection.Close();
  ASSERT_TRUE(peer->WaitEof());
  peer.reset();
  const std::string decode = capture.Finish(all.size() + answered);
  std::vector<std::string> requests =
      Lines(Shell(decode + "-Y msrp.request.line -T fields -e msrp.request.line 2>/dev/null"));
  std::vector<std::string> responses =
      Lines(Shell(decode + "-Y msrp.response.line -T fields -e msrp.response.line 2>/dev/null"));
  // Five requests are expected, four SENDs and the REPORT, but four responses, because a REPORT is
  // not answered. On a mismatch the whole decode is printed.
  EXPECT_EQ(requests.size(), frames.size()) << Shell(decode + "2>/dev/null");
  EXPECT_EQ(responses.size(), 4u) << Shell(decode + "2>/dev/null");
  const std::string bad = Warnings(decode);
  EXPECT_TRUE(bad.empty()) << bad;
  const std::string endLines =
      Shell(decode + "-Y msrp.end.line -T fields -e msrp.end.line -e msrp.cnt.flg 2>/dev/null");
  // The end lines show that the dissector found both the abort flag and the normal end flag behind
  // the right transaction ids.
  EXPECT_NE(endLines.find("-------tx000003#"), std::string::npos) << endLines;
  EXPECT_NE(endLines.find("-------tB0dy1ess$"), std::string::npos) << endLines;
}

// What a session writes in its life on one connection: chunks of every shape, a retry, an
// abort chunk, answers of every kind and a REPORT, against a peer that writes its own.
TEST(MsrpTshark, SessionFramesDecodeCleanly) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark not installed";
  zeltest::TempDir dir;
  const std::string pcap = dir.path() + "/session.pcapng";
  const int port = FreePort();
  RawServer server(port);
  ASSERT_EQ(server.port(), port);
  PortCapture capture(dir, pcap, port);
  if (!capture.Started()) GTEST_SKIP() << "no loopback capture here: " << capture.Output();

  const std::string local = "msrp://127.0.0.1:7001/sl1;tcp";
  const std::string remote = "msrp://127.0.0.1:" + std::to_string(port) + "/sr2;tcp";
  SessionOwner owner;
  MsrpSession session("MSRP-lint", MsrpAddress{"127.0.0.1", 0, local},
                      MsrpAddress{"127.0.0.1", port, remote}, true, 3000, &owner, "", 0, "");
  session.SetFailureReportOption(REPORT_OPTION_YES);
  MsrpSocketConfig config;
  config.mSendTimeout = 5;
  config.mTcpNoDelay = true;
  session.Open(config);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  // The dissector reads only the first frame of a segment: the peer sends each frame in its
  // own (no delay, and the next only once the last is acknowledged).
  int on = 1;
  setsockopt(peer->fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  ASSERT_TRUE(owner.NextOf(EVENT_MSRP_CONNECTED));
  size_t requests = 0;
  size_t responses = 0;
  size_t bytes = 0;  // on the wire both ways
  // SIOCOUTQ gives the bytes in the send queue that are not yet acknowledged, so zero means the
  // session's side has received the frame. The size is added before writing, as Finish later needs
  // the payload of both directions.
  auto write = [&](const std::string& frame) {
    bytes += frame.size();
    return peer->Write(frame) && zeltest::WaitUntil([&] {
             int queued = -1;
             return ioctl(peer->fd(), SIOCOUTQ, &queued) == 0 && queued == 0;
           });
  };
  // Reads one frame from the session and counts it by its first character: a status such as "200"
  // starts with a digit, while "SEND" and "REPORT" don't. Frames the peer writes don't pass
  // through here and are counted where they are written.
  auto read = [&]() {
    auto f = NextFrame(*peer);
    if (f) {
      bytes += f->raw.size();
      ++(std::isdigit(static_cast<unsigned char>(f->method[0])) ? responses : requests);
    }
    return f;
  };
  // Answers the session's next frame with the given status. The request's From-Path is passed
  // first and becomes the response's To-Path, so the session recognises the answer as its own.
  auto answer = [&](int code, const char* comment) {
    auto f = read();
    if (!f) return false;
    ++responses;
    return write(ResponseFrame(f->tid, code, comment, f->Header("From-Path"), f->Header("To-Path")));
  };

  ASSERT_FALSE(session.SendBodiless().empty());
  ASSERT_TRUE(answer(200, "OK"));
  // The 5000 bytes go out as two chunks, and the 408 makes one of them go again. That is why three
  // answers are needed before the send completes.
  ASSERT_FALSE(session.SendMessage("text/plain", std::string(5000, 'm')).empty());
  ASSERT_TRUE(answer(408, "Request Timeout"));  // the first chunk goes again
  ASSERT_TRUE(answer(200, "OK"));
  ASSERT_TRUE(answer(200, "OK"));
  ASSERT_TRUE(owner.NextOf(EVENT_MSRP_SEND_COMPLETE));
  // The gate fixes where the abort falls. The test waits until the stream has reached byte 3000 of
  // 12000, aborts, and only then lets the reading go on; without this order the message could be
  // sent whole before Abort is called.
  auto gate = std::make_shared<StreamGate>(3000);
  ASSERT_FALSE(
      session.SendMessage("text/plain", new GatedStream(std::string(12000, 'a'), gate), 0).empty());
  ASSERT_TRUE(gate->WaitReached());
  session.Abort();
  gate->Release();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(answer(200, "OK"));  // "+", "+", "#"
  ASSERT_TRUE(owner.NextOf(EVENT_MSRP_CANCELED));
  // The abort is over, so the test puts the session back to ACTIVE itself before the peer starts
  // sending.
  session.TransitionTo(MsrpSession::ACTIVE);

  // The peer's frames, each drawing an answer or a REPORT from the session.
  PeerChunk good{"pg1", "pm1", local, remote, "1-5/5", "hello"};
  good.successReport = "yes";
  PeerChunk foreign{"pf1", "pm2", "msrp://127.0.0.1:7001/other;tcp", remote, "1-5/5", "hello"};
  PeerChunk unreadable{"pu1", "pm3", local, remote, "1-x/5", "hello"};
  PeerChunk outside{"po1", "pm4", local, remote, "4-8/5", "hello"};
  // Four SENDs draw five frames: the good one gets 200 and the REPORT it asked for, a To-Path of
  // another session gets 481, the range "1-x/5" can't be read and gets 400, and "4-8/5" runs past
  // its total and gets 413.
  std::vector<std::string> expected = {"200", "REPORT", "481", "400", "413"};
  for (const PeerChunk* s : {&good, &foreign, &unreadable, &outside}) {
    ASSERT_TRUE(write(SendFrame(*s)));
    ++requests;
  }
  // The peer wrote all four SENDs before reading, so this also checks that the session answers in
  // the order of arrival.
  for (const std::string& method : expected) {
    auto f = read();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->method, method);
  }
  ASSERT_TRUE(write(ReportFrame("pr1", local, remote, "pm0", "1-5/5", "000 200 OK")));
  ++requests;
  // A REPORT gets no response, so the event is the sign that the session has taken it; closing
  // earlier could cut it off.
  ASSERT_TRUE(owner.NextOf(EVENT_MSRP_REPORT_RECEIVED));

  session.Close();
  ASSERT_TRUE(peer->WaitEof());
  peer.reset();
  const std::string decode = capture.Finish(bytes);
  // tshark prints one line for each packet that has the field, even if it occurs twice there. The
  // count therefore equals the number of frames only because each was sent in its own segment.
  auto count = [&](const std::string& field) {
    return Lines(Shell(decode + "-Y " + field + " -T fields -e " + field + " 2>/dev/null")).size();
  };
  const size_t requestLines = count("msrp.request.line");
  const size_t responseLines = count("msrp.response.line");
  // By the steps above the totals are 13 requests (seven SENDs and a REPORT from the session, four
  // SENDs and a REPORT from the peer) and 11 responses (seven from the peer, four from the
  // session).
  EXPECT_EQ(requestLines, requests) << Shell(decode + "2>/dev/null");
  EXPECT_EQ(responseLines, responses) << Shell(decode + "2>/dev/null");
  const std::string bad = Warnings(decode);
  EXPECT_TRUE(bad.empty()) << bad;
  const std::string endLines = Shell(decode + "-Y msrp.end.line -T fields -e msrp.cnt.flg 2>/dev/null");
  EXPECT_NE(endLines.find('#'), std::string::npos) << endLines;
}
