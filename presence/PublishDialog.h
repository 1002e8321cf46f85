#pragma once
// The dialog values of one publication (RFC 3903): its target, the entity tag of the last 2xx
// and the expiry asked for and granted. A PUBLISH makes no dialog; the base's Call-ID, tags,
// CSeq numbers and route set only carry the values of the last accepted PUBLISH.
#include <string>

#include "rutil/Data.h"
#include "ua/BaseDialog.h"

class PublishDialog : public BaseDialog {
 public:
  PublishDialog() = default;
  ~PublishDialog() override = default;

  // The base's reset, then no target, no entity tag and both expiry values 0.
  void Reset() override {
    BaseDialog::Reset();
    mTargetUri.clear();
    mEvent.clear();
    mSipETag = resip::Data();
    mExpires = 0;
    mGrantedExpires = 0;
  }

  std::string mTargetUri;
  // The event package published, written with the target: "presence", or "dialog" for the
  // dialog state of calls, whose refresh must name the same package.
  std::string mEvent;
  resip::Data mSipETag;     // SIP-ETag of the last 2xx; empty before it
  int mExpires = 0;         // seconds asked for
  int mGrantedExpires = 0;  // seconds granted by the last 2xx
};
