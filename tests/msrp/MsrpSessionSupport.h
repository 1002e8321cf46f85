#pragma once
// Helpers of the MSRP session tests: an owner that records every event with its payload,
// MSRP frames read whole off a raw peer and built by hand, and a content stream that holds
// the sender at a chosen offset until the test lets it go.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "MsrpTestSupport.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "msrp/MsrpSession.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"

namespace msrptest {

// One event as the owner saw it; fields a payload does not carry stay -1 or empty.
struct SessionEvent {
  int what = 0;
  int arg = 0;
  std::string messageId;
  int status = -1;
  int64_t total = -1;
  int64_t progress = -1;
  int64_t rangeStart = -1;
  int64_t rangeEnd = -1;
  std::string content;
  std::string contentType;
  // References the payload held while it was handled (1: shared with the message).
  int refCount = 0;
};

// The owner of a session, registered with the (started) scheduler.
class SessionOwner : public Handler {
 public:
  static constexpr int kFence = 99999;

  SessionOwner()
      : mEvents(std::make_shared<zeltest::WaitQueue<SessionEvent>>()),
        mFenced(std::make_shared<zeltest::Latch>(1)) {
    GetEventScheduler()->Start();
    GetEventScheduler()->AddHandler(this);
  }
  // The session is gone by now, so nothing more is posted here. Once a fence posted now has
  // come back, no dispatch to this owner is left in flight when it leaves the scheduler.
  ~SessionOwner() override {
    auto fenced = mFenced;
    if (SendEventMessage(CreateEventMessage(this, kFence)) == 0) fenced->Wait(10000ms);
    GetEventScheduler()->RemoveHandler(this);
  }

  bool HandleEvent(EventMessage& message) override {
    if (message.GetWhat() == kFence) {
      auto fenced = mFenced;  // outlives the owner, which may go as soon as it is counted down
      fenced->CountDown();
      return true;
    }
    auto keep = mEvents;  // the test may end while this runs
    SessionEvent e;
    e.what = message.GetWhat();
    e.arg = message.GetArg();
    Object* payload = message.GetPayload();
    if (payload) e.refCount = payload->GetRefCount();
    if (auto* r = dynamic_cast<msrp::MsrpIncomingResponse*>(payload)) {
      e.messageId = r->GetMessageId();
      e.status = r->GetStatus();
    } else if (auto* s = dynamic_cast<msrp::MsrpIncomingSendRequest*>(payload)) {
      e.messageId = s->GetMessageId();
      e.content = s->GetContent();
      e.total = s->GetTotal();
      e.contentType = s->GetContentType();
    } else if (auto* p = dynamic_cast<msrp::MsrpSendRequestProgress*>(payload)) {
      e.messageId = p->GetMessageId();
      e.total = p->GetTotal();
      e.progress = p->GetProgress();
    } else if (auto* rep = dynamic_cast<msrp::MsrpReportRequest*>(payload)) {
      e.messageId = rep->GetMessageId();
      e.status = rep->GetStatus();
      e.total = rep->GetTotal();
      e.rangeStart = rep->GetRangeStart();
      e.rangeEnd = rep->GetRangeEnd();
    }
    keep->Push(e);
    return true;
  }
  const char* GetName() override { return "MSRP-OWNER"; }

  std::optional<SessionEvent> Next(std::chrono::milliseconds deadline = 10000ms) {
    return mEvents->Pop(deadline);
  }
  // The first event of that number; the events before it are dropped.
  std::optional<SessionEvent> NextOf(int what, std::chrono::milliseconds deadline = 10000ms) {
    std::optional<SessionEvent> e;
    auto end = std::chrono::steady_clock::now() + deadline;
    while ((e = mEvents->Pop(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now())))) {
      if (e->what == what) return e;
    }
    return std::nullopt;
  }
  // Every event up to and including the first of that number (empty when it never came).
  std::vector<SessionEvent> Until(int what, const std::string& messageId = "",
                                  std::chrono::milliseconds deadline = 10000ms) {
    std::vector<SessionEvent> seen;
    auto end = std::chrono::steady_clock::now() + deadline;
    std::optional<SessionEvent> e;
    while ((e = mEvents->Pop(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now())))) {
      seen.push_back(*e);
      if (e->what == what && (messageId.empty() || e->messageId == messageId)) return seen;
    }
    return {};
  }
  size_t Pending() { return mEvents->Size(); }

 private:
  std::shared_ptr<zeltest::WaitQueue<SessionEvent>> mEvents;
  std::shared_ptr<zeltest::Latch> mFenced;
};

// The numbers of the events, in order.
inline std::vector<int> Whats(const std::vector<SessionEvent>& events) {
  std::vector<int> out;
  for (const auto& e : events) out.push_back(e.what);
  return out;
}

// One MSRP frame as a raw peer read it.
struct Frame {
  std::string raw;
  std::string tid;
  std::string method;  // "SEND", "REPORT", or the status code of a response
  std::map<std::string, std::string> headers;
  std::string body;
  char flag = 0;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline Frame ParseFrame(const std::string& raw) {
  Frame f;
  f.raw = raw;
  size_t lineEnd = raw.find("\r\n");
  std::istringstream start(raw.substr(0, lineEnd));
  std::string msrp;
  start >> msrp >> f.tid >> f.method;
  const std::string endLine = "-------" + f.tid;
  size_t at = lineEnd + 2;
  for (;;) {
    size_t next = raw.find("\r\n", at);
    std::string line = raw.substr(at, next - at);
    if (line.compare(0, endLine.size(), endLine) == 0) {
      f.flag = line.size() > endLine.size() ? line[endLine.size()] : 0;
      return f;
    }
    if (line.empty()) break;
    size_t colon = line.find(": ");
    f.headers[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
    at = next + 2;
  }
  // A body between the empty line and CR LF before the end line.
  const size_t bodyStart = raw.find("\r\n\r\n", lineEnd) + 4;
  const size_t bodyEnd = raw.rfind("\r\n" + endLine);
  f.body = raw.substr(bodyStart, bodyEnd - bodyStart);
  f.flag = raw[bodyEnd + 2 + endLine.size()];
  return f;
}

// The next whole frame the peer receives, taken out of what it has read.
inline std::optional<Frame> NextFrame(RawStream& peer, std::chrono::milliseconds deadline = 5000ms) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::string& buffer = peer.read();
    size_t start = buffer.find("MSRP ");
    size_t lineEnd = start == std::string::npos ? start : buffer.find("\r\n", start);
    if (lineEnd != std::string::npos) {
      size_t idEnd = buffer.find(' ', start + 5);
      const std::string marker = "\r\n-------" + buffer.substr(start + 5, idEnd - start - 5);
      size_t m = buffer.find(marker, lineEnd);
      if (m != std::string::npos && m + marker.size() + 3 <= buffer.size()) {
        const size_t frameEnd = m + marker.size() + 3;
        std::string raw = buffer.substr(start, frameEnd - start);
        buffer.erase(0, frameEnd);
        return ParseFrame(raw);
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !peer.ReadBytes(buffer.size() + 1, left)) return std::nullopt;
  }
}

// A SEND chunk as a peer writes it; an empty range leaves Byte-Range out.
struct PeerChunk {
  PeerChunk() = default;
  PeerChunk(std::string t, std::string mid, std::string to, std::string from, std::string r,
           std::string b, char f = '$')
      : tid(std::move(t)), messageId(std::move(mid)), toPath(std::move(to)),
        fromPath(std::move(from)), range(std::move(r)), body(std::move(b)), flag(f) {}

  std::string tid;
  std::string messageId;
  std::string toPath;
  std::string fromPath;
  std::string range;
  std::string body;
  char flag = '$';
  std::string failureReport = "yes";
  std::string successReport;  // empty: no header
  std::string contentType = "text/plain";
};

inline std::string SendFrame(const PeerChunk& s) {
  std::string f = "MSRP " + s.tid + " SEND\r\nTo-Path: " + s.toPath + "\r\nFrom-Path: " +
                  s.fromPath + "\r\nMessage-ID: " + s.messageId + "\r\n";
  if (!s.successReport.empty()) f += "Success-Report: " + s.successReport + "\r\n";
  if (!s.failureReport.empty()) f += "Failure-Report: " + s.failureReport + "\r\n";
  if (!s.range.empty()) f += "Byte-Range: " + s.range + "\r\n";
  if (!s.body.empty()) {
    f += "Content-Type: " + s.contentType + "\r\n\r\n" + s.body + "\r\n";
  }
  return f + "-------" + s.tid + s.flag + "\r\n";
}

// What a scripted active end writes as soon as it has connected, as every active end does:
// the bodiless SEND by which the passive end binds the connection to its session.
inline std::string OpeningSend(const std::string& toPath, const std::string& fromPath) {
  return SendFrame(PeerChunk{"open1", "open1", toPath, fromPath, "", ""});
}

inline std::string ResponseFrame(const std::string& tid, int code, const std::string& comment,
                                 const std::string& toPath, const std::string& fromPath) {
  return "MSRP " + tid + " " + std::to_string(code) + " " + comment + "\r\nTo-Path: " + toPath +
         "\r\nFrom-Path: " + fromPath + "\r\n-------" + tid + "$\r\n";
}

inline std::string ReportFrame(const std::string& tid, const std::string& toPath,
                               const std::string& fromPath, const std::string& messageId,
                               const std::string& range, const std::string& status) {
  return "MSRP " + tid + " REPORT\r\nTo-Path: " + toPath + "\r\nFrom-Path: " + fromPath +
         "\r\nMessage-ID: " + messageId + "\r\nByte-Range: " + range + "\r\nStatus: " + status +
         "\r\n-------" + tid + "$\r\n";
}

// Holds whoever positions the stream at or past an offset until Release; the first `skip`
// such positionings pass (the request itself positions the stream at its start).
class StreamGate {
 public:
  explicit StreamGate(int64_t at, int skip = 0) : mAt(at), mSkip(skip) {}
  void Pass(int64_t position) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mReleased || position < mAt) return;
    if (mSkip > 0) {
      --mSkip;
      return;
    }
    mReached = true;
    mCond.notify_all();
    mCond.wait_for(lock, std::chrono::seconds(20), [&] { return mReleased; });
  }
  bool WaitReached(std::chrono::milliseconds deadline = 5000ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCond.wait_for(lock, deadline, [&] { return mReached; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mReleased = true;
    }
    mCond.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCond;
  int64_t mAt;
  int mSkip;
  bool mReached = false;
  bool mReleased = false;
};

class GatedBuffer : public std::streambuf {
 public:
  GatedBuffer(std::string data, std::shared_ptr<StreamGate> gate)
      : mData(std::move(data)), mGate(std::move(gate)) {
    char* b = &mData[0];
    setg(b, b, b + mData.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    off_type base = dir == std::ios_base::beg   ? 0
                    : dir == std::ios_base::cur ? gptr() - eback()
                                                : static_cast<off_type>(mData.size());
    off_type target = base + off;
    if (target < 0 || target > static_cast<off_type>(mData.size())) return pos_type(off_type(-1));
    if (dir == std::ios_base::beg && mGate) mGate->Pass(target);
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  std::string mData;
  std::shared_ptr<StreamGate> mGate;
};

// A content stream for SendMessage whose reads at or past the gate's offset wait for it.
class GatedStream : public std::iostream {
 public:
  GatedStream(std::string data, std::shared_ptr<StreamGate> gate)
      : std::iostream(nullptr), mBuffer(std::move(data), std::move(gate)) {
    rdbuf(&mBuffer);
  }

 private:
  GatedBuffer mBuffer;
};

// Content whose every byte tells its position, so a misplaced chunk shows.
inline std::string Pattern(size_t length, size_t salt = 0) {
  std::string s;
  s.reserve(length);
  for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + (i * 7 + salt + i / 26) % 26);
  return s;
}

}  // namespace msrptest
