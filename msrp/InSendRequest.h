#pragma once
// One incoming MSRP message being reassembled from its chunks, into memory or into the
// session's receive file. The session creates and owns it and does all locking.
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
  // Takes identifier, content type and total from the first chunk (which AddTransaction
  // then adds); opens the session's receive file in file mode.
  InSendRequest(MsrpSession* session, const IncomingData* firstChunk);
  ~InSendRequest();
  InSendRequest(const InSendRequest&) = delete;
  InSendRequest& operator=(const InSendRequest&) = delete;

  // Writes the chunk's body at base + range start - 1 and keeps the chunk without its body.
  // The caller has checked the range against the total and its bound.
  void AddTransaction(std::unique_ptr<IncomingData> chunk);
  void CloseContent();

  const std::string& GetMessageId() const { return mMessageId; }
  const std::string& GetContentType() const { return mContentType; }
  // The message in memory mode; empty in file mode.
  std::string GetText() const { return mFileMode ? std::string() : mMemory; }
  bool IsFileMode() const { return mFileMode; }
  int64_t GetBase() const { return mBase; }
  // 0 until a chunk gave it or the last chunk ("$") showed it.
  int64_t GetTotal() const { return mTotal; }
  // Highest n such that bytes 1 to n have all arrived.
  int64_t GetContiguous() const { return mContiguous; }
  // Distinct body bytes received: a chunk that came twice counts once.
  int64_t GetReceived() const { return mReceived; }
  size_t GetChunkCount() const { return mChunks.size(); }
  bool IsComplete() const { return mTotal > 0 && mContiguous == mTotal; }

 private:
  void Write(int64_t position, const std::string& bytes);
  // Adds bytes first..last (1-based, inclusive) to what has arrived; returns how many of
  // them had not arrived before.
  int64_t MarkReceived(int64_t first, int64_t last);

  std::string mMessageId;
  std::string mContentType;
  bool mFileMode;
  std::fstream mFile;   // file mode
  std::string mMemory;  // memory mode
  int64_t mBase = 0;
  int64_t mTotal;
  int64_t mContiguous = 0;
  int64_t mReceived = 0;
  std::map<int64_t, std::unique_ptr<IncomingData>> mChunks;  // by range start
  std::map<int64_t, int64_t> mArrived;  // disjoint byte ranges that arrived: first -> last
};

}  // namespace msrp
