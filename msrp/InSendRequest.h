#pragma once
// One incoming MSRP message being reassembled from its chunks, into memory or into the
// session's receive file. The session creates and owns it and does all locking.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "msrp/IncomingData.h"

namespace msrp {

class MsrpSession;

class InSendRequest {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes identifier, content type and total from the first chunk (which AddTransaction
  // then adds); opens the session's receive file in file mode.
  InSendRequest(MsrpSession* session, const IncomingData* firstChunk);
  ~InSendRequest();
  InSendRequest(const InSendRequest&) = delete;
  InSendRequest& operator=(const InSendRequest&) = delete;

  // Writes the chunk's body at base + range start - 1 and frees it from the chunk, which
  // stays the caller's. The caller has checked the range against the total and its bound.
  void AddTransaction(IncomingData* chunk);
  void CloseContent();

  const std::string& GetMessageId() const { return mMessageId; }
  const std::string& GetContentType() const { return mContentType; }
  // In memory mode the bytes from 1 to the contiguous count (the whole message once it is
  // complete); empty in file mode.
  std::string GetText() const;
  bool IsFileMode() const { return mFileMode; }
  int64_t GetBase() const { return mBase; }
  // 0 until a chunk gave it or the last chunk ("$") showed it.
  int64_t GetTotal() const { return mTotal; }
  // Highest n such that bytes 1 to n have all arrived.
  int64_t GetContiguous() const { return mContiguous; }
  // Distinct body bytes received: a chunk that came twice counts once.
  int64_t GetReceived() const { return mReceived; }
  // Chunks taken so far.
  size_t GetChunkCount() const { return mChunkCount; }
  // Body bytes held in memory: what arrived, never the offsets claimed (0 in file mode).
  int64_t GetHeldBytes() const { return mHeldBytes; }
  // Disjoint byte ranges that arrived: what the gaps a peer leaves cost.
  size_t GetPieceCount() const { return mArrived.size(); }
  // When the last chunk came (or the request was made).
  Clock::time_point GetLastActivity() const { return mLastActivity; }
  bool IsComplete() const { return mTotal > 0 && mContiguous == mTotal; }

 private:
  void Write(int64_t position, const std::string& bytes);
  // Memory mode: puts bytes first..last (1-based) into the piece that holds their
  // neighbours, the new bytes over the old.
  void Store(int64_t first, const std::string& bytes);
  // Adds bytes first..last (1-based, inclusive) to what has arrived; returns how many of
  // them had not arrived before.
  int64_t MarkReceived(int64_t first, int64_t last);

  std::string mMessageId;
  std::string mContentType;
  bool mFileMode;
  std::fstream mFile;  // file mode
  // Memory mode: the bytes of each range in mArrived, by its first byte number.
  std::map<int64_t, std::string> mPieces;
  int64_t mBase = 0;
  int64_t mTotal;
  int64_t mContiguous = 0;
  int64_t mReceived = 0;
  int64_t mHeldBytes = 0;
  size_t mChunkCount = 0;
  Clock::time_point mLastActivity;
  std::map<int64_t, int64_t> mArrived;  // disjoint byte ranges that arrived: first -> last
};

}  // namespace msrp
