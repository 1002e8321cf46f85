#pragma once
// State of one SIP dialog as the sessions see it: CSeq counters, both parties with their tags,
// Call-ID, Contacts, route set and the Session-ID values of both sides.
#include <cstdint>

#include "resip/stack/CallID.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/ParserContainer.h"
#include "runtime/Object.h"
#include "rutil/Data.h"

class BaseDialog : public Object {
 public:
  using NameAddrs = resip::ParserContainer<resip::NameAddr>;

  BaseDialog();
  ~BaseDialog() override;

  // Back to the state of a new dialog.
  virtual void Reset();

  virtual void IncreaseLocalCSeq();
  virtual void SetLocalCSeq(uint32_t cseq);
  virtual uint32_t GetLocalCSeq();
  virtual void IncreaseRSeq();
  virtual uint32_t GetRSeq();
  virtual void SetRemoteCSeq(uint32_t cseq);
  virtual uint32_t GetRemoteCSeq();

  virtual void SetLocalNameAddr(const resip::NameAddr& nameAddr);
  virtual resip::NameAddr& GetLocalNameAddr();
  virtual void SetLocalTag(const resip::Data& tag);
  virtual resip::Data& GetLocalTag();
  virtual void SetRemoteNameAddr(const resip::NameAddr& nameAddr);
  virtual resip::NameAddr& GetRemoteNameAddr();
  virtual void SetRemoteTag(const resip::Data& tag);
  virtual resip::Data& GetRemoteTag();

  virtual void SetLocalContact(const NameAddrs& contacts);
  virtual NameAddrs& GetLocalContact();
  // The remote target of in-dialog requests is the first of these.
  virtual void SetRemoteContact(const NameAddrs& contacts);
  virtual NameAddrs& GetRemoteContact();
  virtual void SetCallId(const resip::CallID& callId);
  virtual resip::CallID& GetCallId();
  // In the order in-dialog requests carry it as Route.
  virtual void SetRouteSet(const NameAddrs& routes);
  virtual NameAddrs& GetRouteSet();

  virtual void SetLocalSessionId(const resip::Data& id);
  virtual resip::Data& GetLocalSessionId();
  virtual void SetRemoteSessionId(const resip::Data& id);
  virtual resip::Data& GetRemoteSessionId();

 protected:
  uint32_t mLocalCSeq;
  uint32_t mLocalRSeq;
  uint32_t mRemoteCSeq;
  resip::CallID mCallId;
  resip::NameAddr mLocalNameAddr;
  resip::Data mLocalTag;
  resip::NameAddr mRemoteNameAddr;
  resip::Data mRemoteTag;
  NameAddrs mLocalContact;
  NameAddrs mRemoteContact;
  NameAddrs mRouteSet;
  resip::Data mLocalSessionId;
  resip::Data mRemoteSessionId;
};
