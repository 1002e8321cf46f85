#pragma once
// A pending host request: the host's transaction identifier, the request identifier and the
// host's record, held from ZelIms::OnRequest until the answer. Always posted borrowed.
#include "runtime/ImsData.h"
#include "runtime/Object.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT Request : public Object {
 public:
  Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Deletes the record still held.
  ~Request() override;

  // Stores the three; the in-use flag is left alone.
  void SetDetail(unsigned int transId, int reqId, ImsData* record);
  // Frees the slot: clears everything but the transaction identifier and deletes the record.
  void Reset();

  bool IsInUse() const { return mInUse; }
  void SetInUse(bool inUse) { mInUse = inUse; }
  int GetReqId() const { return mReqId; }
  unsigned int GetTransId() const { return mTransId; }
  ImsData* GetData() const { return mData; }

 private:
  bool mInUse;
  int mReqId;
  unsigned int mTransId;
  unsigned char mState;
  int mReserved1;
  int mReserved2;
  int mReserved3;
  ImsData* mData;
};

enum ReqState { REQ_STATE_0 = 0, REQ_STATE_1, REQ_STATE_2, REQ_STATE_3, REQ_STATE_4 };

// A request's life as a checked state value; no part of the system drives it.
class ReqStateMachine {
 public:
  ReqStateMachine() : mState(REQ_STATE_0) {}
  // 0 when the change is one of the allowed ones (the value is then stored), else -1.
  int SetState(ReqState next);
  ReqState GetState() const { return mState; }

 private:
  ReqState mState;
};
