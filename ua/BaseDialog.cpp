#include "ua/BaseDialog.h"

namespace {

void CopyData(resip::Data& to, const resip::Data& from) {
  if (&to != &from) to = from;
}

}  // namespace

BaseDialog::BaseDialog() : mLocalCSeq(1), mLocalRSeq(1), mRemoteCSeq(0) {}

BaseDialog::~BaseDialog() = default;

void BaseDialog::Reset() {
  mLocalCSeq = 1;
  mLocalRSeq = 1;
  mRemoteCSeq = 0;
  mCallId.value() = resip::Data::Empty();
  mLocalTag = resip::Data::Empty();
  mRemoteTag = resip::Data::Empty();
  mLocalSessionId = resip::Data::Empty();
  mRemoteSessionId = resip::Data::Empty();
  mLocalNameAddr = resip::NameAddr();
  mRemoteNameAddr = resip::NameAddr();
  mLocalContact.clear();
  mRemoteContact.clear();
  mRouteSet.clear();
}

void BaseDialog::IncreaseLocalCSeq() { ++mLocalCSeq; }
void BaseDialog::SetLocalCSeq(uint32_t cseq) { mLocalCSeq = cseq; }
uint32_t BaseDialog::GetLocalCSeq() { return mLocalCSeq; }
void BaseDialog::IncreaseRSeq() { ++mLocalRSeq; }
uint32_t BaseDialog::GetRSeq() { return mLocalRSeq; }
void BaseDialog::SetRemoteCSeq(uint32_t cseq) { mRemoteCSeq = cseq; }
uint32_t BaseDialog::GetRemoteCSeq() { return mRemoteCSeq; }

void BaseDialog::SetLocalNameAddr(const resip::NameAddr& nameAddr) {
  if (&nameAddr != &mLocalNameAddr) mLocalNameAddr = nameAddr;
}
resip::NameAddr& BaseDialog::GetLocalNameAddr() { return mLocalNameAddr; }
void BaseDialog::SetLocalTag(const resip::Data& tag) { CopyData(mLocalTag, tag); }
resip::Data& BaseDialog::GetLocalTag() { return mLocalTag; }
void BaseDialog::SetRemoteNameAddr(const resip::NameAddr& nameAddr) {
  if (&nameAddr != &mRemoteNameAddr) mRemoteNameAddr = nameAddr;
}
resip::NameAddr& BaseDialog::GetRemoteNameAddr() { return mRemoteNameAddr; }
void BaseDialog::SetRemoteTag(const resip::Data& tag) { CopyData(mRemoteTag, tag); }
resip::Data& BaseDialog::GetRemoteTag() { return mRemoteTag; }

void BaseDialog::SetLocalContact(const NameAddrs& contacts) {
  if (&contacts != &mLocalContact) mLocalContact = contacts;
}
BaseDialog::NameAddrs& BaseDialog::GetLocalContact() { return mLocalContact; }
void BaseDialog::SetRemoteContact(const NameAddrs& contacts) {
  if (&contacts != &mRemoteContact) mRemoteContact = contacts;
}
BaseDialog::NameAddrs& BaseDialog::GetRemoteContact() { return mRemoteContact; }
void BaseDialog::SetCallId(const resip::CallID& callId) {
  if (&callId != &mCallId) mCallId = callId;
}
resip::CallID& BaseDialog::GetCallId() { return mCallId; }
void BaseDialog::SetRouteSet(const NameAddrs& routes) {
  if (&routes != &mRouteSet) mRouteSet = routes;
}
BaseDialog::NameAddrs& BaseDialog::GetRouteSet() { return mRouteSet; }

void BaseDialog::SetLocalSessionId(const resip::Data& id) { CopyData(mLocalSessionId, id); }
resip::Data& BaseDialog::GetLocalSessionId() { return mLocalSessionId; }
void BaseDialog::SetRemoteSessionId(const resip::Data& id) { CopyData(mRemoteSessionId, id); }
resip::Data& BaseDialog::GetRemoteSessionId() { return mRemoteSessionId; }
