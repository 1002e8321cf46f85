#include "msrp/InSendRequest.h"

#include <algorithm>

#include "msrp/MsrpSession.h"
#include "runtime/Log.h"

namespace msrp {

InSendRequest::InSendRequest(MsrpSession* session, const IncomingData* firstChunk)
    : mMessageId(firstChunk ? firstChunk->GetMessageId() : std::string()),
      mContentType(firstChunk ? firstChunk->GetContentType() : std::string()),
      mFileMode(session && session->IsFileMode()),
      mTotal(firstChunk ? firstChunk->GetRangeTotal() : 0) {
  if (!mFileMode) return;
  const std::string& path = session->GetReceiveFilePath();
  mFile.open(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!mFile.is_open()) {
    mFile.clear();
    mFile.open(path, std::ios::out | std::ios::binary);  // the file does not exist yet
  }
  mBase = session->GetReceiveOffset();
  if (CurrentLogLevel() >= 2 && !IsShipBuild())
    IMS_LOG(2, "%s: file = %s, is open = %d", METHOD_NAME, path.c_str(), mFile.is_open());
}

InSendRequest::~InSendRequest() {
  if (!mChunks.empty()) IMS_LOG(1, "%s: still pending transactions!", METHOD_NAME);
}

void InSendRequest::AddTransaction(std::unique_ptr<IncomingData> chunk) {
  if (!chunk) return;
  const int64_t start = chunk->GetRangeStart();
  const int64_t length = chunk->GetContentLength();
  IMS_LOG(4, "%s: position = %lld, received = %lld", METHOD_NAME,
          static_cast<long long>(mBase + start - 1), static_cast<long long>(length));
  if (mTotal == 0 && chunk->GetContinuationFlag() == MsrpUtils::FLAG_LAST_CHUNK)
    mTotal = start + length - 1;
  if (length > 0 && chunk->GetContent()) {
    Write(mBase + start - 1, chunk->GetContent()->str());
    mReceived += MarkReceived(start, start + length - 1);
    auto first = mArrived.begin();
    mContiguous = first != mArrived.end() && first->first == 1 ? first->second : 0;
  }
  chunk->ReleaseContent();
  mChunks[start] = std::move(chunk);
}

void InSendRequest::Write(int64_t position, const std::string& bytes) {
  if (mFileMode) {
    // A file that could not be opened stays failed: the bytes are lost, the counters go on.
    mFile.seekp(position, std::ios::beg);
    mFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  const size_t end = static_cast<size_t>(position) + bytes.size();
  if (mMemory.size() < end) mMemory.resize(end);
  mMemory.replace(static_cast<size_t>(position), bytes.size(), bytes);
}

int64_t InSendRequest::MarkReceived(int64_t first, int64_t last) {
  int64_t added = last - first + 1;
  int64_t mergedFirst = first;
  int64_t mergedLast = last;
  auto it = mArrived.upper_bound(first);
  if (it != mArrived.begin()) {
    auto before = std::prev(it);
    if (before->second + 1 >= first) it = before;
  }
  // Every range that overlaps or touches [first, last] merges into one.
  while (it != mArrived.end() && it->first <= last + 1) {
    const int64_t overlap = std::min(last, it->second) - std::max(first, it->first) + 1;
    if (overlap > 0) added -= overlap;
    mergedFirst = std::min(mergedFirst, it->first);
    mergedLast = std::max(mergedLast, it->second);
    it = mArrived.erase(it);
  }
  mArrived[mergedFirst] = mergedLast;
  return added;
}

void InSendRequest::CloseContent() {
  if (mFile.is_open()) mFile.close();
}

}  // namespace msrp
