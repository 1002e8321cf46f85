#include "msrp/InSendRequest.h"

#include <algorithm>
#include <vector>

#include "msrp/MsrpSession.h"
#include "runtime/Log.h"

namespace msrp {

InSendRequest::InSendRequest(MsrpSession* session, const IncomingData* firstChunk)
    : mMessageId(firstChunk ? firstChunk->GetMessageId() : std::string()),
      mContentType(firstChunk ? firstChunk->GetContentType() : std::string()),
      mFileMode(session && session->IsFileMode()),
      mTotal(firstChunk ? firstChunk->GetRangeTotal() : 0),
      mLastActivity(Clock::now()) {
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
  if (mChunkCount > 0) IMS_LOG(1, "%s: still pending transactions!", METHOD_NAME);
}

void InSendRequest::AddTransaction(IncomingData* chunk) {
  if (!chunk) return;
  const int64_t start = chunk->GetRangeStart();
  const int64_t length = chunk->GetContentLength();
  IMS_LOG(4, "%s: position = %lld, received = %lld", METHOD_NAME,
          static_cast<long long>(mBase + start - 1), static_cast<long long>(length));
  if (mTotal == 0 && chunk->GetContinuationFlag() == MsrpUtils::FLAG_LAST_CHUNK)
    mTotal = start + length - 1;
  if (length > 0 && chunk->GetContent()) {
    const std::string body = chunk->GetContent()->str();
    chunk->ReleaseContent();
    if (mFileMode) {
      Write(mBase + start - 1, body);
    } else {
      Store(start, body);
    }
    mReceived += MarkReceived(start, start + length - 1);
    auto first = mArrived.begin();
    mContiguous = first != mArrived.end() && first->first == 1 ? first->second : 0;
  }
  ++mChunkCount;
  mLastActivity = Clock::now();
}

std::string InSendRequest::GetText() const {
  if (mFileMode || mPieces.empty() || mPieces.begin()->first != 1) return std::string();
  return mPieces.begin()->second;
}

void InSendRequest::Write(int64_t position, const std::string& bytes) {
  // A file that could not be opened stays failed: the bytes are lost, the counters go on.
  mFile.seekp(position, std::ios::beg);
  mFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void InSendRequest::Store(int64_t first, const std::string& bytes) {
  if (bytes.empty()) return;
  const int64_t last = first + static_cast<int64_t>(bytes.size()) - 1;
  auto it = mPieces.upper_bound(first);
  if (it != mPieces.begin()) {
    auto before = std::prev(it);
    if (before->first + static_cast<int64_t>(before->second.size()) >= first) it = before;
  }
  // The pieces that overlap or touch the new bytes; with them the union has no gap, so the
  // merged piece holds only bytes that arrived.
  std::vector<std::map<int64_t, std::string>::iterator> merging;
  int64_t mergedFirst = first;
  int64_t mergedLast = last;
  for (; it != mPieces.end() && it->first <= last + 1; ++it) {
    merging.push_back(it);
    mergedFirst = std::min(mergedFirst, it->first);
    mergedLast = std::max(mergedLast, it->first + static_cast<int64_t>(it->second.size()) - 1);
  }
  int64_t released = 0;
  for (auto& piece : merging) released += static_cast<int64_t>(piece->second.size());
  // The piece that starts the union keeps its buffer: a message arriving in order only grows.
  const bool reuse = !merging.empty() && merging.front()->first == mergedFirst;
  std::string merged;
  if (reuse) merged = std::move(merging.front()->second);
  merged.resize(static_cast<size_t>(mergedLast - mergedFirst + 1));
  for (size_t i = reuse ? 1 : 0; i < merging.size(); ++i) {
    const std::string& piece = merging[i]->second;
    merged.replace(static_cast<size_t>(merging[i]->first - mergedFirst), piece.size(), piece);
  }
  merged.replace(static_cast<size_t>(first - mergedFirst), bytes.size(), bytes);
  for (auto& piece : merging) mPieces.erase(piece);
  mHeldBytes += static_cast<int64_t>(merged.size()) - released;
  mPieces.emplace(mergedFirst, std::move(merged));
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
