// One session against a raw loopback peer that checks every frame byte by byte and feeds it
// crafted ones: chunking, abort and hold, answers to chunks, REPORTs, reassembly into memory
// and into a file, refused chunks and foreign paths, and the events the owner receives.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MsrpSessionSupport.h"
#include "MsrpTestSupport.h"
#include "msrp/MsrpSession.h"
#include "platform/android/log.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/TempDir.h"

using namespace msrp;
using namespace msrptest;

namespace {

// The ports in both paths are plain text to the tests: the sockets use server.port() or
// FreePort(), while 7001 and 7002 serve only to tell one path from another. Changing either path
// changes every frame the tests compare byte by byte.
const std::string kLocalPath = "msrp://127.0.0.1:7001/loc4l1;tcp";
// The session id rem0te2 and its port differ from the local path's, so a frame with To-Path and
// From-Path swapped can't compare equal to the expected one.
const std::string kRemotePath = "msrp://127.0.0.1:7002/rem0te2;tcp";

// Both bounds are inclusive, so IsId(tid, 11, 11) asks for exactly eleven characters. An empty
// string passes only with min 0.
bool IsId(const std::string& s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 is wherever
  // char is signed.
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// The chunk the session must write, built independently of the composer.
std::string ExpectedChunk(const std::string& tid, const std::string& mid, int64_t offset,
                          int length, int64_t total, const std::string& body, char flag) {
  // The order of the headers is part of what is tested, as the result is compared with the raw
  // frame. To-Path holds the remote path here because the session is the sender.
  std::string f = "MSRP " + tid + " SEND\r\nTo-Path: " + kRemotePath + "\r\nFrom-Path: " +
                  kLocalPath + "\r\nMessage-ID: " + mid +
                  "\r\nSuccess-Report: no\r\nFailure-Report: yes\r\n";
  // A chunk without a body has neither Byte-Range nor Content-Type and no blank line: the end line
  // follows straight after Failure-Report. That is the form of a bodiless SEND.
  if (length > 0) {
    const std::string end = length <= 2048 ? std::to_string(offset + length) : "*";
    f += "Byte-Range: " + std::to_string(offset + 1) + "-" + end + "/" + std::to_string(total) +
         "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
  }
  // The flag sits directly behind the identifier: '$' ends the message, '+' says more follows, '#'
  // says the sender gave up. The end line repeats the identifier of the first line.
  return f + "-------" + tid + flag + "\r\n";
}

// Callers change single fields on the returned copy, as the passive tests do with mReceiveTimeout.
MsrpSocketConfig Config(int sendTimeout = 5) {
  MsrpSocketConfig c;
  c.mSendTimeout = sendTimeout;
  c.mTcpNoDelay = true;
  return c;
}

// An active session connected to a raw peer, failure reports on as the owners set them.
struct Peered {
  // Declared first and so destroyed last: the session is given a pointer to the owner and has to
  // be gone before it.
  SessionOwner owner;
  RawServer server;
  std::unique_ptr<MsrpSession> session;
  std::unique_ptr<RawStream> peer;
  int fences = 0;

  // A file name other than "" puts the session in file mode, where incoming content goes to that
  // file from `offset` on. Several tests that only send pass one too, because file mode also
  // decides which failures put the session on hold.
  explicit Peered(int chunkSize, const std::string& file = "", int64_t offset = 0,
                  int sendTimeout = 5) {
    // server is a member and already listening when this body runs, so its port can go into the
    // remote address, and the connection Open starts finds a listener. With true the session is
    // the active side, which needs no local port, hence the 0.
    session = std::make_unique<MsrpSession>(
        "MSRP-test", MsrpAddress{"127.0.0.1", 0, kLocalPath},
        MsrpAddress{"127.0.0.1", server.port(), kRemotePath}, true, chunkSize, &owner, file,
        offset, "");
    session->SetFailureReportOption(REPORT_OPTION_YES);
    session->Open(Config(sendTimeout));
    // May be null when nobody connected; Up() checks that, so it has to be asserted before Write,
    // Answer or NextOf are used.
    peer = server.Accept();
  }
  ~Peered() {
    // The session goes here, while owner, server and peer still exist. Some tests have closed it
    // already, so a second Close has to do no harm.
    if (session) session->Close();
    session.reset();
  }
  // Takes the CONNECTED event out of the owner's queue, so that what a test reads afterwards
  // starts with its own events. The state is waited for as well, because a test may send at once
  // and the event alone doesn't show that the state has been set.
  bool Up() {
    auto e = owner.NextOf(EVENT_MSRP_CONNECTED);
    return peer && e && e->arg == 1 &&
           zeltest::WaitUntil([&] { return session->GetConnectionState() == MsrpConnection::CONNECTED; });
  }
  bool Write(const std::string& bytes) { return peer->Write(bytes); }
  // Reads the next frame and answers it.
  std::optional<Frame> Answer(int code, const std::string& comment = "OK") {
    auto f = NextFrame(*peer);
    // The answer goes back along the way the frame came, so its To-Path is the frame's From-Path
    // and the reverse. With no frame nothing is written, and the caller's ASSERT on the empty
    // result ends the test.
    if (f) Write(ResponseFrame(f->tid, code, comment, f->Header("From-Path"), f->Header("To-Path")));
    return f;
  }
  // A REPORT only the owner learns of: when its events arrive, everything the peer wrote
  // before it has been handled. Returns the events before the fence's own.
  std::vector<SessionEvent> Fence() {
    // A number per fence keeps a later one from being satisfied by an earlier one's events.
    const std::string mid = "fence" + std::to_string(++fences);
    // Status 200 gives the owner two events, SEND_COMPLETE and then REPORT_RECEIVED, both with
    // this message id and without moving the session to another state. It works in HOLDING too, so
    // tests can fence a held session.
    Write(ReportFrame("f" + mid, kLocalPath, kRemotePath, mid, "1-1/1", "000 200 OK"));
    // Waits for the second of the two events, so neither is left in the queue to disturb the next
    // check.
    std::vector<SessionEvent> seen = owner.Until(EVENT_MSRP_REPORT_RECEIVED, mid);
    EXPECT_FALSE(seen.empty()) << "fence " << mid << " never came";
    std::vector<SessionEvent> before;
    // Filters by message id, not by position: the fence's own SEND_COMPLETE has to go too, or
    // every test would find a 200 it didn't cause.
    for (auto& e : seen)
      if (e.messageId != mid) before.push_back(e);
    return before;
  }
  // What the peer has read and not yet taken as frames.
  bool NothingMoreWithin(std::chrono::milliseconds wait) {
    // Asks for one byte more than is already buffered, which succeeds only if something new
    // arrives. A passing check therefore takes the whole wait, which is why the waits are short.
    return !peer->ReadBytes(peer->read().size() + 1, wait);
  }
};

}  // namespace

// Cuts messages at, just below and just above a multiple of the chunk size, compares each frame
// with the independently built one, and then answers in reverse. 2048 bytes at 1024 must end with
// a full '$' chunk and no empty one behind it, while 2049 leaves a chunk of one byte.
TEST(MsrpSession, ChunksByChunkSizeAndLength) {
  struct Case {
    int chunkSize;
    int length;
    std::vector<std::pair<int, char>> chunks;  // lengths and flags on the wire
  } cases[] = {
      {1024, 0, {{0, '$'}}},
      {1024, 2500, {{1024, '+'}, {1024, '+'}, {452, '$'}}},
      {1024, 2048, {{1024, '+'}, {1024, '$'}}},
      {1024, 2049, {{1024, '+'}, {1024, '+'}, {1, '$'}}},
      {1024, 1023, {{1023, '$'}}},
      {1, 3, {{1, '+'}, {1, '+'}, {1, '$'}}},
      {4096, 5000, {{4096, '+'}, {904, '$'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("chunk size " + std::to_string(c.chunkSize) + ", length " +
                 std::to_string(c.length));
    Peered p(c.chunkSize);
    ASSERT_TRUE(p.Up());
    // Content from Pattern lets a chunk cut at the wrong offset show up as a wrong body, which a
    // run of one letter would hide.
    const std::string content = Pattern(static_cast<size_t>(c.length));
    const std::string mid = p.session->SendMessage("text/plain", content);
    ASSERT_TRUE(IsId(mid, 5, 8)) << mid;
    std::vector<std::string> tids;
    int64_t offset = 0;
    for (const auto& chunk : c.chunks) {
      auto f = NextFrame(*p.peer);
      ASSERT_TRUE(f);
      ASSERT_TRUE(IsId(f->tid, 11, 11)) << f->tid;
      // Identifiers have to be unique within the message, since the answers below are matched to
      // chunks by nothing else.
      for (const auto& t : tids) EXPECT_NE(t, f->tid);
      tids.push_back(f->tid);
      EXPECT_EQ(f->raw, ExpectedChunk(f->tid, mid, offset, chunk.first, c.length,
                                      content.substr(static_cast<size_t>(offset),
                                                     static_cast<size_t>(chunk.first)),
                                      chunk.second));
      offset += chunk.first;
    }
    // Answered out of order: progress is what has been confirmed from the start on.
    std::vector<int64_t> expected;
    // `i-- > 0` compares before it decrements, so the unsigned index runs from the last chunk to 0
    // without wrapping.
    for (size_t i = tids.size(); i-- > 0;) {
      p.Write(ResponseFrame(tids[i], 200, "OK", kLocalPath, kRemotePath));
      // Until the first chunk is confirmed nothing is contiguous from the start. For 2500 bytes
      // the answers to chunks 3 and 2 report 0, and the answer to chunk 1 jumps to 2500.
      expected.push_back(i == 0 ? c.length : 0);
    }
    std::vector<SessionEvent> events = p.owner.Until(EVENT_MSRP_SEND_COMPLETE);
    // One progress event per answer and the completion behind them. The message without content
    // also gets its progress event, 0 of 0.
    ASSERT_EQ(events.size(), tids.size() + 1);
    for (size_t i = 0; i < tids.size(); ++i) {
      EXPECT_EQ(events[i].what, EVENT_MSRP_TRANSFER_PROGRESS);
      EXPECT_EQ(events[i].progress, expected[i]);
      EXPECT_EQ(events[i].total, c.length);
      EXPECT_EQ(events[i].refCount, 1);
    }
    EXPECT_EQ(events.back().messageId, mid);
    EXPECT_EQ(events.back().status, 200);
    EXPECT_EQ(events.back().refCount, 1);  // shared with the message, so it is freed with it
    // The message and its chunks must both be forgotten by now; an entry left in either count
    // would be one that no later answer can clear.
    EXPECT_EQ(p.session->GetOutgoingCount(), 0u);
    EXPECT_EQ(p.session->GetInFlightCount(), 0u);
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(50)));
  }
}

// 350 bytes at 100 a chunk make four chunks, the last of 50. None is answered, so the test also
// shows that the next message doesn't wait for the answers to the one before, and that chunks of
// two messages don't mix.
TEST(MsrpSession, MessagesGoOutOneAfterAnother) {
  Peered p(100);
  ASSERT_TRUE(p.Up());
  std::vector<std::string> mids;
  for (int i = 0; i < 4; ++i) mids.push_back(p.session->SendMessage("text/plain", Pattern(350, i)));
  std::string bodiless = p.session->SendBodiless();
  for (int i = 0; i < 4; ++i) {
    for (int chunk = 0; chunk < 4; ++chunk) {
      auto f = NextFrame(*p.peer);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->Header("Message-ID"), mids[i]);
      EXPECT_EQ(f->flag, chunk == 3 ? '$' : '+');
    }
  }
  auto last = NextFrame(*p.peer);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Message-ID"), bodiless);
  // A bodiless SEND carries neither header, and Header() gives "" for what the frame lacks.
  EXPECT_EQ(last->Header("Byte-Range"), "");
  EXPECT_EQ(last->Header("Content-Type"), "");
}

// Abort lets the chunk being read go out as it is and marks the next one '#', which still carries
// its 100 bytes. Held in chunk 1, the wire shows bytes 1-100 with '+' and 101-200 with '#'. Held
// in chunk 3, only the last chunk remains, and it goes out with '$'.
TEST(MsrpSession, AbortAtEachPointOfAMultiChunkSend) {
  // Four chunks of 100 bytes; the sender is held while it reads chunk `heldAt`, then aborted.
  struct Case {
    const char* name;
    int heldAt;  // -1: aborted before the send starts
    std::string flags;
    int endEvent;
  } cases[] = {
      {"before the send", -1, "#", EVENT_MSRP_CANCELED},
      {"during chunk 1", 0, "+#", EVENT_MSRP_CANCELED},
      {"during chunk 2", 1, "++#", EVENT_MSRP_CANCELED},
      // What is left after the chunk being read is the last chunk: it goes out whole.
      {"during chunk 3", 2, "+++$", EVENT_MSRP_SEND_COMPLETE},
      {"during the last chunk", 3, "+++$", EVENT_MSRP_SEND_COMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    // The gate stops the sender at byte heldAt * 100 of the stream. 1 << 30 lies far beyond the
    // 400 bytes, so the send that was aborted beforehand is never held.
    auto gate = std::make_shared<StreamGate>(c.heldAt < 0 ? 1 << 30 : c.heldAt * 100,
                                             c.heldAt == 0 ? 1 : 0);
    if (c.heldAt < 0) p.session->Abort();
    // The stream is handed over as a raw pointer and the test doesn't delete it. The gate is
    // shared between stream and test, so it can be released whichever of them lives longer.
    const std::string mid =
        p.session->SendMessage("text/plain", new GatedStream(Pattern(400), gate), 0);
    ASSERT_FALSE(mid.empty());
    if (c.heldAt >= 0) {
      // The order of these three steps fixes where the abort lands. Without waiting, Abort could
      // come before the chunk was begun; without holding, after the sender had moved on. Either
      // would change the flags.
      ASSERT_TRUE(gate->WaitReached());
      p.session->Abort();
      gate->Release();
    }
    std::string flags;
    // Runs once per expected flag, so a chunk that doesn't come fails at the ASSERT. A chunk too
    // many is caught by NothingMoreWithin below.
    for (char expected : c.flags) {
      (void)expected;
      auto f = p.Answer(200);
      ASSERT_TRUE(f);
      flags += f->flag;
      // flags has already grown by this frame, so its size * 100 - 100 is where the frame's chunk
      // starts: the second frame is compared with bytes 100 to 199.
      EXPECT_EQ(f->body, Pattern(400).substr(flags.size() * 100 - 100, 100));
    }
    EXPECT_EQ(flags, c.flags);
    std::vector<SessionEvent> events = p.owner.Until(c.endEvent);
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i + 1 < events.size(); ++i)
      EXPECT_EQ(events[i].what, EVENT_MSRP_TRANSFER_PROGRESS);
    // A progress event for every answered chunk, the '#' one included, and the end event itself.
    EXPECT_EQ(events.size(), c.flags.size() + 1);
    // Nothing follows the abort chunk, and the message is gone.
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(100)));
    EXPECT_TRUE(p.Fence().empty());
    EXPECT_EQ(p.session->GetOutgoingCount(), 0u);
    // The session stays in ABORTING after the message has ended, even where the message was sent
    // whole. A test or owner that wants to send on has to move it back itself.
    EXPECT_EQ(p.session->GetState(), MsrpSession::ABORTING);
  }
}

// Two parts: first the transitions one after another on a single session, then a hold that comes
// in the middle of a message. ACTIVE and ABORTING can be left again; HOLDING can't.
TEST(MsrpSession, HoldIsFinal) {
  struct Step {
    MsrpSession::State to;
    int after;
  } steps[] = {{MsrpSession::ABORTING, MsrpSession::ABORTING},
               {MsrpSession::ACTIVE, MsrpSession::ACTIVE},
               {MsrpSession::HOLDING, MsrpSession::HOLDING},
               {MsrpSession::ACTIVE, MsrpSession::HOLDING},
               {MsrpSession::ABORTING, MsrpSession::HOLDING}};
  {
    Peered p(100);
    ASSERT_TRUE(p.Up());
    // Empties the log first, so that the line looked for below can only stem from these steps.
    platform::logring::Clear();
    for (const Step& s : steps) {
      p.session->TransitionTo(s.to);
      EXPECT_EQ(p.session->GetState(), s.after) << "to " << s.to;
    }
    EXPECT_TRUE(platform::logring::Contains("MSRP-test::TransitionTo(): cannot move out of HOLDING state!"));
  }
  // Held mid-message: the chunk being read goes out, nothing after it, not even "#".
  Peered p(100);
  ASSERT_TRUE(p.Up());
  // Holding at byte 100 means the first chunk is already out and the second is being read. The two
  // '+' frames expected below are those, and bytes 200 to 399 never go.
  auto gate = std::make_shared<StreamGate>(100);
  ASSERT_FALSE(p.session->SendMessage("text/plain", new GatedStream(Pattern(400), gate), 0).empty());
  ASSERT_TRUE(gate->WaitReached());
  p.session->TransitionTo(MsrpSession::HOLDING);
  gate->Release();
  for (char flag : std::string("++")) {
    auto f = p.Answer(200);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->flag, flag);
  }
  EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(100)));
  // After Close nothing moves and nothing is sent.
  p.session->Close();
  p.session->TransitionTo(MsrpSession::ACTIVE);
  EXPECT_EQ(p.session->GetState(), MsrpSession::HOLDING);
  // An empty id is how SendMessage says it has taken nothing. The owner gets no event for such a
  // message, so the return value has to be looked at.
  EXPECT_EQ(p.session->SendMessage("text/plain", "late"), "");
  // Waits for the end of the stream before looking at the buffer, so "nothing was sent" covers the
  // whole life of the connection.
  EXPECT_TRUE(p.peer->WaitEof());
  EXPECT_EQ(p.peer->read(), "");
}

// 200 completes the message, and 400 and 408 have the chunk sent once more. A second failure ends
// the message with status 0. 403, 415, 423, 481 and 501 end it at once with their own code, 413 is
// told as event 206, and 500 and 202 tell the owner nothing.
TEST(MsrpSession, AnswersToAChunk) {
  struct Case {
    std::vector<int> codes;  // answers to the chunk and to its retries
    bool fileMode;
    std::vector<int> events;
    int status;  // of event 200, when there is one
    // In these cases 403, 413, 423 and 481 hold a session in file mode, while one in memory stays
    // ACTIVE after every answer.
    int state;
  } cases[] = {
      {{200}, false, {202, 200}, 200, MsrpSession::ACTIVE},
      {{400, 200}, false, {202, 200}, 200, MsrpSession::ACTIVE},
      {{408, 200}, true, {202, 200}, 200, MsrpSession::ACTIVE},
      {{408, 400}, false, {200}, 0, MsrpSession::ACTIVE},
      {{413}, false, {206}, -1, MsrpSession::ACTIVE},
      {{413}, true, {206}, -1, MsrpSession::HOLDING},
      {{403}, true, {200}, 403, MsrpSession::HOLDING},
      {{415}, false, {200}, 415, MsrpSession::ACTIVE},
      {{423}, true, {200}, 423, MsrpSession::HOLDING},
      {{481}, true, {200}, 481, MsrpSession::HOLDING},
      {{501}, false, {200}, 501, MsrpSession::ACTIVE},
      {{500}, false, {}, -1, MsrpSession::ACTIVE},
      {{202}, true, {}, -1, MsrpSession::ACTIVE},
  };
  zeltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("answers " + ::testing::PrintToString(c.codes) + (c.fileMode ? " in file mode" : ""));
    // Only the file name differs between the modes; the message itself is sent from memory in
    // both.
    Peered p(100, c.fileMode ? dir.path() + "/in" : "");
    ASSERT_TRUE(p.Up());
    const std::string body = Pattern(60);
    const std::string mid = p.session->SendMessage("text/plain", body);
    std::vector<std::string> tids;
    for (int code : c.codes) {
      auto f = p.Answer(code, code == 200 ? "OK" : "Nope");
      ASSERT_TRUE(f);
      // A retry is the same chunk under a new identifier.
      EXPECT_EQ(f->raw, ExpectedChunk(f->tid, mid, 0, 60, 60, body, '$'));
      for (const auto& t : tids) EXPECT_NE(t, f->tid);
      tids.push_back(f->tid);
    }
    // Some cases expect no event, which waiting for one couldn't show. The fence proves that the
    // answers have been handled and then lists what they caused.
    std::vector<SessionEvent> events = p.Fence();
    EXPECT_EQ(Whats(events), c.events);
    for (const auto& e : events) {
      if (e.what == EVENT_MSRP_SEND_COMPLETE) {
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.messageId, mid);
      }
    }
    EXPECT_EQ(p.session->GetState(), c.state);
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(50)));
    // A stray answer to the chunk after it was settled changes nothing.
    p.Write(ResponseFrame(tids.back(), 200, "OK", kLocalPath, kRemotePath));
    EXPECT_TRUE(p.Fence().empty());
  }
}

// The message id mX1 was never sent by the session, yet its REPORT reaches the owner: these events
// follow from the status alone. 200 adds a SEND_COMPLETE, 413, 481 and 506 hold a session in file
// mode, and 500 is well formed but tells the owner nothing.
TEST(MsrpSession, ReportStatuses) {
  struct Case {
    std::string status;
    bool fileMode;
    std::vector<int> events;
    int state;
  } cases[] = {
      {"000 200 OK", false, {200, 209}, MsrpSession::ACTIVE},
      {"000 200 OK", true, {200, 209}, MsrpSession::ACTIVE},
      {"000 413 Stop Sending", true, {209}, MsrpSession::HOLDING},
      {"000 413 Stop Sending", false, {209}, MsrpSession::ACTIVE},
      {"000 481 Session Does Not Exist", true, {209}, MsrpSession::HOLDING},
      {"000 506 Session Already Bound", true, {209}, MsrpSession::HOLDING},
      {"000 408", false, {209}, MsrpSession::ACTIVE},
      {"000 500 Server Error", true, {}, MsrpSession::ACTIVE},
      {"200", true, {}, MsrpSession::ACTIVE},
      {"000 2x0 OK", true, {}, MsrpSession::ACTIVE},
      {"", true, {}, MsrpSession::ACTIVE},
  };
  zeltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("Status: " + c.status + (c.fileMode ? " in file mode" : ""));
    Peered p(100, c.fileMode ? dir.path() + "/in" : "");
    ASSERT_TRUE(p.Up());
    platform::logring::Clear();
    // The range says bytes 1 to 40 of 50, three different numbers, so an event that mixes up
    // start, end and total is noticed.
    p.Write(ReportFrame("rp1", kLocalPath, kRemotePath, "mX1", "1-40/50", c.status));
    std::vector<SessionEvent> events = p.Fence();
    EXPECT_EQ(Whats(events), c.events);
    for (const auto& e : events) {
      EXPECT_EQ(e.messageId, "mX1");
      EXPECT_EQ(e.refCount, 1);
      if (e.what == EVENT_MSRP_SEND_COMPLETE) {
        EXPECT_EQ(e.status, 200);
      }
      if (e.what == EVENT_MSRP_REPORT_RECEIVED) {
        // The code stands behind the three-digit namespace and a blank: "000 413 Stop Sending"
        // gives 413 from position 4.
        EXPECT_EQ(e.status, std::stoi(c.status.substr(4, 3)));
        EXPECT_EQ(e.rangeStart, 1);
        EXPECT_EQ(e.rangeEnd, 40);
        EXPECT_EQ(e.total, 50);
      }
    }
    EXPECT_EQ(p.session->GetState(), c.state);
    // Seven characters are the least a status can have, so "000 408" without a comment is valid.
    // "200" and "" are too short, and "000 2x0 OK" has its 'x' at position 5. The fence's own
    // status is valid and can't cause the log line.
    const bool invalid = c.status.size() < 7 || c.status[5] == 'x';
    EXPECT_EQ(platform::logring::Contains("MSRP-test::HandleIncomingReport(): Invalid Status header!"),
              invalid);
    // REPORTs are never answered.
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(50)));
  }
}

// Checks that a message completes when its last hole is filled, not when '$' arrives. Sent
// backwards, the '$' piece comes first and reports 0 contiguous bytes, the next one also 0, and
// the piece 1-4 closes the gap and completes all 10.
TEST(MsrpSession, ReassemblesIncomingMessages) {
  struct Piece {
    std::string mid;
    std::string range;
    // `from` counts from 0 in the content and `range` from 1 on the wire: "5-8/10" goes with from
    // 4 and length 4.
    size_t from;
    size_t length;
    char flag;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    // Event per piece: 202 with the contiguous count, or 201.
    std::vector<std::pair<int, int64_t>> events;
  } cases[] = {
      {"in order",
       {{"mA", "1-4/10", 0, 4, '+'}, {"mA", "5-8/10", 4, 4, '+'}, {"mA", "9-10/10", 8, 2, '$'}},
       {{202, 4}, {202, 8}, {201, 10}}},
      {"reversed",
       {{"mA", "9-10/10", 8, 2, '$'}, {"mA", "5-8/10", 4, 4, '+'}, {"mA", "1-4/10", 0, 4, '+'}},
       {{202, 0}, {202, 0}, {201, 10}}},
      {"with a gap",
       {{"mA", "1-4/10", 0, 4, '+'}, {"mA", "9-10/10", 8, 2, '$'}, {"mA", "5-8/10", 4, 4, '+'}},
       {{202, 4}, {202, 4}, {201, 10}}},
      // A chunk sent again (after a 408 on its way) counts once.
      {"repeated",
       {{"mA", "1-4/10", 0, 4, '+'}, {"mA", "1-4/10", 0, 4, '+'}, {"mA", "5-10/10", 4, 6, '$'}},
       {{202, 4}, {202, 4}, {201, 10}}},
      {"interleaved",
       {{"mA", "1-4/10", 0, 4, '+'},
        {"mB", "1-5/10", 0, 5, '+'},
        {"mA", "5-10/10", 4, 6, '$'},
        {"mB", "6-10/10", 5, 5, '$'}},
       {{202, 4}, {202, 5}, {201, 10}, {201, 10}}},
      {"total learned from $",
       {{"mA", "1-4/*", 0, 4, '+'}, {"mA", "5-10/*", 4, 6, '$'}},
       {{202, 4}, {201, 10}}},
      {"single chunk without Byte-Range", {{"mA", "", 0, 10, '$'}}, {{201, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    // Two different contents, so that interleaved messages joined under the wrong id come out
    // wrong.
    std::map<std::string, std::string> content{{"mA", Pattern(10, 1)}, {"mB", Pattern(10, 2)}};
    int n = 0;
    for (const Piece& piece : c.pieces) {
      PeerChunk s;
      s.tid = "in" + std::to_string(++n);
      s.messageId = piece.mid;
      s.toPath = kLocalPath;
      s.fromPath = kRemotePath;
      s.range = piece.range;
      s.body = content[piece.mid].substr(piece.from, piece.length);
      s.flag = piece.flag;
      p.Write(SendFrame(s));
      auto answer = NextFrame(*p.peer);
      ASSERT_TRUE(answer);
      // Every piece is answered 200 under its own identifier, the repeated one too: a peer that
      // sends a chunk again has to get its answer.
      EXPECT_EQ(answer->raw, ResponseFrame(s.tid, 200, "OK", kRemotePath, kLocalPath));
    }
    std::vector<SessionEvent> events = p.Fence();
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].what, c.events[i].first) << i;
      EXPECT_EQ(events[i].refCount, 1);
      if (events[i].what == EVENT_MSRP_TRANSFER_PROGRESS) {
        EXPECT_EQ(events[i].progress, c.events[i].second) << i;
      } else {
        EXPECT_EQ(events[i].total, c.events[i].second);
        EXPECT_EQ(events[i].content, content[events[i].messageId]);
        EXPECT_EQ(events[i].contentType, "text/plain");
      }
    }
    EXPECT_EQ(p.session->GetIncomingCount(), 0u);
  }
}

// The first chunk doesn't ask for a success report, the last one does, and that is enough for the
// whole message.
TEST(MsrpSession, SuccessReportOnCompletion) {
  // Asked for on the last chunk, the REPORT covers the message from byte 1, also in file mode
  // at a receive offset.
  zeltest::TempDir dir;
  for (bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "memory");
    Peered p(100, fileMode ? dir.path() + "/in" : "", fileMode ? 500 : 0);
    ASSERT_TRUE(p.Up());
    PeerChunk s{"s1", "mR", kLocalPath, kRemotePath, "1-6/12", "abcdef", '+'};
    p.Write(SendFrame(s));
    s = PeerChunk{"s2", "mR", kLocalPath, kRemotePath, "7-12/12", "ghijkl", '$'};
    s.successReport = "yes";
    p.Write(SendFrame(s));
    ASSERT_TRUE(NextFrame(*p.peer));
    ASSERT_TRUE(NextFrame(*p.peer));
    // Third in line: the two answers to the chunks come before the REPORT, which is therefore a
    // frame of its own and not part of the last answer.
    auto report = NextFrame(*p.peer);
    ASSERT_TRUE(report);
    // The range is that of the message, 1-12, not of the last chunk, 7-12, and the file offset of
    // 500 doesn't show in it. The session picks the identifier, so it is taken from the frame and
    // its form checked apart.
    EXPECT_EQ(report->raw, ReportFrame(report->tid, kRemotePath, kLocalPath, "mR", "1-12/12",
                                       "000 200 OK"));
    EXPECT_TRUE(IsId(report->tid, 11, 11));
  }
}

TEST(MsrpSession, FileModeWritesAtTheReceiveOffset) {
  zeltest::TempDir dir;
  const std::string path = dir.path() + "/resumed.bin";
  // The unnamed stream is closed at the end of this statement, so the 100 bytes are in the file
  // before the session opens it.
  std::ofstream(path, std::ios::binary) << std::string(100, '=');
  Peered p(100, path, 100);
  ASSERT_TRUE(p.Up());
  const std::string content = Pattern(3000);
  // Out of order, as chunks may come.
  for (int start : {2000, 0, 1000}) {
    // Ranges count from the start of what is sent, not of the file: start 2000 becomes
    // "2001-3000/3000" and has to land at byte 2100, as the receive offset of 100 is added to it.
    PeerChunk s{"f" + std::to_string(start), "mF", kLocalPath, kRemotePath,
               std::to_string(start + 1) + "-" + std::to_string(start + 1000) + "/3000",
               content.substr(static_cast<size_t>(start), 1000), start == 2000 ? '$' : '+'};
    p.Write(SendFrame(s));
    ASSERT_TRUE(NextFrame(*p.peer));
  }
  std::vector<SessionEvent> events = p.Fence();
  // The '$' chunk comes first and completes nothing; the 201 waits for the last gap.
  EXPECT_EQ(Whats(events), (std::vector<int>{202, 202, 201}));
  // In file mode the event brings the length but no content, which is already in the file.
  EXPECT_EQ(events.back().content, "");
  EXPECT_EQ(events.back().total, 3000);
  // Read while the session is still open: by the time the 201 is there, the file has to hold
  // everything, with the old 100 bytes untouched.
  EXPECT_EQ(ReadFile(path), std::string(100, '=') + content);
}

// In file mode '#' from the peer ends more than the message: the session gives up the partial
// message and moves to HOLDING. Both chunks are still answered 200 and reported as progress.
TEST(MsrpSession, AbortChunkInFileModeHoldsTheSession) {
  zeltest::TempDir dir;
  Peered p(100, dir.path() + "/partial.bin");
  ASSERT_TRUE(p.Up());
  p.Write(SendFrame({"a1", "mP", kLocalPath, kRemotePath, "1-5/20", "abcde", '+'}));
  p.Write(SendFrame({"a2", "mP", kLocalPath, kRemotePath, "6-10/20", "fghij", '#'}));
  for (const char* tid : {"a1", "a2"}) {
    auto f = NextFrame(*p.peer);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->raw, ResponseFrame(tid, 200, "OK", kRemotePath, kLocalPath));
  }
  // The two calls in braces run from left to right, so the events stand in the order they came.
  std::vector<SessionEvent> events = {*p.owner.Next(), *p.owner.Next()};
  EXPECT_EQ(Whats(events), (std::vector<int>{202, 202}));
  EXPECT_EQ(p.session->GetState(), MsrpSession::HOLDING);
  EXPECT_EQ(p.session->GetIncomingCount(), 0u);
  // Later SENDs are refused when their sender asks for failure reports, else ignored.
  PeerChunk quiet{"a3", "mQ", kLocalPath, kRemotePath, "1-3/3", "xyz", '$'};
  quiet.failureReport = "no";
  p.Write(SendFrame(quiet));
  p.Write(SendFrame({"a4", "mQ", kLocalPath, kRemotePath, "1-3/3", "xyz", '$'}));
  auto refused = NextFrame(*p.peer);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->raw, ResponseFrame("a4", 413, "Forbidden", kRemotePath, kLocalPath));
  // Refused SENDs stay between the session and its peer; the owner hears of neither.
  EXPECT_FALSE(p.owner.Next(std::chrono::milliseconds(100)).has_value());
}

TEST(MsrpSession, RefusesChunksOutsideTheMessageOrTheBound) {
  struct Piece {
    std::string range;
    std::string body;
    char flag;
    std::string failureReport;
  };
  struct Case {
    const char* name;
    int64_t bound;  // 0: the default
    std::vector<Piece> pieces;
    int lastCode;  // the answer to the last piece; 0 for none
    std::vector<int> events;
  } cases[] = {
      {"starts below 1", 0, {{"0-4/10", "abcde", '+', "yes"}}, 413, {213}},
      {"ends past the total", 0, {{"8-12/10", "abcde", '+', "yes"}}, 413, {213}},
      {"ends past the first chunk's total",
       0,
       {{"1-4/10", "abcd", '+', "yes"}, {"7-11/20", "abcde", '+', "yes"}},
       413,
       {202, 213}},
      {"ends past the bound", 16, {{"10-20/*", "abcdefghijk", '+', "yes"}}, 413, {213}},
      {"quietly past the bound", 16, {{"10-20/*", "abcdefghijk", '+', "no"}}, 0, {213}},
      {"at the bound", 16, {{"6-16/16", "abcdefghijk", '+', "yes"}}, 200, {202}},
      {"grown past a total learned from $",
       0,
       {{"9-10/*", "ij", '+', "yes"}, {"1-4/*", "abcd", '$', "yes"}},
       413,
       {202, 213}},
      {"unreadable range", 0, {{"abc", "abcde", '+', "yes"}}, 400, {}},
      {"unreadable end", 0, {{"1-x/10", "abcde", '+', "yes"}}, 400, {}},
      {"end before start", 0, {{"5-2/10", "abcde", '+', "yes"}}, 400, {}},
      {"no slash", 0, {{"1-5", "abcde", '+', "yes"}}, 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    if (c.bound) p.session->SetReceiveBound(c.bound);
    int n = 0;
    for (const Piece& piece : c.pieces) {
      PeerChunk s{"r" + std::to_string(++n), "mO", kLocalPath, kRemotePath, piece.range, piece.body,
                 piece.flag};
      s.failureReport = piece.failureReport;
      p.Write(SendFrame(s));
      const bool last = n == static_cast<int>(c.pieces.size());
      // Nothing is read here, as no answer is due; NothingMoreWithin below would notice one.
      if (last && c.lastCode == 0) continue;
      auto f = NextFrame(*p.peer);
      ASSERT_TRUE(f);
      const int code = last ? c.lastCode : 200;
      const std::string comment = code == 200 ? "OK" : code == 400 ? "Bad Request" : "Forbidden";
      EXPECT_EQ(f->raw, ResponseFrame(s.tid, code, comment, kRemotePath, kLocalPath));
    }
    EXPECT_EQ(Whats(p.Fence()), c.events);
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(50)));
    // A refused message takes its earlier pieces with it: after {202, 213} nothing is pending.
    // Only the case that ends with a single 202 still waits for its rest.
    EXPECT_EQ(p.session->GetIncomingCount(), c.events == std::vector<int>{202} ? 1u : 0u);
    EXPECT_EQ(p.session->GetState(), MsrpSession::ACTIVE);
  }
}

// Differs from a range that is merely too far: here the body itself, 5000 bytes against a bound of
// 4096, is more than the session will gather, and it ends the connection.
TEST(MsrpSession, BodyLongerThanTheBoundEndsTheConnection) {
  Peered p(100);
  ASSERT_TRUE(p.Up());
  p.session->SetReceiveBound(4096);
  PeerChunk s{"big", "mBig", kLocalPath, kRemotePath, "1-5000/5000", Pattern(5000), '$'};
  p.Write(SendFrame(s));
  EXPECT_TRUE(p.owner.NextOf(EVENT_MSRP_SOCKET_FAILURE));
  EXPECT_EQ(p.session->GetIncomingCount(), 0u);
  // Sending is refused as soon as the failure is known, before the owner has called Close.
  EXPECT_EQ(p.session->SendMessage("text/plain", "after"), "");
  p.session->Close();
  EXPECT_TRUE(p.peer->WaitEof());
}

// Scheme, host and transport compare without regard to case, the session id with it. The To-Path
// must be a single URI. In a From-Path of several the last one is the sender, so a relay may stand
// in front of the peer but nobody behind it.
TEST(MsrpSession, TakesOnlyRequestsOnItsOwnPaths) {
  struct Case {
    const char* name;
    std::string toPath;
    std::string fromPath;
    std::string failureReport;
    bool taken;
  } cases[] = {
      {"own paths", kLocalPath, kRemotePath, "yes", true},
      {"relay hop in the From-Path", kLocalPath,
       "msrp://10.1.1.1:2855/relayhop;tcp " + kRemotePath, "yes", true},
      {"case of scheme, host and transport", "MSRP://127.0.0.1:7001/loc4l1;TCP",
       "msrp://127.0.0.1:7002/rem0te2;Tcp", "yes", true},
      {"other session id", "msrp://127.0.0.1:7001/other;tcp", kRemotePath, "yes", false},
      {"session id of another case", "msrp://127.0.0.1:7001/LOC4L1;tcp", kRemotePath, "yes", false},
      {"other port", "msrp://127.0.0.1:7009/loc4l1;tcp", kRemotePath, "yes", false},
      {"two URIs in the To-Path", kLocalPath + " msrp://127.0.0.1:7003/x;tcp", kRemotePath, "yes",
       false},
      {"other sender", kLocalPath, "msrp://127.0.0.1:7002/intruder;tcp", "yes", false},
      {"other sender behind a relay", kLocalPath,
       kRemotePath + " msrp://127.0.0.1:7002/intruder;tcp", "yes", false},
      {"other transport", kLocalPath, "msrp://127.0.0.1:7002/rem0te2;sctp", "yes", false},
      {"empty From-Path", kLocalPath, "", "yes", false},
      {"foreign and quiet", "msrp://127.0.0.1:7001/other;tcp", kRemotePath, "no", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    PeerChunk s{"p1", "mPath", c.toPath, c.fromPath, "1-5/5", "hello", '$'};
    s.failureReport = c.failureReport;
    p.Write(SendFrame(s));
    // A REPORT on the same paths is taken or dropped alike.
    p.Write(ReportFrame("p2", c.toPath, c.fromPath, "mRep", "1-5/5", "000 200 OK"));
    if (c.taken || c.failureReport == "yes") {
      auto f = NextFrame(*p.peer);
      ASSERT_TRUE(f);
      // The answer repeats the paths as they came, with their own upper and lower case and all
      // their hops, only swapped.
      EXPECT_EQ(f->raw, c.taken ? ResponseFrame("p1", 200, "OK", c.fromPath, c.toPath)
                                : ResponseFrame("p1", 481, "Session Does Not Exist", c.fromPath,
                                                c.toPath));
    }
    std::vector<SessionEvent> events = p.Fence();
    // 201 is the SEND's; 200 and 209 are the REPORT's. A foreign frame must leave no event at all,
    // even where it is answered 481.
    EXPECT_EQ(Whats(events), c.taken ? (std::vector<int>{201, 200, 209}) : std::vector<int>{});
    if (c.taken && !events.empty()) {
      EXPECT_EQ(events[0].content, "hello");
    }
    EXPECT_EQ(p.session->GetIncomingCount(), 0u);
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(50)));
  }
}

// The passive side's port may be reached by the peer of the session that had it before, which
// still believes its session open. Only a first message on this session's paths binds the
// connection: a peer whose first message is another session's is dropped (a SEND answered
// 481 first), the port listening all along, and this session's own peer taken next. The
// owner hears of the connection only then, so that what it sends on hearing of it (as every
// owner does) goes to the session's peer and never to the stranger.
TEST(MsrpSession, PassiveSessionIsBoundByTheFirstMessageOnItsPaths) {
  // Differs from the local path in the session id alone, so nothing but that id can turn the
  // stranger away.
  const std::string otherPath = "msrp://127.0.0.1:7001/other;tcp";
  struct Case {
    const char* name;
    bool send;  // else a REPORT, which is never answered
  } cases[] = {
      {"another session's SEND", true},
      {"another session's REPORT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOwner owner;
    const int port = FreePort();
    MsrpSocketConfig config = Config();
    config.mReceiveTimeout = 10;
    auto session = std::make_unique<MsrpSession>(
        "MSRP-passive", MsrpAddress{"127.0.0.1", port, kLocalPath},
        MsrpAddress{"127.0.0.1", 0, kRemotePath}, false, 100, &owner, "", 0, "");
    session->Open(config);
    auto stranger = RawConnect(port);
    ASSERT_TRUE(stranger);
    // The port still listens while the first peer has said nothing: one try must do.
    RawStream ours(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback("127.0.0.1", port);
    ASSERT_EQ(connect(ours.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 0)
        << "refused while the first peer was not yet bound";
    auto early = owner.NextOf(EVENT_MSRP_CONNECTED, std::chrono::milliseconds(200));
    EXPECT_FALSE(early) << "connected while its only peer had said nothing";
    // Reached only if CONNECTED came too soon: the text would then be written to the stranger,
    // where the check for an empty buffer below would find it.
    if (early) session->SendMessage("text/plain", "too early");
    ASSERT_TRUE(stranger->Write(
        c.send ? SendFrame(PeerChunk{"s1", "mS", otherPath, kRemotePath, "1-5/5", "stale", '$'})
               : ReportFrame("s2", otherPath, kRemotePath, "mS", "1-5/5", "000 200 OK")));
    // Only a SEND gets the 481. The stranger with a REPORT is dropped without a word, which the
    // two checks below expect in both cases.
    if (c.send) {
      auto f = NextFrame(*stranger);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->raw, ResponseFrame("s1", 481, "Session Does Not Exist", kRemotePath, otherPath));
    }
    EXPECT_TRUE(stranger->WaitEof()) << "the other session's peer was kept";
    EXPECT_EQ(stranger->read(), "") << "written to the other session's peer";
    // This peer connected long before it speaks, and it has to have been kept waiting while the
    // stranger was sent away.
    ASSERT_TRUE(ours.Write(
        SendFrame(PeerChunk{"o1", "mO", kLocalPath, kRemotePath, "1-5/5", "hello", '$'})));
    auto answer = NextFrame(ours);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->raw, ResponseFrame("o1", 200, "OK", kRemotePath, kLocalPath));
    // Connected, then the first message: the owner may answer the connection at once.
    std::vector<SessionEvent> events = owner.Until(EVENT_MSRP_RECEIVE_COMPLETE);
    // Exactly two events: the stranger's connection has left none, and CONNECTED comes before the
    // message that bound the session.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, EVENT_MSRP_CONNECTED);
    EXPECT_EQ(events[0].arg, 1);
    EXPECT_EQ(events[1].content, "hello");
    // Sends in the other direction as well, which shows that the session writes to the bound
    // connection and not only reads from it.
    const std::string mid = session->SendMessage("text/plain", "reply");
    auto reply = NextFrame(ours);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header("Message-ID"), mid);
    EXPECT_EQ(reply->body, "reply");
    // Bound now: the port listens no more, and the owner heard of one connection.
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !zeltest::TcpPortListening(port); }));
    EXPECT_FALSE(owner.NextOf(EVENT_MSRP_CONNECTED, std::chrono::milliseconds(100)));
    session->Close();
    session.reset();
  }
}

// A peer that connects and says nothing does not hold the passive side: once another peer
// knocks it gives way (an active end speaks as soon as it has connected), and with none
// behind it the session fails when the wait for its peer is over, as if nobody had come.
TEST(MsrpSession, PassiveSessionIsNotHeldByASilentPeer) {
  struct Case {
    const char* name;
    bool ownBehind;  // the session's own peer connects behind the silent one
  } cases[] = {
      {"the session's peer behind a silent one", true},
      {"only a silent peer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOwner owner;
    const int port = FreePort();
    MsrpSocketConfig config = Config();
    // Kept low, so that the session with only a silent peer fails within the 10 s the test waits
    // for it.
    config.mReceiveTimeout = 4;
    auto session = std::make_unique<MsrpSession>(
        "MSRP-passive", MsrpAddress{"127.0.0.1", port, kLocalPath},
        MsrpAddress{"127.0.0.1", 0, kRemotePath}, false, 100, &owner, "", 0, "");
    session->Open(config);
    auto silent = RawConnect(port);
    ASSERT_TRUE(silent);
    std::unique_ptr<RawStream> ours;
    if (c.ownBehind) {
      ours = RawConnect(port);
      ASSERT_TRUE(ours);
      // Written without waiting for the silent peer to go: the bytes stay in the socket's buffer
      // until the session gets to this connection.
      ASSERT_TRUE(ours->Write(
          SendFrame(PeerChunk{"o1", "mO", kLocalPath, kRemotePath, "1-5/5", "hello", '$'})));
    }
    // True of both cases for different reasons: with another peer behind it the silent one gives
    // way, and alone it is dropped when the session's wait is over.
    EXPECT_TRUE(silent->WaitEof(std::chrono::milliseconds(10000))) << "the silent peer was kept";
    if (c.ownBehind) {
      auto answer = NextFrame(*ours);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->raw, ResponseFrame("o1", 200, "OK", kRemotePath, kLocalPath));
      std::vector<SessionEvent> events = owner.Until(EVENT_MSRP_RECEIVE_COMPLETE);
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].what, EVENT_MSRP_CONNECTED);
      EXPECT_EQ(events[0].arg, 1);
      EXPECT_EQ(events[1].content, "hello");
    } else {
      auto failed = owner.NextOf(EVENT_MSRP_CONNECTED, std::chrono::milliseconds(10000));
      ASSERT_TRUE(failed) << "still waiting for the silent peer";
      // The same event as for success, with arg 0 in place of 1, so an owner has to look at arg
      // before it sends.
      EXPECT_EQ(failed->arg, 0);
      EXPECT_FALSE(zeltest::TcpPortListening(port));
    }
    session->Close();
    session.reset();
  }
}

// A chunk size of 0 would never move the offset forward, so the session must refuse before it
// queues anything. All three ways of sending are tried, each with an empty id as its answer.
TEST(MsrpSession, ChunkSizeBelowOneSendsNothing) {
  zeltest::TempDir dir;
  const std::string file = dir.Write("out.txt", "file content");
  for (int chunkSize : {0, -1}) {
    SCOPED_TRACE(chunkSize);
    Peered p(chunkSize);
    ASSERT_TRUE(p.Up());
    EXPECT_EQ(p.session->SendMessage("text/plain", "text"), "");
    EXPECT_EQ(p.session->SendBodiless(), "");
    EXPECT_EQ(p.session->SendFile("text/plain", file, 0), "");
    EXPECT_EQ(p.session->GetOutgoingCount(), 0u);
    EXPECT_TRUE(p.NothingMoreWithin(std::chrono::milliseconds(100)));
  }
}

// `end` is exclusive and -1 stands for the end of the file: 1000 to 3000 sends 2000 bytes, 4999 to
// 5000 sends one. An end at or before the start sends nothing and gives an empty id.
TEST(MsrpSession, SendsFilesAndRanges) {
  zeltest::TempDir dir;
  const std::string content = Pattern(5000, 3);
  const std::string file = dir.Write("out.bin", content);
  struct Case {
    int64_t start;
    int64_t end;
    size_t from;
    size_t length;  // 0: nothing is sent
  } cases[] = {{0, -1, 0, 5000}, {1000, -1, 1000, 4000}, {1000, 3000, 1000, 2000},
               {4999, 5000, 4999, 1}, {3000, 3000, 0, 0}, {3000, 2000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
    Peered p(2048);
    ASSERT_TRUE(p.Up());
    const std::string mid = p.session->SendFile("text/plain", file, c.start, c.end);
    if (c.length == 0) {
      EXPECT_EQ(mid, "");
      continue;
    }
    std::string received;
    int64_t offset = 0;
    while (received.size() < c.length) {
      auto f = p.Answer(200);
      ASSERT_TRUE(f);
      const int length = static_cast<int>(f->body.size());
      const bool last = received.size() + f->body.size() == c.length;
      // On the wire the part is a message of its own: offset starts at 0 and the total is the
      // part's length. For 1000 to the end the first range is "1-2048/4000", while the body is
      // taken from byte 1000 of the file.
      EXPECT_EQ(f->raw, ExpectedChunk(f->tid, mid, offset, length, static_cast<int64_t>(c.length),
                                      content.substr(c.from + received.size(), f->body.size()),
                                      last ? '$' : '+'));
      received += f->body;
      offset += length;
    }
    EXPECT_EQ(received, content.substr(c.from, c.length));
    auto done = p.owner.NextOf(EVENT_MSRP_SEND_COMPLETE);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
  }
  Peered p(2048);
  ASSERT_TRUE(p.Up());
  platform::logring::Clear();
  // A file that can't be opened gives the same empty id as an empty range; the log line is what
  // tells the two apart.
  EXPECT_EQ(p.session->SendFile("text/plain", dir.path() + "/missing.bin", 0), "");
  EXPECT_TRUE(platform::logring::Contains("MSRP-test::SendFile(): file open failure"));
}

TEST(MsrpSession, FailedWriteWakesTheReceiveThread) {
  // The peer reads only the start of a chunk too big for the socket buffers, answers it,
  // and resets: the write fails while the receive thread waits for it to end.
  Peered p(32 * 1024 * 1024, "", 0, 30);
  ASSERT_TRUE(p.Up());
  platform::logring::Clear();
  const std::string mid = p.session->SendMessage("text/plain", std::string(32 * 1024 * 1024, 'w'));
  // Waits for the first line only. Reading on would empty the socket buffers and let the write
  // finish.
  ASSERT_TRUE(p.peer->ReadUntil(" SEND\r\n"));
  const std::string& read = p.peer->read();
  // "MSRP " is five characters long, so in "MSRP abc SEND" the blank is found at 8, and 8 - 5
  // leaves the three characters of the identifier.
  const std::string tid = read.substr(5, read.find(" SEND") - 5);
  ASSERT_TRUE(p.Write(ResponseFrame(tid, 200, "OK", kLocalPath, kRemotePath)));
  // Give the receive thread the answer before the reset.
  ASSERT_TRUE(platform::logring::WaitForLine("Incoming transaction [response]",
                                             std::chrono::milliseconds(5000)));
  // Only after the answer has been logged: a reset can discard bytes the other side has not read
  // yet, and then nothing would be waiting for the write.
  p.peer->Reset();
  // Well within the 30 s send timeout the session learns of the broken connection.
  EXPECT_TRUE(p.owner.NextOf(EVENT_MSRP_SOCKET_FAILURE, std::chrono::milliseconds(10000)));
  EXPECT_TRUE(platform::logring::Contains("MSRP-test::SendTransaction(): Send failed!"));
  EXPECT_FALSE(platform::logring::Contains("chunk still being written"));
  // Runs on another thread so that a Close that doesn't return within 10 s is reported as a failed
  // expectation.
  auto close = std::async(std::launch::async, [&] { p.session->Close(); });
  EXPECT_EQ(close.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Leaves one message unanswered and one half received, then checks that destruction counts both
// and names the incoming one.
TEST(MsrpSession, DestructionCountsWhatIsLeft) {
  platform::logring::Clear();
  {
    Peered p(100);
    ASSERT_TRUE(p.Up());
    const std::string mid = p.session->SendMessage("text/plain", "never answered");
    ASSERT_TRUE(NextFrame(*p.peer));
    p.Write(SendFrame({"d1", "mHalf", kLocalPath, kRemotePath, "1-5/10", "abcde", '+'}));
    ASSERT_TRUE(NextFrame(*p.peer));
    // The single event is the progress of mHalf. After the fence both counts are settled and can
    // be read.
    EXPECT_TRUE(p.Fence().size() == 1u);
    EXPECT_EQ(p.session->GetOutgoingCount(), 1u);
    EXPECT_EQ(p.session->GetIncomingCount(), 1u);
  }
  // Looked for after the block, because ~Peered destroys the session at its end and the lines are
  // written then.
  EXPECT_TRUE(platform::logring::Contains("MSRP-test::~MsrpSession(): # of remaining/failed outgoing messages = 1"));
  EXPECT_TRUE(platform::logring::Contains("MSRP-test::~MsrpSession(): # of pending incoming requests = 1"));
  EXPECT_TRUE(platform::logring::Contains("MSRP-test::~MsrpSession(): mHalf"));
}

namespace {

// Shorter waits for answers and for stalled messages, for every session of the test.
struct ShortWaits {
  // Both waits belong to the class, not to one session, so they have to be set before the session
  // starts and put back afterwards. Declared ahead of Peered, the guard outlives the session, and
  // it restores the defaults even when an ASSERT leaves the test early.
  ShortWaits(int transactionMs, int incompleteMs) {
    MsrpSession::SetTransactionTimeout(transactionMs);
    MsrpSession::SetIncompleteExpiry(incompleteMs);
  }
  ~ShortWaits() {
    MsrpSession::SetTransactionTimeout(MsrpSession::TRANSACTION_TIMEOUT_MS);
    MsrpSession::SetIncompleteExpiry(MsrpSession::INCOMPLETE_EXPIRY_MS);
  }
};

// Writes one chunk from the peer and returns the code of its answer (0: none came).
int Offer(Peered& p, const PeerChunk& s) {
  p.Write(SendFrame(s));
  auto f = NextFrame(*p.peer);
  // In an answer the status code stands where a request has its method, so "413" is read from
  // there. The next frame is taken to be the answer, so callers must have read all earlier ones.
  return f ? std::atoi(f->method.c_str()) : 0;
}

}  // namespace

// The largest value is 2^63 - 1. A start one below it with four bytes would end past it, so start
// + length - 1 mustn't be computed before the start is compared. What fits 64 bits but lies too
// far is answered 413; what doesn't fit is unreadable and answered 400.
TEST(MsrpSession, ByteRangeNumbersAreCheckedBeforeAnySum) {
  // Each of these once overflowed the chunk's end or sized the message's memory by it.
  const std::string max = "9223372036854775807";
  const std::string maxLess1 = "9223372036854775806";
  struct Case {
    const char* name;
    std::string range;
    std::string body;
    char flag;
    int code;
    std::vector<int> events;
  } cases[] = {
      {"start one below the largest, end open", maxLess1 + "-*/*", "abcd", '+', 413, {213}},
      {"start one below the largest, last chunk", maxLess1 + "-*/*", "abcd", '$', 413, {213}},
      {"end and total the largest", maxLess1 + "-" + max + "/" + max, "ab", '+', 413, {213}},
      {"the largest start", max + "-*/*", "abcd", '+', 413, {213}},
      {"a start past 64 bits", "9223372036854775808-*/*", "abcd", '+', 400, {}},
      {"a total past 64 bits", "1-4/9223372036854775808", "abcd", '+', 400, {}},
      {"the largest total", "1-4/" + max, "abcd", '+', 200, {202}},
      {"ending at the receive bound", "10485757-*/*", "abcd", '+', 200, {202}},
      {"ending one past the receive bound", "10485758-*/*", "abcd", '+', 413, {213}},
      {"the end below a long body", "1-10/100", std::string(50, 'x'), '+', 400, {}},
      {"the end of a large range below its body", maxLess1 + "-" + max + "/*", "abcd", '+', 400, {}},
      {"an interrupted chunk, shorter than its range", "1-10/100", "abcde", '#', 200, {202}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    EXPECT_EQ(Offer(p, {"x1", "mX", kLocalPath, kRemotePath, c.range, c.body, c.flag}), c.code);
    EXPECT_EQ(Whats(p.Fence()), c.events);
    // The session goes on: a whole message after it is taken as ever.
    EXPECT_EQ(Offer(p, {"x2", "mOk", kLocalPath, kRemotePath, "1-2/2", "ok", '$'}), 200);
    std::vector<SessionEvent> after = p.Fence();
    // Exactly one event: the refused or partial message before it must not leak anything into this
    // one.
    ASSERT_EQ(Whats(after), std::vector<int>{201});
    EXPECT_EQ(after[0].content, "ok");
    EXPECT_EQ(p.session->GetConnectionState(), MsrpConnection::CONNECTED);
  }
}

// Were memory sized by the position of the last byte, the ten messages would take 100 MB for ten
// bytes. Bytes and pieces are counted as they arrive.
TEST(MsrpSession, IncompleteMessagesHoldWhatArrivedNotWhatTheyClaim) {
  Peered p(100);
  ASSERT_TRUE(p.Up());
  // One byte far into each message, under new identifiers, as a peer claiming much would.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    // Byte 10000000 lies below the default receive bound, so the chunk is taken and not refused.
    ASSERT_EQ(Offer(p, {"s" + n, "mS" + n, kLocalPath, kRemotePath, "10000000-10000000/*", "z", '+'}),
              200);
  }
  EXPECT_EQ(p.session->GetIncomingCount(), 10u);
  EXPECT_EQ(p.session->GetIncomingBytes(), 10);
  EXPECT_EQ(p.session->GetIncomingPieces(), 10u);
  // Filled in from both ends towards the far byte, a message still comes out whole.
  const std::string text = Pattern(20);
  // The '$' chunk comes first with 15-20, then 1-5. They don't touch, so the message holds two
  // pieces and 6 + 5 = 11 bytes until 6-14 closes the gap.
  ASSERT_EQ(Offer(p, {"f1", "mF", kLocalPath, kRemotePath, "15-20/20", text.substr(14), '$'}), 200);
  ASSERT_EQ(Offer(p, {"f2", "mF", kLocalPath, kRemotePath, "1-5/20", text.substr(0, 5), '+'}), 200);
  EXPECT_EQ(p.session->GetIncomingBytes(), 10 + 11);
  EXPECT_EQ(p.session->GetIncomingPieces(), 12u);
  ASSERT_EQ(Offer(p, {"f3", "mF", kLocalPath, kRemotePath, "6-14/20", text.substr(5, 9), '+'}), 200);
  std::vector<SessionEvent> events = p.Fence();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().what, EVENT_MSRP_RECEIVE_COMPLETE);
  EXPECT_EQ(events.back().content, text);
  // A complete message gives its bytes back, and only the ten far ones are left.
  EXPECT_EQ(p.session->GetIncomingBytes(), 10);
}

// Three limits are each tried right at their edge: the number of messages, the bytes and the
// pieces. Each block has a session of its own, so no budget is used up by another block.
TEST(MsrpSession, IncompleteMessagesHaveABudget) {
  {
    SCOPED_TRACE("messages");
    Peered p(100);
    ASSERT_TRUE(p.Up());
    const size_t most = MsrpSession::MAX_INCOMPLETE_MESSAGES;
    for (size_t i = 0; i < most; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_EQ(Offer(p, {"m" + n, "mM" + n, kLocalPath, kRemotePath, "1-2/4", "ab", '+'}), 200);
    }
    // Refusing a new message must not touch those already begun.
    EXPECT_EQ(Offer(p, {"over", "mOver", kLocalPath, kRemotePath, "1-2/4", "ab", '+'}), 413);
    EXPECT_EQ(p.session->GetIncomingCount(), most);
    // The messages already taken go on; one completed makes room for another.
    EXPECT_EQ(Offer(p, {"end0", "mM0", kLocalPath, kRemotePath, "3-4/4", "cd", '$'}), 200);
    EXPECT_EQ(Offer(p, {"next", "mNext", kLocalPath, kRemotePath, "1-2/4", "ab", '+'}), 200);
    std::vector<int> whats = Whats(p.Fence());
    EXPECT_EQ(std::count(whats.begin(), whats.end(), EVENT_MSRP_RECEIVED_TOO_MUCH), 1);
    EXPECT_EQ(std::count(whats.begin(), whats.end(), EVENT_MSRP_RECEIVE_COMPLETE), 1);
    // One of the full number was completed and mNext took its place.
    EXPECT_EQ(p.session->GetIncomingCount(), most);
  }
  {
    SCOPED_TRACE("bytes");
    Peered p(100);
    ASSERT_TRUE(p.Up());
    const int64_t budget = MsrpSession::MAX_INCOMPLETE_BYTES;
    // Ten bytes short of the receive bound, so that the chunk is refused by neither the bound nor
    // the byte budget and leaves a known rest.
    const size_t big = static_cast<size_t>(MsrpSession::DEFAULT_RECEIVE_BOUND) - 10;
    const std::string range = "1-" + std::to_string(big) + "/*";
    ASSERT_EQ(Offer(p, {"b1", "mB1", kLocalPath, kRemotePath, range, std::string(big, 'b'), '+'}), 200);
    const size_t rest = static_cast<size_t>(budget) - big;
    // One byte more than the rest of the budget: refused, with mB1 and its bytes staying as they
    // are. The same length less that byte then fills the budget exactly.
    const std::string second = "1-" + std::to_string(rest + 1) + "/*";
    EXPECT_EQ(Offer(p, {"b2", "mB2", kLocalPath, kRemotePath, second, std::string(rest + 1, 'c'), '+'}),
              413);
    EXPECT_EQ(p.session->GetIncomingBytes(), static_cast<int64_t>(big));
    // What fits the rest is taken.
    const std::string fits = "1-" + std::to_string(rest) + "/*";
    EXPECT_EQ(Offer(p, {"b3", "mB3", kLocalPath, kRemotePath, fits, std::string(rest, 'c'), '+'}), 200);
    EXPECT_EQ(p.session->GetIncomingBytes(), budget);
    EXPECT_EQ(Whats(p.Fence()), (std::vector<int>{202, 213, 202}));
  }
  {
    SCOPED_TRACE("pieces");
    Peered p(100);
    ASSERT_TRUE(p.Up());
    // Every other byte: each chunk is a piece of its own.
    const size_t most = MsrpSession::MAX_INCOMPLETE_PIECES;
    std::string frames;
    for (size_t i = 0; i < most; ++i) {
      // Bytes 1, 3, 5 and so on: neighbouring chunks never touch, so they can't be joined into one
      // piece.
      const std::string at = std::to_string(2 * i + 1);
      frames += SendFrame({"p" + std::to_string(i), "mP", kLocalPath, kRemotePath,
                           at + "-" + at + "/*", "p", '+'});
    }
    // All frames go out together and the answers are read afterwards, which spares a round trip
    // for each piece.
    p.Write(frames);
    for (size_t i = 0; i < most; ++i) {
      auto f = NextFrame(*p.peer);
      ASSERT_TRUE(f);
      ASSERT_EQ(f->method, "200") << i;
    }
    EXPECT_EQ(p.session->GetIncomingPieces(), most);
    const std::string at = std::to_string(2 * most + 1);
    EXPECT_EQ(Offer(p, {"pOver", "mP", kLocalPath, kRemotePath, at + "-" + at + "/*", "p", '+'}), 413);
    // The message that broke it is gone with what it held.
    EXPECT_EQ(p.session->GetIncomingCount(), 0u);
    EXPECT_EQ(p.session->GetIncomingPieces(), 0u);
  }
}

TEST(MsrpSession, StalledIncompleteMessageIsDropped) {
  // Only the expiry of incomplete messages is shortened, to 300 ms; the wait for answers keeps its
  // default.
  ShortWaits waits(MsrpSession::TRANSACTION_TIMEOUT_MS, 300);
  Peered p(100);
  ASSERT_TRUE(p.Up());
  ASSERT_EQ(Offer(p, {"h1", "mHalf", kLocalPath, kRemotePath, "1-5/10", "abcde", '+'}), 200);
  EXPECT_EQ(p.owner.NextOf(EVENT_MSRP_TRANSFER_PROGRESS)->messageId, "mHalf");
  // A stalled message is told to the owner by the same event as one that is too large.
  EXPECT_TRUE(p.owner.NextOf(EVENT_MSRP_RECEIVED_TOO_MUCH));
  EXPECT_EQ(p.session->GetIncomingCount(), 0u);
  EXPECT_EQ(p.session->GetIncomingBytes(), 0);
  // Its rest now starts a message of its own, which the session takes.
  EXPECT_EQ(Offer(p, {"h2", "mHalf", kLocalPath, kRemotePath, "6-10/10", "fghij", '$'}), 200);
  EXPECT_EQ(p.session->GetConnectionState(), MsrpConnection::CONNECTED);
}

// No answer within the wait counts as a 408: the owner gets SEND_COMPLETE with that status, and a
// session in file mode is held. The connection stays up.
TEST(MsrpSession, UnansweredChunkFailsItsMessage) {
  // Long enough for the answer to a first chunk to be in time on a loaded machine.
  ShortWaits waits(1000, MsrpSession::INCOMPLETE_EXPIRY_MS);
  struct Case {
    const char* name;
    std::string content;  // empty: a bodiless SEND
    int answered;         // chunks answered before the peer falls silent
    bool fileMode;
    int state;
  } cases[] = {
      {"bodiless", "", 0, false, MsrpSession::ACTIVE},
      {"one chunk", Pattern(60), 0, false, MsrpSession::ACTIVE},
      {"the rest of a message", Pattern(250), 1, false, MsrpSession::ACTIVE},
      {"a file", Pattern(250), 1, true, MsrpSession::HOLDING},
  };
  zeltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peered p(100, c.fileMode ? dir.path() + "/in" : "");
    ASSERT_TRUE(p.Up());
    const std::string mid = p.session->SendMessage("text/plain", c.content);
    ASSERT_FALSE(mid.empty());
    std::vector<Frame> unanswered;
    for (int i = 0; i < c.answered; ++i) ASSERT_TRUE(p.Answer(200));
    // The first frame has the normal time to come. The loop after it takes what follows and ends
    // once 300 ms pass in silence.
    auto first = NextFrame(*p.peer);
    ASSERT_TRUE(first);
    unanswered.push_back(*first);
    while (auto f = NextFrame(*p.peer, std::chrono::milliseconds(300))) unanswered.push_back(*f);
    std::vector<SessionEvent> events = p.owner.Until(EVENT_MSRP_SEND_COMPLETE, mid);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, 408);
    EXPECT_EQ(p.session->GetInFlightCount(), 0u);
    // Waited for, as the message may be removed shortly after its last event has been posted.
    EXPECT_TRUE(zeltest::WaitUntil([&] { return p.session->GetOutgoingCount() == 0; }));
    EXPECT_EQ(p.session->GetState(), c.state);
    // Late answers find nothing: the owner is told once.
    for (const Frame& f : unanswered)
      p.Write(ResponseFrame(f.tid, 200, "OK", kLocalPath, kRemotePath));
    // The fence's own SEND_COMPLETE has been filtered out by Fence, so any found here would come
    // from a late answer.
    for (const SessionEvent& e : p.Fence()) EXPECT_NE(e.what, EVENT_MSRP_SEND_COMPLETE);
    EXPECT_EQ(p.session->GetConnectionState(), MsrpConnection::CONNECTED);
  }
}

TEST(MsrpSession, ContentThatThrowsFailsTheSessionNotTheProcess) {
  // A stream whose reads throw on the sender thread: the owner hears of a failed session.
  struct Throwing : std::streambuf {
    // 50 bytes long, none of them readable.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
      // Seeking works like in a stream of 50 bytes, so its length can be found by going to the
      // end. The failure then comes from reading and not from an earlier size check.
      mAt = (dir == std::ios_base::end ? 50 : dir == std::ios_base::cur ? mAt : 0) + off;
      return pos_type(mAt);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
      return seekoff(off_type(pos), std::ios_base::beg, which);
    }
    off_type mAt = 0;
    int_type underflow() override { throw std::runtime_error("unreadable"); }
  };
  Peered p(100);
  ASSERT_TRUE(p.Up());
  auto* buffer = new Throwing();
  struct Owning : std::iostream {
    // std::iostream doesn't delete its buffer, so the member does. It receives the same pointer
    // and frees it together with the stream.
    explicit Owning(std::streambuf* b) : std::iostream(b), mBuffer(b) {}
    std::unique_ptr<std::streambuf> mBuffer;
  };
  auto* content = new Owning(buffer);
  // Needed for the test to mean anything: an istream catches what its buffer throws and sets
  // badbit, and passes the exception on only if badbit is in this mask.
  content->exceptions(std::ios::badbit);
  // The id isn't empty, as the reading happens later on the sender thread. The failure can
  // therefore reach the owner only as an event.
  ASSERT_FALSE(p.session->SendMessage("text/plain", content, 0, 50).empty());
  EXPECT_TRUE(p.owner.NextOf(EVENT_MSRP_SOCKET_FAILURE));
  auto close = std::async(std::launch::async, [&] { p.session->Close(); });
  EXPECT_EQ(close.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

namespace {

// Holds the scheduler thread, and with it every owner, until released or destroyed.
class HeldScheduler {
 public:
  HeldScheduler() : mRelease(std::make_shared<zeltest::Latch>(1)) {
    // The job holds a reference of its own to the latch, so it doesn't depend on this object. The
    // 120 s limit frees the scheduler even if nobody releases it.
    auto release = mRelease;
    mDone = zeltest::PostOnScheduler([release] { release->Wait(std::chrono::seconds(120)); });
  }
  // Runs after an explicit Release as well; the second call finds the latch already down and the
  // job done.
  ~HeldScheduler() { Release(); }
  void Release() {
    mRelease->CountDown();
    // Returns only when the job has left the scheduler thread, so events start to reach the owner
    // from here on.
    EXPECT_TRUE(mDone->Wait(std::chrono::seconds(30)));
  }

 private:
  std::shared_ptr<zeltest::Latch> mRelease;
  std::shared_ptr<zeltest::Latch> mDone;
};

std::string ReportFlood(int count) {
  std::string flood;
  for (int i = 0; i < count; ++i) {
    // The ids count up from m0, which lets the reader check both that nothing is missing and that
    // the order is kept.
    const std::string n = std::to_string(i);
    flood += ReportFrame("r" + n, kLocalPath, kRemotePath, "m" + n, "1-1/1", "000 200 OK");
  }
  return flood;
}

struct OwnerWait {
  // Also a setting of the class, so the guard is declared before Peered and puts the default back
  // after the session is gone.
  explicit OwnerWait(int ms) { MsrpSession::SetOwnerWait(ms); }
  ~OwnerWait() { MsrpSession::SetOwnerWait(MsrpSession::OWNER_WAIT_MS); }
};

}  // namespace

// A peer that floods REPORTs while the owner is busy: the session stops reading once the
// owner has its budget of events not handled, and every REPORT reaches the owner, in order,
// once it catches up.
TEST(MsrpSession, ReportFloodWaitsForTheOwner) {
  constexpr int kReports = 2000;
  Peered p(100);
  ASSERT_TRUE(p.Up());
  HeldScheduler held;
  // Written on a thread of its own: once the session stops reading, the socket buffers may fill
  // and Write blocks until the owner is released.
  auto written = std::async(std::launch::async, [&] { return p.Write(ReportFlood(kReports)); });
  // Each REPORT of a 200 posts two events: without the budget all of them wait.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        // The second condition ends the wait early when nothing stops the reading: 2000 REPORTs
        // make 4000 events.
        return p.session->IsWaitingForOwner() || p.session->GetOwnerBacklog() >= 2 * kReports;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(p.session->IsWaitingForOwner());
  EXPECT_GE(p.session->GetOwnerBacklog(), MsrpSession::MAX_OWNER_EVENTS);
  // The budget may be passed by one: with one event short of it, another REPORT is still read and
  // adds its two.
  EXPECT_LE(p.session->GetOwnerBacklog(), MsrpSession::MAX_OWNER_EVENTS + 1);
  held.Release();
  ASSERT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(written.get());
  int reports = 0;
  while (reports < kReports) {
    // Skips the SEND_COMPLETE that comes with each REPORT.
    auto e = p.owner.NextOf(EVENT_MSRP_REPORT_RECEIVED);
    ASSERT_TRUE(e) << "REPORT " << reports << " never reached the owner";
    EXPECT_EQ(e->messageId, "m" + std::to_string(reports));
    ++reports;
  }
  EXPECT_TRUE(zeltest::WaitUntil([&] { return p.session->GetOwnerBacklog() == 0; }));
  EXPECT_EQ(p.session->GetConnectionState(), MsrpConnection::CONNECTED);
}

// Complete messages count by their bytes too: a few large ones fill the budget as many
// events do.
TEST(MsrpSession, CompleteMessagesWaitForTheOwnerByTheirBytes) {
  constexpr size_t kLength = 1024 * 1024;
  // Eight messages more than the byte budget holds, so the session has to stop before it has read
  // them all.
  const int messages = static_cast<int>(MsrpSession::MAX_OWNER_BYTES / kLength) + 8;
  Peered p(100);
  ASSERT_TRUE(p.Up());
  HeldScheduler held;
  const std::string body = Pattern(kLength);
  auto written = std::async(std::launch::async, [&] {
    for (int i = 0; i < messages; ++i) {
      const std::string n = std::to_string(i);
      const std::string range = "1-" + std::to_string(kLength) + "/" + std::to_string(kLength);
      // Each frame brings its message whole: the range covers all of it, and the flag is left at
      // PeerChunk's default.
      if (!p.Write(SendFrame({"b" + n, "big" + n, kLocalPath, kRemotePath, range, body}))) return false;
    }
    return true;
  });
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        return p.session->IsWaitingForOwner() ||
               p.session->GetOwnerBacklogBytes() >= static_cast<int64_t>(messages * kLength);
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(p.session->IsWaitingForOwner());
  // As with events, the last message read may pass the budget, by its own length at most.
  EXPECT_LE(p.session->GetOwnerBacklogBytes(),
            MsrpSession::MAX_OWNER_BYTES + static_cast<int64_t>(kLength));
  // Shows which limit stopped the reading: the number of events is still below its own.
  EXPECT_LT(p.session->GetOwnerBacklog(), MsrpSession::MAX_OWNER_EVENTS);
  held.Release();
  for (int i = 0; i < messages; ++i) {
    auto e = p.owner.NextOf(EVENT_MSRP_RECEIVE_COMPLETE);
    ASSERT_TRUE(e) << "message " << i << " never reached the owner";
    EXPECT_EQ(e->messageId, "big" + std::to_string(i));
    EXPECT_EQ(e->content.size(), kLength);
  }
  ASSERT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(written.get());
}

// The wait for the owner ends: when the session closes (the owner itself may be the one that
// closes it), and when the owner has taken nothing for the owner wait, after which the
// session reads on.
TEST(MsrpSession, WaitForTheOwnerEndsOnCloseAndAfterItsDeadline) {
  {
    SCOPED_TRACE("closed while waiting");
    // Four times the 30 s allowed below, so if Close returns in time, it can't be because the wait
    // for the owner ran out.
    OwnerWait wait(120 * 1000);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    HeldScheduler held;
    auto written = std::async(std::launch::async, [&] { return p.Write(ReportFlood(2000)); });
    ASSERT_TRUE(zeltest::WaitUntil([&] { return p.session->IsWaitingForOwner(); },
                                   std::chrono::seconds(30)));
    // The scheduler is still held here, so Close has to finish without the owner handling a single
    // event.
    auto close = std::async(std::launch::async, [&] { p.session->Close(); });
    EXPECT_EQ(close.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    held.Release();
    // A write still blocked ends with the connection.
    EXPECT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  {
    SCOPED_TRACE("owner that takes nothing");
    OwnerWait wait(100);
    Peered p(100);
    ASSERT_TRUE(p.Up());
    HeldScheduler held;
    auto written = std::async(std::launch::async, [&] { return p.Write(ReportFlood(200)); });
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] { return p.session->GetOwnerBacklog() > MsrpSession::MAX_OWNER_EVENTS + 4; },
        std::chrono::seconds(30)));
    held.Release();
    EXPECT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}
