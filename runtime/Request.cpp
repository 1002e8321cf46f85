#include "runtime/Request.h"

Request::Request()
    : mInUse(false),
      mReqId(0),
      mTransId(0),
      mState(0),
      mReserved1(0),
      mReserved2(0),
      mReserved3(0),
      mData(nullptr) {}

Request::~Request() { delete mData; }

void Request::SetDetail(unsigned int transId, int reqId, ImsData* record) {
  mTransId = transId;
  mReqId = reqId;
  mData = record;
}

void Request::Reset() {
  mInUse = false;
  mReqId = 0;
  mState = 0;
  mReserved1 = 0;
  mReserved2 = 0;
  mReserved3 = 0;
  ImsData* record = mData;
  mData = nullptr;
  delete record;
}

int ReqStateMachine::SetState(ReqState next) {
  bool allowed = false;
  switch (mState) {
    case REQ_STATE_0:
      allowed = next == REQ_STATE_1 || next == REQ_STATE_4;
      break;
    case REQ_STATE_1:
      allowed = next == REQ_STATE_0 || next == REQ_STATE_2 || next == REQ_STATE_4;
      break;
    case REQ_STATE_2:
      allowed = next == REQ_STATE_0 || next == REQ_STATE_1 || next == REQ_STATE_3 ||
                next == REQ_STATE_4;
      break;
    case REQ_STATE_4:
      allowed = next == REQ_STATE_3;
      break;
    default:
      break;
  }
  if (!allowed) return -1;
  mState = next;
  return 0;
}
